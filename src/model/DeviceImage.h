#pragma once
// The bytes of a modem driver and of the GPRS texts as the device stores and exchanges them:
// the 18-byte parameter block, 3-byte section entries, string records and GPRS field
// records. Both the PC side (requests) and the simulated device (answers) use these.
// Multi-byte numbers are little-endian.

#include "model/GprsPrm.h"
#include "model/MdmData.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mdrv::image {

inline constexpr std::uint8_t CmdModem = 0x3A;
inline constexpr std::uint8_t SubRead = 0x03;
inline constexpr std::uint8_t SubWrite = 0x04;
inline constexpr std::uint8_t SubGprsRead = 0x05;
inline constexpr std::uint8_t SubGprsWrite = 0x06;
inline constexpr std::uint8_t PartParams = 0x00;
inline constexpr std::uint8_t PartSects = 0x01;
inline constexpr std::uint8_t PartStrings = 0x02;
inline constexpr std::uint8_t PartEnd = 0x03;

inline constexpr std::size_t ParamBlockSize = 18;
inline constexpr int GprsFieldCount = 5;

std::string EncodeParamBlock(const MDMData& modem);
// Takes the first 18 bytes; false when fewer. Words are stored zero-extended.
bool DecodeParamBlock(std::string_view bytes, MDMData& modem);

struct SectEntry {
    std::uint8_t first = 0;
    std::uint8_t count = 0;
    std::uint8_t type = 0;
    bool operator==(const SectEntry&) const = default;
};
// One entry per section in order: first-string index, string count, kind.
std::string EncodeSectTable(const MDMData& modem);
// False when a trailing partial entry is left over.
bool DecodeSectTable(std::string_view bytes, std::vector<SectEntry>& entries);

// A string as the device answers it: index, mask, text, zero byte.
struct StringRecord {
    std::uint8_t index = 0;
    std::uint16_t mask = 0;
    std::string text;
    bool operator==(const StringRecord&) const = default;
};
void AppendReadRecord(std::string& out, const StringRecord& record);
// Records until the bytes are used up; false when one is cut short.
bool DecodeReadRecords(std::string_view bytes, std::vector<StringRecord>& records);

// A string as the PC writes it: index, mask, text offset, length + 1, text, zero byte.
struct WriteRecord {
    std::uint8_t index = 0;
    std::uint16_t mask = 0;
    std::uint16_t offset = 0;
    std::string text;
    bool operator==(const WriteRecord&) const = default;
};
inline std::size_t WriteRecordSize(std::size_t textLength) {
    return textLength + 7;
}
void AppendWriteRecord(std::string& out, const WriteRecord& record);
bool DecodeWriteRecords(std::string_view bytes, std::vector<WriteRecord>& records);

// GPRS field records: number (0 APN, 1 user, 2 password, 3 address, 4 port), text, zero.
struct GprsRecord {
    std::uint8_t field = 0;
    std::string text;
    bool operator==(const GprsRecord&) const = default;
};
// A text may end at the end of the bytes instead of at a zero byte.
std::vector<GprsRecord> DecodeGprsRecords(std::string_view bytes);
std::string* GprsField(Mdm28_GPRSPrm& prm, int field);
const std::string* GprsField(const Mdm28_GPRSPrm& prm, int field);

} // namespace mdrv::image
