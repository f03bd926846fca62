#pragma once
// Reading and writing the data files named on the command line, by their kind.

#include "cli/Args.h"
#include "model/DrvFile.h"

#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace mdrv::cli {

// A failed operation: the message is printed and the tool exits with 1.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A path from a command-line word: UTF-8 on Windows, the bytes as given elsewhere.
std::filesystem::path PathArg(const std::string& word);

// One file under both names; for a file not there yet, both names leading to one place
// ("a/../x" and "x").
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// A usage error when `--log` names one of `files` (empty paths are skipped), however it is
// spelled: the log would overwrite a file the command reads or writes.
void RefuseLogOver(const Args& args, const std::vector<std::filesystem::path>& files);
// The same for a log file named `log`.
void RefuseLogOver(const std::string& log, const std::vector<std::filesystem::path>& files);

// The JSON form (docs/json.md), by the extension ".json" compared exactly. Its kind follows
// its content: a database, GPRS settings, or both as in a device-data file.
bool IsJsonFile(const std::filesystem::path& path);

// What a data file holds once read: a database, GPRS settings, or both.
struct DataFile {
    std::filesystem::path path;
    DataFileType type;
    MDMList list;
    Mdm28_GPRSPrm gprs;
    // The GPRS settings came from a JSON file written without the password.
    bool pwdOmitted = false;
    // What the read could not take from the file (LoadDrvFile), or empty.
    std::string readWarnings;
    bool HasList() const { return type.kind != DataFileKind::Gprs; }
    bool HasGprs() const { return type.kind != DataFileKind::Database; }
};

DataFile LoadDataFile(const std::filesystem::path& path);
// Writes what the path's kind holds; a device-data file gets slot 1 and the settings, a JSON
// file the database and the settings, the password only `withPwd`.
void SaveDataFile(const std::filesystem::path& path, MDMList& list, Mdm28_GPRSPrm& gprs,
                  bool withPwd = false);
// The JSON form of what `file` holds; the password only `withPwd` and when the file had it.
std::string JsonText(const DataFile& file, bool withPwd);
// Writes JsonText into a new file or over one; a file that holds the password is private.
void SaveJsonFile(const std::filesystem::path& path, const DataFile& file, bool withPwd);
// When `file` lacks the password: a line on `warnings` that says so, or with no `warnings`
// a failure (the password would be lost without a word).
void CheckPwdKnown(const DataFile& file, std::ostream* warnings);
// The settings of `--gprs FILE`, else those of `in`, else empty ones. Settings without their
// password go through CheckPwdKnown.
Mdm28_GPRSPrm GprsSettings(const Args& args, const DataFile& in, std::ostream* warnings = nullptr);

} // namespace mdrv::cli
