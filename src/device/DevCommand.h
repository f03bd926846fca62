#pragma once
// The two identification requests of the device: the type code (command 2) and the
// identification text (command 17), and the record they fill.

#include "link/KxComPack.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace mdrv {

struct DevInfo {
    double Version = 0;
    double VersionDate = 0; // days since 30 Dec 1899, the fraction is the time of day
    std::int32_t Item2 = 0;
    std::int32_t Item3 = 0;
    bool Item4 = false;
    bool NoDevice = false;
    bool Variant1 = false;
    std::array<std::uint8_t, 4> TypeCode{};
    std::int32_t Item5 = 0;
    std::int32_t Item6 = 0;
    std::uint16_t Item7 = 0;
    std::int32_t Item8 = 0;
    std::int32_t Item9 = 0;
    std::string VersionSuffix;
};

inline constexpr std::uint8_t CmdQueryTypeCode = 0x02;
inline constexpr std::uint8_t CmdReadIdentification = 0x11;
inline constexpr int IdentificationMinFields = 9;

// The four type bytes; all zero when there is no answer or it is shorter than four bytes.
std::array<std::uint8_t, 4> QueryTypeCode(TKxComPack& pack);
// Fills `info` from the identification text; false (NoDevice set) without an answer or
// with fewer than nine tab-separated fields.
bool ReadIdentification(TKxComPack& pack, DevInfo& info);

// The parts of the identification answer, for the text the device sent.
bool ParseIdentification(std::string_view text, DevInfo& info);
// "dd/mm/yyyy" with an optional "hh:mm[:ss]"; 0 when it is no valid date.
double ParseDayMonthYear(std::string_view text);

// The firmware version as the device names it: "1.028" with its suffix, UTF-8.
std::string VersionText(const DevInfo& info);
// A VersionDate as "15/03/2009 12:30"; "-" when the device sent no valid date.
std::string VersionDateText(double days);

} // namespace mdrv
