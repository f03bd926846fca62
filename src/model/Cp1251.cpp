#include "model/Cp1251.h"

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
