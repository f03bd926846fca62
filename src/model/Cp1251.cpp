#include "model/Cp1251.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <stdexcept>

#ifdef _WIN32
#ifndef NOMINMAX // MinGW's C++ library defines it already
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <iconv.h>
#include <locale.h>
#include <wctype.h>
#endif

namespace mdrv {
namespace {

// The one byte Windows-1251 leaves undefined. It is no character: a text for the user shows
// it as U+FFFD, and a conversion that must be exact refuses it both ways (the byte, and the
// C1 control U+0098 that some converters pair with it).
constexpr char UndefinedByte = '\x98';

bool IsSpaceOrControl(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

#ifdef _WIN32
constexpr UINT CodePage1251 = 1251;
constexpr wchar_t WideReplacement = 0xFFFD;

// A length as the system's converters take it; longer texts are refused, never cut.
int ConverterLength(std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX)) {
        throw std::length_error("a text too long for the system's converter");
    }
    return static_cast<int>(size);
}

// The characters of 1251 bytes, one per byte: the code page is single-byte.
std::wstring WideOf1251(std::string_view bytes) {
    std::wstring wide(bytes.size(), L'\0');
    if (bytes.empty()) {
        return wide;
    }
    const int size = ConverterLength(bytes.size());
    if (MultiByteToWideChar(CodePage1251, 0, bytes.data(), size, wide.data(), size) != size) {
        throw std::runtime_error("the system's Windows-1251 converter failed");
    }
    return wide;
}

std::string Utf8OfWide(const std::wstring& wide) {
    if (wide.empty()) {
        return {};
    }
    const int size = ConverterLength(wide.size());
    std::string utf8(wide.size() * 3, '\0');
    const int utf8Size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(),
                                             ConverterLength(utf8.size()), nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(utf8Size));
    return utf8;
}

// The code page's byte for each character, or nullopt when one has none. WC_NO_BEST_FIT_CHARS
// keeps the system from writing a look-alike ("e" for "é").
std::optional<std::string> Wide1251Exact(const std::wstring& wide) {
    std::string bytes(wide.size(), '\0');
    if (wide.empty()) {
        return bytes;
    }
    const int size = ConverterLength(wide.size());
    BOOL usedDefault = FALSE;
    const int byteSize = WideCharToMultiByte(CodePage1251, WC_NO_BEST_FIT_CHARS, wide.data(), size,
                                             bytes.data(), size, nullptr, &usedDefault);
    if (byteSize == 0 || usedDefault) {
        return std::nullopt;
    }
    bytes.resize(static_cast<std::size_t>(byteSize));
    return bytes;
}

std::optional<std::string> Utf8ToCp1251Converted(std::string_view utf8) {
    if (utf8.empty()) {
        return std::string();
    }
    const int size = ConverterLength(utf8.size());
    std::wstring wide(utf8.size(), L'\0'); // never more UTF-16 units than UTF-8 bytes
    const int wideSize =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), size);
    if (wideSize == 0) {
        return std::nullopt; // not UTF-8
    }
    wide.resize(static_cast<std::size_t>(wideSize));
    return Wide1251Exact(wide);
}

std::string Cp1251ToUtf8Converted(std::string_view bytes) {
    std::wstring wide = WideOf1251(bytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == UndefinedByte) {
            wide[i] = WideReplacement; // the system pairs it with U+0098
        }
    }
    return Utf8OfWide(wide);
}

// The lower-case form of each byte's character, by the invariant locale's rules, so that
// the user's language setting cannot change which section names match.
std::wstring LowerOf(std::wstring wide) {
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(),
                      ConverterLength(wide.size()), wide.data(), ConverterLength(wide.size()),
                      nullptr, nullptr, 0) != ConverterLength(wide.size())) {
        throw std::runtime_error("the system's lower-casing failed");
    }
    return wide;
}

std::array<std::uint8_t, 256> MakeLowerTable() {
    std::string bytes(256, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i);
    }
    const std::wstring wide = WideOf1251(bytes);
    const std::wstring lower = LowerOf(wide);
    std::array<std::uint8_t, 256> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::optional<std::string> byte = Wide1251Exact(std::wstring(1, lower[i]));
        const bool folds = bytes[i] != UndefinedByte && lower[i] != wide[i] && byte;
        table[i] = static_cast<std::uint8_t>(folds ? static_cast<unsigned char>((*byte)[0]) : i);
    }
    return table;
}
#else
constexpr std::string_view Replacement = "\xEF\xBF\xBD"; // U+FFFD in UTF-8

