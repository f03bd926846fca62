#include "model/Cp1251.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

#ifdef _WIN32
#define NOMINMAX
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace mdrv {
namespace {

constexpr std::array<std::uint8_t, 256> MakeLowerTable() {
    std::array<std::uint8_t, 256> table{};
    for (std::size_t i = 0; i < 256; ++i) {
        table[i] = static_cast<std::uint8_t>(i);
    }
    for (std::size_t c = 'A'; c <= 'Z'; ++c) {
        table[c] = static_cast<std::uint8_t>(c + 0x20);
    }
    for (std::size_t c = 0xC0; c <= 0xDF; ++c) { // А..Я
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

#ifdef _WIN32
std::string Cp1251ToUtf8(std::string_view bytes) {
    if (bytes.empty()) {
        return {};
    }
    const int size = static_cast<int>(bytes.size());
    std::wstring wide(bytes.size(), L'\0');
    const int wideSize = MultiByteToWideChar(1251, 0, bytes.data(), size, wide.data(), size);
    std::string utf8(static_cast<std::size_t>(wideSize) * 3, '\0');
    const int utf8Size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideSize, utf8.data(),
                                             static_cast<int>(utf8.size()), nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(utf8Size));
    return utf8;
}
#else
std::string Cp1251ToUtf8(std::string_view bytes) {
    struct Converter {
        iconv_t handle = iconv_open("UTF-8", "CP1251");
        ~Converter() {
            if (handle != reinterpret_cast<iconv_t>(-1)) {
                iconv_close(handle);
            }
        }
    };
    thread_local Converter converter;
    static constexpr std::string_view Replacement = "\xEF\xBF\xBD"; // U+FFFD
    if (converter.handle == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error("no Windows-1251 converter on this system");
    }
    std::string utf8(bytes.size() * 3, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* out = utf8.data();
    std::size_t outLeft = utf8.size();
    iconv(converter.handle, nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0 &&
           iconv(converter.handle, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) {
        // The one byte the code page leaves undefined (0x98): a replacement character.
        out = std::copy(Replacement.begin(), Replacement.end(), out);
        outLeft -= Replacement.size();
        ++in;
        --inLeft;
    }
    utf8.resize(utf8.size() - outLeft);
    return utf8;
}
#endif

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
