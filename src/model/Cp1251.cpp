#include "model/Cp1251.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace mdrv {
namespace {

constexpr std::array<std::uint8_t, 256> MakeLowerTable() {
    std::array<std::uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        table[i] = static_cast<std::uint8_t>(i);
    }
    for (int c = 'A'; c <= 'Z'; ++c) {
        table[c] = static_cast<std::uint8_t>(c + 0x20);
    }
    for (int c = 0xC0; c <= 0xDF; ++c) { // А..Я
        table[c] = static_cast<std::uint8_t>(c + 0x20);
    }
    // Cyrillic capitals outside А..Я and their small letters, as the code page places them.
    constexpr std::uint8_t pairs[][2] = {
        {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D},
        {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4},
        {0xA8, 0xB8}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE},
    };
    for (const auto& pair : pairs) {
        table[pair[0]] = pair[1];
    }
    return table;
}

constexpr auto LowerTable = MakeLowerTable();

// The code points of 0x80..0xBF; from 0xC0 on the code page runs А..я in order.
constexpr std::array<char16_t, 64> UpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

char16_t CodePoint1251(unsigned char byte) {
    if (byte < 0x80) {
        return byte;
    }
    if (byte < 0xC0) {
        return UpperHalf[byte - 0x80u];
    }
    return static_cast<char16_t>(0x0410 + (byte - 0xC0));
}

void AppendUtf8(std::string& out, char16_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

} // namespace

char FoldCase1251(char c) {
    return static_cast<char>(LowerTable[static_cast<unsigned char>(c)]);
}

std::string FoldCase1251(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) {
        c = FoldCase1251(c);
    }
    return folded;
}

std::string Cp1251ToUtf8(std::string_view bytes) {
    std::string utf8;
    utf8.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        AppendUtf8(utf8, CodePoint1251(static_cast<unsigned char>(c)));
    }
    return utf8;
}

bool IsControlChar(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

bool HasUnwritableControlChar(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return c != '\t' && IsControlChar(c); });
}

std::string EscapeControlChars(std::string_view text) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (!IsControlChar(c)) {
            escaped += c;
        } else if (c == '\r') {
            escaped += "\\r";
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\t') {
            escaped += "\\t";
        } else {
            const auto byte = static_cast<unsigned char>(c);
            escaped += "\\x";
            escaped += Hex[byte >> 4];
            escaped += Hex[byte & 0xF];
        }
    }
    return escaped;
}

std::string QuotedForUser(std::string_view cp1251) {
    return '"' + Cp1251ToUtf8(EscapeControlChars(cp1251)) + '"';
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::vector<std::size_t> FindAllNoCase(std::string_view text, std::string_view pattern) {
    std::vector<std::size_t> found;
    if (pattern.empty()) {
        return found;
    }
    const std::string foldedText = FoldCase1251(text);
    const std::string foldedPattern = FoldCase1251(pattern);
    for (std::size_t at = foldedText.find(foldedPattern); at != std::string::npos;
         at = foldedText.find(foldedPattern, at + pattern.size())) {
        found.push_back(at);
    }
    return found;
}

} // namespace mdrv
