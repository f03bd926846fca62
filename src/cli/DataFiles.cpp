#include "cli/DataFiles.h"

#include "model/FileIO.h"
#include "support/CommandLine.h"

namespace mdrv::cli {

namespace fs = std::filesystem;

namespace {

// One file under both names; a file not there yet, when both names lead to one place.
bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code error;
    if (fs::equivalent(a, b, error)) {
        return true;
    }
    std::error_code errorA;
    std::error_code errorB;
    const fs::path placeA = fs::weakly_canonical(a, errorA);
    const fs::path placeB = fs::weakly_canonical(b, errorB);
    return !errorA && !errorB && placeA == placeB;
}

} // namespace

fs::path PathArg(const std::string& word) {
    return PathFromWord(word);
}

void RefuseLogOver(const Args& args, const std::vector<fs::path>& files) {
    if (const auto log = args.Value("--log")) {
        RefuseLogOver(*log, files);
    }
}

void RefuseLogOver(const std::string& log, const std::vector<fs::path>& files) {
    for (const fs::path& file : files) {
        if (!file.empty() && SameFile(PathArg(log), file)) {
            throw UsageError("--log names \"" + PathText(file) +
                             "\", a file the command reads or writes");
        }
    }
}

DataFile LoadDataFile(const std::filesystem::path& path) {
    DataFile file;
    file.type = ClassifyDataFile(path);
    std::string messages;
    const bool ok =
        file.type.kind == DataFileKind::Gprs
            ? LoadGprsFile(path, file.gprs, messages)
            : LoadDrvFile(path, file.list, file.HasGprs() ? &file.gprs : nullptr, messages);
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
        if (!settings.HasGprs()) {
            throw UsageError("--gprs takes a GPRS settings or device-data file");
        }
        return settings.gprs;
    }
    return in.HasGprs() ? in.gprs : Mdm28_GPRSPrm{};
}

} // namespace mdrv::cli
