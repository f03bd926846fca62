#include "cli/DataFiles.h"

namespace mdrv::cli {

std::filesystem::path PathArg(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

DataFile LoadDataFile(const std::filesystem::path& path) {
    DataFile file;
    file.type = ClassifyDataFile(path);
    std::string messages;
    const bool ok =
        file.type.kind == DataFileKind::Gprs
            ? LoadGprsFile(path, file.gprs, messages)
            : LoadDrvFile(path, file.list, file.hasGprs() ? &file.gprs : nullptr, messages);
    if (!ok) {
        throw Failure(messages);
    }
    return file;
}

void SaveDataFile(const std::filesystem::path& path, MDMList& list, Mdm28_GPRSPrm& gprs) {
    const DataFileKind kind = ClassifyDataFile(path).kind;
    std::string messages;
    const bool ok =
        kind == DataFileKind::Gprs
            ? SaveGprsFile(path, gprs, messages)
            : SaveDrvFile(path, list, kind == DataFileKind::DeviceData ? &gprs : nullptr, messages);
    if (!ok) {
        throw Failure(messages);
    }
}

Mdm28_GPRSPrm GprsSettings(const Args& args, const DataFile& in) {
    if (const auto gprsFile = args.Value("--gprs")) {
        DataFile settings = LoadDataFile(PathArg(*gprsFile));
        if (!settings.hasGprs()) {
            throw UsageError("--gprs takes a GPRS settings or device-data file");
        }
        return settings.gprs;
    }
    return in.hasGprs() ? in.gprs : Mdm28_GPRSPrm{};
}

} // namespace mdrv::cli
