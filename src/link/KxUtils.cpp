/*
 * Computes the frame CRC from a 256-entry table and offers text helpers that ignore the locale:
 * ASCII upper case, splitting on a set of delimiters, parsing a leading int with saturation, and
 * dotted version texts. ParseDotted builds on TrimBlanks and ParseLeadingInt, and
 * MatchDottedVersion compares ParseDotted's parts with four code bytes. No function keeps state
 * between calls.
 */
#include "link/KxUtils.h"

#include "model/Cp1251.h"

#include <limits>
#include <span>

namespace mdrv {

namespace {

// Entry i is the CRC register after shifting i, placed in the high byte, through eight steps.
constexpr std::array<std::uint16_t, 256> Crc16Table = {
    0x0000, 0x1021, 0x2042, 0x3063, 0x4084, 0x50A5, 0x60C6, 0x70E7, 0x8108, 0x9129, 0xA14A, 0xB16B,
    0xC18C, 0xD1AD, 0xE1CE, 0xF1EF, 0x1231, 0x0210, 0x3273, 0x2252, 0x52B5, 0x4294, 0x72F7, 0x62D6,
    0x9339, 0x8318, 0xB37B, 0xA35A, 0xD3BD, 0xC39C, 0xF3FF, 0xE3DE, 0x2462, 0x3443, 0x0420, 0x1401,
    0x64E6, 0x74C7, 0x44A4, 0x5485, 0xA56A, 0xB54B, 0x8528, 0x9509, 0xE5EE, 0xF5CF, 0xC5AC, 0xD58D,
    0x3653, 0x2672, 0x1611, 0x0630, 0x76D7, 0x66F6, 0x5695, 0x46B4, 0xB75B, 0xA77A, 0x9719, 0x8738,
    0xF7DF, 0xE7FE, 0xD79D, 0xC7BC, 0x48C4, 0x58E5, 0x6886, 0x78A7, 0x0840, 0x1861, 0x2802, 0x3823,
    0xC9CC, 0xD9ED, 0xE98E, 0xF9AF, 0x8948, 0x9969, 0xA90A, 0xB92B, 0x5AF5, 0x4AD4, 0x7AB7, 0x6A96,
    0x1A71, 0x0A50, 0x3A33, 0x2A12, 0xDBFD, 0xCBDC, 0xFBBF, 0xEB9E, 0x9B79, 0x8B58, 0xBB3B, 0xAB1A,
    0x6CA6, 0x7C87, 0x4CE4, 0x5CC5, 0x2C22, 0x3C03, 0x0C60, 0x1C41, 0xEDAE, 0xFD8F, 0xCDEC, 0xDDCD,
    0xAD2A, 0xBD0B, 0x8D68, 0x9D49, 0x7E97, 0x6EB6, 0x5ED5, 0x4EF4, 0x3E13, 0x2E32, 0x1E51, 0x0E70,
    0xFF9F, 0xEFBE, 0xDFDD, 0xCFFC, 0xBF1B, 0xAF3A, 0x9F59, 0x8F78, 0x9188, 0x81A9, 0xB1CA, 0xA1EB,
    0xD10C, 0xC12D, 0xF14E, 0xE16F, 0x1080, 0x00A1, 0x30C2, 0x20E3, 0x5004, 0x4025, 0x7046, 0x6067,
    0x83B9, 0x9398, 0xA3FB, 0xB3DA, 0xC33D, 0xD31C, 0xE37F, 0xF35E, 0x02B1, 0x1290, 0x22F3, 0x32D2,
    0x4235, 0x5214, 0x6277, 0x7256, 0xB5EA, 0xA5CB, 0x95A8, 0x8589, 0xF56E, 0xE54F, 0xD52C, 0xC50D,
    0x34E2, 0x24C3, 0x14A0, 0x0481, 0x7466, 0x6447, 0x5424, 0x4405, 0xA7DB, 0xB7FA, 0x8799, 0x97B8,
    0xE75F, 0xF77E, 0xC71D, 0xD73C, 0x26D3, 0x36F2, 0x0691, 0x16B0, 0x6657, 0x7676, 0x4615, 0x5634,
    0xD94C, 0xC96D, 0xF90E, 0xE92F, 0x99C8, 0x89E9, 0xB98A, 0xA9AB, 0x5844, 0x4865, 0x7806, 0x6827,
    0x18C0, 0x08E1, 0x3882, 0x28A3, 0xCB7D, 0xDB5C, 0xEB3F, 0xFB1E, 0x8BF9, 0x9BD8, 0xABBB, 0xBB9A,
    0x4A75, 0x5A54, 0x6A37, 0x7A16, 0x0AF1, 0x1AD0, 0x2AB3, 0x3A92, 0xFD2E, 0xED0F, 0xDD6C, 0xCD4D,
    0xBDAA, 0xAD8B, 0x9DE8, 0x8DC9, 0x7C26, 0x6C07, 0x5C64, 0x4C45, 0x3CA2, 0x2C83, 0x1CE0, 0x0CC1,
    0xEF1F, 0xFF3E, 0xCF5D, 0xDF7C, 0xAF9B, 0xBFBA, 0x8FD9, 0x9FF8, 0x6E17, 0x7E36, 0x4E55, 0x5E74,
    0x2E93, 0x3EB2, 0x0ED1, 0x1EF0,
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

// One table step per byte: the index is the register's high byte XOR the data byte, and the
// shifted register's old high byte is dropped by the cast. A count of 0 returns initial, and
// feeding one call's result as the next call's initial continues the same CRC over split data.
std::uint16_t Crc16(const std::uint8_t* data, std::size_t count, std::uint16_t initial) {
    std::uint16_t crc = initial;
    for (const std::uint8_t byte : std::span(data, count)) {
        const auto index = static_cast<std::uint8_t>((crc >> 8) ^ byte);
        crc = static_cast<std::uint16_t>(Crc16Table[index] ^ (crc << 8));
    }
    return crc;
}

// Only bytes from 'a' to 'z' change, so bytes of 0x80 and above keep their value.
std::string AsciiUpper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

// No blanks are skipped after the sign. " -2147483648" reaches the limit 2147483648 without
// passing it, so it gives INT_MIN unsaturated. "99999999999" clamps at 2147483647 and stays there,
// since ten times the limit still fits a long long. "abc" or "+" gives 0.
LeadingInt ParseLeadingInt(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && IsBlank(text[pos])) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // Magnitudes up to INT_MAX + 1 so that INT_MIN itself is no saturation.
    const long long limit = negative ? -static_cast<long long>(std::numeric_limits<int>::min())
                                     : std::numeric_limits<int>::max();
    long long magnitude = 0;
    bool saturated = false;
    for (; pos < text.size() && IsDigit(text[pos]); ++pos) {
        magnitude = magnitude * 10 + (text[pos] - '0');
        if (magnitude > limit) {
            magnitude = limit;
            saturated = true;
        }
    }
    return {static_cast<int>(negative ? -magnitude : magnitude), saturated};
}

// "a,,b," with "," gives {"a","b"} and returns 2. Empty text gives 0 fields, and empty delimiters
// give the whole text as one field.
std::size_t SplitText(std::vector<std::string>* list, std::string_view text,
                      std::string_view delimiters) {
    if (list == nullptr) {
        return 0;
    }
    list->clear();
    std::size_t pos = text.find_first_not_of(delimiters);
    while (pos != std::string_view::npos) {
        const std::size_t end = text.find_first_of(delimiters, pos);
        list->emplace_back(text.substr(pos, end - pos));
        // Once end is npos this search is npos too, which ends the loop.
        pos = text.find_first_not_of(delimiters, end);
    }
    return list->size();
}

DottedParts ParseDotted(std::string_view text) {
    DottedParts parts{-1, -1, -1, -1};
    std::string_view rest = TrimBlanks(text);
    for (std::size_t part = 0; part < 3 && !rest.empty(); ++part) {
        const std::size_t dot = rest.find('.');
        const std::string_view piece = rest.substr(0, dot);
        if (!piece.empty()) {
            parts[part] = ParseLeadingInt(piece).Value;
        }
        // Without a dot nothing is left, which ends both the loop and the fourth part.
        rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
    }
    // The last part takes all that is left; a further dot just ends its digits.
    if (!rest.empty()) {
        parts[3] = ParseLeadingInt(rest).Value;
    }
    return parts;
}

// A part parsed as negative is skipped like a missing one. Only the low byte counts, so 257
// matches code byte 1. With code {0,3,1,0}, "0.3" matches, and an empty text never does.
bool MatchDottedVersion(const std::array<std::uint8_t, 4>& code, std::string_view text) {
    const DottedParts parts = ParseDotted(text);
    bool anyGiven = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i] < 0) {
            continue;
        }
        if ((parts[i] & 0xFF) != code[i]) {
            return false;
        }
        anyGiven = true;
    }
    return anyGiven;
}

} // namespace mdrv