// One iconv conversion, opened by each thread that needs it.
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

// All of `in` converted into at most outSize bytes; nullopt when the converter refuses any
// of it (a byte sequence that is not its input encoding, or a character the output lacks).
std::optional<std::string> ConvertAll(const IconvConverter& converter, std::string_view in,
                                      std::size_t outSize) {
    const iconv_t handle = converter.Start();
    std::string out(outSize, '\0');
    char* inAt = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char* outAt = out.data();
    std::size_t outLeft = out.size();
    if (iconv(handle, &inAt, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1)) {
        return std::nullopt;
    }
    out.resize(out.size() - outLeft);
    return out;
}

std::optional<std::string> Utf8ToCp1251Converted(std::string_view utf8) {
    thread_local IconvConverter converter("CP1251", "UTF-8");
    // Every character takes one byte here and at least one byte of UTF-8.
    return ConvertAll(converter, utf8, utf8.size());
}

std::string Cp1251ToUtf8Converted(std::string_view bytes) {
    thread_local IconvConverter converter("UTF-8", "CP1251");
    const iconv_t handle = converter.Start();
    std::string utf8(bytes.size() * 3, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* out = utf8.data();
    std::size_t outLeft = utf8.size();
    while (inLeft > 0 &&
           iconv(handle, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) {
        // iconv refuses the undefined byte; a byte it stops at becomes a replacement character.
        out = std::copy(Replacement.begin(), Replacement.end(), out);
        outLeft -= Replacement.size();
        ++in;
        --inLeft;
    }
    utf8.resize(utf8.size() - outLeft);
    return utf8;
}

// Lower-casing by Unicode's rules (the C.UTF-8 locale), whatever locale the user runs in.
wchar_t LowerOf(wchar_t c) {
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (unicode == nullptr) {
        throw std::runtime_error("no C.UTF-8 locale on this system");
    }
    return static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), unicode));
}

std::array<std::uint8_t, 256> MakeLowerTable() {
    const IconvConverter toWide("WCHAR_T", "CP1251");
    const IconvConverter toByte("CP1251", "WCHAR_T");
    std::array<std::uint8_t, 256> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<std::uint8_t>(i);
        const char byte = static_cast<char>(i);
        const std::optional<std::string> wide =
            ConvertAll(toWide, std::string_view(&byte, 1), sizeof(wchar_t));
        if (!wide || wide->size() != sizeof(wchar_t)) {
            continue; // the undefined byte
        }
        wchar_t c = 0;
        std::copy(wide->begin(), wide->end(), reinterpret_cast<char*>(&c));
        const wchar_t lower = LowerOf(c);
        const std::optional<std::string> folded = ConvertAll(
            toByte, std::string_view(reinterpret_cast<const char*>(&lower), sizeof lower), 1);
        if (lower != c && folded && folded->size() == 1) {
            table[i] = static_cast<unsigned char>((*folded)[0]);
        }
    }
    return table;
}
#endif

// Built from the system's converter at first use; folding is hot in the INI reader.
const std::array<std::uint8_t, 256>& LowerTable() {
    static const std::array<std::uint8_t, 256> table = MakeLowerTable();
    return table;
}

} // namespace

char FoldCase1251(char c) {
    return static_cast<char>(LowerTable()[static_cast<unsigned char>(c)]);
}

std::string FoldCase1251(std::string_view text) {
    const auto& table = LowerTable();
    std::string folded(text);
    for (char& c : folded) {
        c = static_cast<char>(table[static_cast<unsigned char>(c)]);
    }
    return folded;
}

std::string Cp1251ToUtf8(std::string_view bytes) {
    return Cp1251ToUtf8Converted(bytes);
}

std::optional<std::string> Cp1251ToUtf8Exact(std::string_view bytes) {
    if (bytes.find(UndefinedByte) != std::string_view::npos) {
        return std::nullopt;
    }
    return Cp1251ToUtf8Converted(bytes);
}

std::optional<std::string> Utf8ToCp1251Exact(std::string_view utf8) {
    std::optional<std::string> bytes = Utf8ToCp1251Converted(utf8);
    // Only U+0098 gives the undefined byte, and some converters do pair them.
    if (bytes && bytes->find(UndefinedByte) != std::string::npos) {
        return std::nullopt;
    }
    return bytes;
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
    while (!text.empty() && IsSpaceOrControl(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsSpaceOrControl(text.back())) {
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
