#pragma once
// Driver database, device-data and GPRS files: the kind follows the extension, compared
// exactly (".mdrv", ".cmdrv", ".dmdrv", ".cdmdrv", ".gpdat", ".cgpdat"); any other name
// is a database text. The compressed kinds hold the same text in the container.
//
// Messages are UTF-8 and collect every failure text of one command, as the user sees it.

#include "model/GprsPrm.h"
#include "model/MdmData.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace mdrv {

enum class DataFileKind { Database, DeviceData, Gprs };

struct DataFileType {
    DataFileKind kind = DataFileKind::Database;
    bool compressed = false;
};

DataFileType ClassifyDataFile(const std::filesystem::path& path);

// The kinds that hold the GPRS password in clear: their new files are private.
bool HoldsGprsPassword(const std::filesystem::path& path);

// The most a document may hold, as a file and as text taken out of a container. Real driver
// databases are kilobytes; the cap keeps a hostile file from taking the memory and minutes
// that decoding it would cost.
constexpr std::uint64_t MaxDocumentSize = std::uint64_t{64} << 20;

// The file's INI text, taken out of the container for the compressed kinds. Only regular
// files up to MaxDocumentSize are read, and containers whose blocks declare more data than
// that are refused before anything is decoded.
// Throws FileError or the container's error.
std::string ReadDataFileText(const std::filesystem::path& path);
// Writes the text whole or not at all, into a container for the compressed kinds.
void WriteDataFileText(const std::filesystem::path& path, const std::string& text);

// Reads the database and, with `gprs`, the GPRS sections of the same file. A read that could
// not take everything the file holds succeeds with the lines that say what in `messages`.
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
