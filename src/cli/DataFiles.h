#pragma once
// Reading and writing the data files named on the command line, by their kind.

#include "cli/Args.h"
#include "model/DrvFile.h"

#include <filesystem>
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

// A usage error when `--log` names one of `files` (empty paths are skipped), however it is
// spelled: the log would overwrite a file the command reads or writes.
void RefuseLogOver(const Args& args, const std::vector<std::filesystem::path>& files);
// The same for a log file named `log`.
void RefuseLogOver(const std::string& log, const std::vector<std::filesystem::path>& files);

// What a data file holds once read: a database, GPRS settings, or both.
struct DataFile {
    DataFileType type;
    MDMList list;
    Mdm28_GPRSPrm gprs;
    bool HasList() const { return type.kind != DataFileKind::Gprs; }
    bool HasGprs() const { return type.kind != DataFileKind::Database; }
};

DataFile LoadDataFile(const std::filesystem::path& path);
// Writes what the path's kind holds; a device-data file gets slot 1 and the settings.
void SaveDataFile(const std::filesystem::path& path, MDMList& list, Mdm28_GPRSPrm& gprs);
// The settings of `--gprs FILE`, else those of `in`, else empty ones.
Mdm28_GPRSPrm GprsSettings(const Args& args, const DataFile& in);

} // namespace mdrv::cli
