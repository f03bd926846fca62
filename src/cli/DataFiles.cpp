/*
 * Loads and saves the tool's data files, chosen by extension. JSON files go through the MdmJson
 * reader and writer. Other files are classified into database, device-data or GPRS kinds and
 * handled by the FileIO loaders and savers. Errors from either side are rethrown as Failure with
 * the file named. The file also holds helpers that pick GPRS settings from --gprs or the input,
 * and that keep --log off the files a command uses.
 */
#include "cli/DataFiles.h"

#include "model/FileIO.h"
#include "model/MdmJson.h"
#include "support/CommandLine.h"

namespace mdrv::cli {

namespace fs = std::filesystem;

// fs::equivalent needs both files to exist. For a new file such as a log, the weakly canonical
// paths are compared instead, so "./x.log" and "x.log" match. Any error counts as different.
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

namespace {

// A failure of the JSON form's reader or writer or of the file, after the file's name.
std::string JsonFailure(const fs::path& path, const std::exception& error) {
    return '"' + PathText(path) + "\": " + error.what();
}

DataFile LoadJsonFile(const fs::path& path) {
    MdmJsonContent content;
    try {
        // Reading stops at MaxDocumentSize.
        content = ReadMdmJson(ReadFileBytes(path, MaxDocumentSize));
    } catch (const FileError& error) {
        throw Failure(JsonFailure(path, error));
    } catch (const JsonFormError& error) {
        throw Failure(JsonFailure(path, error));
    }
    DataFile file;
    file.path = path;
    // No GPRS settings means a database, both parts mean device data, and GPRS settings alone mean
    // a GPRS file. Content with neither part counts as a database.
    file.type.kind = !content.gprs  ? DataFileKind::Database
                     : content.list ? DataFileKind::DeviceData
                                    : DataFileKind::Gprs;
    if (content.list) {
        file.list = std::move(*content.list);
    }
    if (content.gprs) {
        file.gprs = std::move(*content.gprs);
    }
    file.pwdOmitted = content.pwdOmitted;
    return file;
}

// The password goes into the JSON text only when asked for and known.
bool WritesPwd(const DataFile& file, bool withPwd) {
    return withPwd && file.HasGprs() && !file.pwdOmitted;
}

} // namespace

bool IsJsonFile(const fs::path& path) {
    return path.extension() == ".json";
}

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
        // Empty paths stand for options not given and are skipped.
        if (!file.empty() && SameFile(PathArg(log), file)) {
            throw UsageError("--log names \"" + PathText(file) +
                             "\", a file the command reads or writes");
        }
    }
}

DataFile LoadDataFile(const std::filesystem::path& path) {
    if (IsJsonFile(path)) {
        return LoadJsonFile(path);
    }
    DataFile file;
    file.path = path;
    file.type = ClassifyDataFile(path);
    std::string messages;
    // A GPRS target is passed to LoadDrvFile only when HasGprs holds for the file as classified.
    const bool ok =
        file.type.kind == DataFileKind::Gprs
            ? LoadGprsFile(path, file.gprs, messages)
            : LoadDrvFile(path, file.list, file.HasGprs() ? &file.gprs : nullptr, messages);
    if (!ok) {
        throw Failure(messages);
    }
    // Messages from a successful load are kept as warnings, and each command decides what to do
    // with them.
    file.readWarnings = std::move(messages);
    return file;
}

void SaveDataFile(const std::filesystem::path& path, MDMList& list, Mdm28_GPRSPrm& gprs,
                  bool withPwd) {
    // A JSON output is always written as device data, holding both the list and the GPRS settings.
    if (IsJsonFile(path)) {
        DataFile file;
        file.path = path;
        file.type.kind = DataFileKind::DeviceData;
        file.list = list;
        file.gprs = gprs;
        SaveJsonFile(path, file, withPwd);
        return;
    }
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

std::string JsonText(const DataFile& file, bool withPwd) {
    try {
        return WriteMdmJson(file.HasList() ? &file.list : nullptr,
                            file.HasGprs() ? &file.gprs : nullptr, WritesPwd(file, withPwd));
    } catch (const JsonFormError& error) {
        throw Failure(JsonFailure(file.path, error));
    }
}

void SaveJsonFile(const fs::path& path, const DataFile& file, bool withPwd) {
    const std::string text = JsonText(file, withPwd);
    try {
        WriteFileAtomically(path, text,
                            WritesPwd(file, withPwd) ? NewFileAccess::OwnerOnly
                                                     : NewFileAccess::Default);
    } catch (const FileError& error) {
        throw Failure(JsonFailure(path, error));
    }
}

void CheckPwdKnown(const DataFile& file, std::ostream* warnings) {
    if (!file.pwdOmitted) {
        return;
    }
    const std::string fact =
        '"' + PathText(file.path) + "\" holds no GPRS password (written without --with-secrets)";
    // Without a warning stream a missing password is fatal; with one, the command continues with
    // the password empty.
    if (warnings == nullptr) {
        throw Failure(fact + ": give the GPRS settings with --gprs FILE");
    }
    *warnings << "mdrv: " << fact << "; the password is left empty\n";
}

Mdm28_GPRSPrm GprsSettings(const Args& args, const DataFile& in, std::ostream* warnings) {
    // --gprs takes precedence over the input's own settings. Its file may be GPRS settings or
    // device data, in any format LoadDataFile reads.
    if (const auto gprsFile = args.Value("--gprs")) {
        DataFile settings = LoadDataFile(PathArg(*gprsFile));
        if (!settings.HasGprs()) {
            throw UsageError("--gprs takes a GPRS settings or device-data file");
        }
        CheckPwdKnown(settings, warnings);
        return settings.gprs;
    }
    if (!in.HasGprs()) {
        // With neither source, default-constructed settings are returned.
        return {};
    }
    CheckPwdKnown(in, warnings);
    return in.gprs;
}

} // namespace mdrv::cli
