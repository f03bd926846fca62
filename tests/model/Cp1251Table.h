/*
 * Loads the committed Windows-1251 table as 256 entries, each holding a byte's character (or none)
 * and its case-folded byte. Also encodes code points as UTF-8, so tests can compare the
 * converters' output with the table.
 */
#pragma once
// The committed table of Windows-1251 (tests/fixtures/cp1251/table.txt), which both
// platforms' converters must agree with byte for byte.

#include <array>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace mdrv::testing {

struct Cp1251Entry {
    std::optional<char32_t> character; // none for the undefined byte
    unsigned char folded = 0;
};

// Reads lines of three hex fields: the byte, its character or "-", and its folded byte. Blank and
// '#' lines are skipped, and a later line for the same byte overwrites an earlier one. A byte
// above 0xFF throws from at(). A file that fails to open leaves every byte unseen, so the check
// below throws.
inline std::array<Cp1251Entry, 256> LoadCp1251Table() {
    std::ifstream file(MDRV_FIXTURES "/cp1251/table.txt");
    std::array<Cp1251Entry, 256> table{};
    std::array<bool, 256> seen{};
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string byte, character, folded;
        fields >> byte >> character >> folded;
        const auto at = std::stoul(byte, nullptr, 16);
        table.at(at).character = character == "-"
                                     ? std::nullopt
                                     : std::optional<char32_t>(std::stoul(character, nullptr, 16));
        table.at(at).folded = static_cast<unsigned char>(std::stoul(folded, nullptr, 16));
        seen.at(at) = true;
    }
    for (const bool one : seen) {
        if (!one) {
            throw std::runtime_error("the Windows-1251 table lacks a byte");
        }
    }
    return table;
}

// Encodes by code-point range: U+0401 gives 0xD0 0x81, U+20AC gives 0xE2 0x82 0xAC, and values
// from 0x10000 up take four bytes.
inline std::string Utf8Of(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

} // namespace mdrv::testing
