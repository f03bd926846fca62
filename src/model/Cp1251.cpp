#include "model/Cp1251.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

#ifdef _WIN32
#ifndef NOMINMAX // MinGW's C++ library defines it already
#define NOMINMAX
#endif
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

std::optional<std::string> Utf8ToCp1251Exact(std::string_view utf8) {
    if (utf8.empty()) {
        return std::string();
    }
    const int size = static_cast<int>(utf8.size());
    std::wstring wide(utf8.size(), L'\0');
    const int wideSize =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), size);
    if (wideSize == 0) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(wideSize), '\0');
    BOOL usedDefault = FALSE;
    const int byteSize = WideCharToMultiByte(1251, WC_NO_BEST_FIT_CHARS, wide.data(), wideSize,
                                             bytes.data(), wideSize, nullptr, &usedDefault);
    if (byteSize == 0 || usedDefault) {
        return std::nullopt;
    }
    bytes.resize(static_cast<std::size_t>(byteSize));
    return bytes;
}
#else
namespace {

// One iconv conversion, opened on first use in each thread that needs it.
class IconvConverter {
public:
    IconvConverter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~IconvConverter() {
        if (handle_ != Invalid()) {
            iconv_close(handle_);
        }
    }
    IconvConverter(const IconvConverter&) = delete;
    IconvConverter& operator=(const IconvConverter&) = delete;

    // The handle, in its initial state.
    iconv_t Start() const {
        if (handle_ == Invalid()) {
            throw std::runtime_error("no Windows-1251 converter on this system");
        }
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        return handle_;
    }

private:
    static iconv_t Invalid() { return reinterpret_cast<iconv_t>(-1); }
    iconv_t handle_;
};

} // namespace

std::string Cp1251ToUtf8(std::string_view bytes) {
    thread_local IconvConverter converter("UTF-8", "CP1251");
    static constexpr std::string_view Replacement = "\xEF\xBF\xBD"; // U+FFFD
    const iconv_t handle = converter.Start();
    std::string utf8(bytes.size() * 3, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* out = utf8.data();
    std::size_t outLeft = utf8.size();
    while (inLeft > 0 &&
           iconv(handle, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) {
        // The one byte the code page leaves undefined (0x98): a replacement character.
        out = std::copy(Replacement.begin(), Replacement.end(), out);
        outLeft -= Replacement.size();
        ++in;
        --inLeft;
    }
    utf8.resize(utf8.size() - outLeft);
    return utf8;
}

std::optional<std::string> Utf8ToCp1251Exact(std::string_view utf8) {
    thread_local IconvConverter converter("CP1251", "UTF-8");
    const iconv_t handle = converter.Start();
    // Every character takes one byte here and at least one byte of UTF-8.
    std::string bytes(utf8.size(), '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* out = bytes.data();
    std::size_t outLeft = bytes.size();
    if (iconv(handle, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) {
        return std::nullopt; // not UTF-8, or a character the code page does not have
    }
    bytes.resize(bytes.size() - outLeft);
    return bytes;
}
#endif

std::optional<std::string> Cp1251ToUtf8Exact(std::string_view bytes) {
    if (bytes.find('\x98') != std::string_view::npos) {
        return std::nullopt;
    }
    return Cp1251ToUtf8(bytes);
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
