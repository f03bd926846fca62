// Frame checksum and the small text helpers of the device link.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mdrv {

// CRC-16/CCITT-FALSE: polynomial 0x1021, most significant bit first, no reflection and no
// final XOR. Every frame starts from 0xFFFF.
std::uint16_t Crc16(const std::uint8_t* data, std::size_t count, std::uint16_t initial);

// Clears `list` and fills it with the runs of characters that are not in `delimiters`, so
// repeated, leading and trailing delimiters give no empty fields. Returns the number of
// fields; a missing list gives 0.
std::size_t SplitText(std::vector<std::string>* list, std::string_view text,
                      std::string_view delimiters);

// The text with a..z in upper case and every other byte as it is, whatever the locale: port
// names are ASCII, and a Windows-1251 letter must not change under a user's code page.
std::string AsciiUpper(std::string_view text);

// The integer a text starts with, after blanks (space, TAB) and one sign; 0 when no digit
// follows. The text may come from the device or from the user, so a number beyond the range
// of int saturates at its end instead of overflowing, and says so for the callers to whom
// such a number means nothing.
struct LeadingInt {
    int Value = 0;
    bool Saturated = false;
};

LeadingInt ParseLeadingInt(std::string_view text);

// Four parts of a dotted text such as "0.3.1.0"; -1 marks a part the text does not give.
using DottedParts = std::array<int, 4>;

DottedParts ParseDotted(std::string_view text);

// True when the text gives at least one part and the low byte of every given part equals
// the code byte at its position.
bool MatchDottedVersion(const std::array<std::uint8_t, 4>& code, std::string_view text);

} // namespace mdrv
