#include "support/Codec1251.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <QStringDecoder>
#include <QStringEncoder>
#endif

#include <QList>

#include <climits>
#include <stdexcept>

namespace mdrv {

namespace {

// The byte Windows-1251 leaves undefined travels through a field as U+0098 and comes back
// as itself, so that a text the user did not touch is written back byte for byte.
constexpr char UndefinedByte = '\x98';
constexpr char16_t UndefinedChar = 0x98;
constexpr char16_t Unmappable = 0xFFFD; // not in the code page, so it becomes '?'

#ifdef _WIN32
// The system's own converter is always there, whether or not Qt was built with ICU.
constexpr UINT CodePage1251 = 1251;

int ConverterLength(qsizetype size) {
    if (size > INT_MAX) {
        throw std::length_error("a text too long for the system's converter");
    }
    return static_cast<int>(size);
}

QString Decode(std::string_view bytes) {
    QString text(static_cast<qsizetype>(bytes.size()), QChar());
    const int size = ConverterLength(text.size());
    if (MultiByteToWideChar(CodePage1251, 0, bytes.data(), size,
                            reinterpret_cast<wchar_t*>(text.data()), size) != size) {
        throw std::runtime_error("the system's Windows-1251 converter failed");
    }
    return text;
}

// One byte per unit: '?' for a character the code page lacks, never a look-alike.
std::string Encode(const std::u16string& units) {
    std::string bytes(units.size(), '\0');
    const int size = ConverterLength(static_cast<qsizetype>(units.size()));
    if (WideCharToMultiByte(CodePage1251, WC_NO_BEST_FIT_CHARS,
                            reinterpret_cast<const wchar_t*>(units.data()), size, bytes.data(),
                            size, "?", nullptr) != size) {
        throw std::runtime_error("the system's Windows-1251 converter failed");
    }
    return bytes;
}
#else
constexpr const char* CodecName = "windows-1251";

QString Decode(std::string_view bytes) {
    QStringDecoder decoder(CodecName);
    if (!decoder.isValid()) {
        throw std::runtime_error("no Windows-1251 codec in this Qt build");
    }
    return decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// One byte per unit: '?' for a character the code page lacks, never a look-alike.
std::string Encode(const std::u16string& units) {
    QStringEncoder encoder(CodecName, QStringConverter::Flag::ConvertInvalidToNull);
    if (!encoder.isValid()) {
        throw std::runtime_error("no Windows-1251 codec in this Qt build");
    }
    const QByteArray bytes =
        encoder(QStringView(units.data(), static_cast<qsizetype>(units.size())));
    if (static_cast<std::size_t>(bytes.size()) != units.size()) {
        throw std::runtime_error("the Windows-1251 codec did not give one byte per character");
    }
    std::string result(bytes.constData(), units.size());
    for (std::size_t i = 0; i < result.size(); ++i) {
        if (result[i] == '\0' && units[i] != u'\0') {
            result[i] = '?';
        }
    }
    return result;
}
#endif

} // namespace

QString FromCp1251(std::string_view bytes) {
    if (bytes.empty()) {
        return {};
    }
    QString text = Decode(bytes);
    if (static_cast<std::size_t>(text.size()) != bytes.size()) {
        throw std::runtime_error("the Windows-1251 codec did not give one character per byte");
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == UndefinedByte) {
            text[static_cast<qsizetype>(i)] = QChar(UndefinedChar);
        }
    }
    return text;
}

std::string ToCp1251(const QString& text) {
    // One unit per character, so that each character the code page lacks is one '?': a
    // character beyond the 16-bit range and a lone surrogate become U+FFFD first.
    std::u16string units;
    units.reserve(static_cast<std::size_t>(text.size()));
    for (const char32_t c : text.toUcs4()) {
        const bool single = c < 0xD800 || (c > 0xDFFF && c <= 0xFFFF);
        units.push_back(single ? static_cast<char16_t>(c) : Unmappable);
    }
    if (units.empty()) {
        return {};
    }
    std::string bytes = Encode(units);
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i] == UndefinedChar) {
            bytes[i] = UndefinedByte;
        }
    }
    return bytes;
}

std::string Utf8ToCp1251(std::string_view utf8) {
    return ToCp1251(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

} // namespace mdrv
