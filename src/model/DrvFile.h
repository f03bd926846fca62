#pragma once
// Driver database, device-data and GPRS files: the kind follows the extension, compared
// exactly (".mdrv", ".cmdrv", ".dmdrv", ".cdmdrv", ".gpdat", ".cgpdat"); any other name
// is a database text. The compressed kinds hold the same text in the container.
//
// Messages are UTF-8 and collect every failure text of one command, as the user sees it.

#include "model/GprsPrm.h"
#include "model/MdmData.h"

#include <filesystem>
#include <string>

namespace mdrv {

enum class DataFileKind { Database, DeviceData, Gprs };

struct DataFileType {
    DataFileKind kind = DataFileKind::Database;
    bool compressed = false;
};

DataFileType ClassifyDataFile(const std::filesystem::path& path);

// The file's INI text, taken out of the container for the compressed kinds.
// Throws FileError or the container's error.
std::string ReadDataFileText(const std::filesystem::path& path);
// Writes the text whole or not at all, into a container for the compressed kinds.
void WriteDataFileText(const std::filesystem::path& path, const std::string& text);

// Reads the database and, with `gprs`, the GPRS sections of the same file.
bool LoadDrvFile(const std::filesystem::path& path, MDMList& list, Mdm28_GPRSPrm* gprs,
                 std::string& messages);
// Writes the database and, with `gprs`, the GPRS sections into one file.
bool SaveDrvFile(const std::filesystem::path& path, MDMList& list, Mdm28_GPRSPrm* gprs,
                 std::string& messages);

bool LoadGprsFile(const std::filesystem::path& path, Mdm28_GPRSPrm& gprs, std::string& messages);
bool SaveGprsFile(const std::filesystem::path& path, Mdm28_GPRSPrm& gprs, std::string& messages);

// The device-data form of one slot: a copy of the modem with the GPRS settings applied, in
// slot 1 of `list`, every other slot freed.
void MakeDeviceData(MDMList& list, int slot, Mdm28_GPRSPrm& gprs);

std::string ReadFailureLine(const std::filesystem::path& path);
std::string WriteFailureLine(const std::filesystem::path& path);

} // namespace mdrv
