#include "support/Codec1251.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <QStringDecoder>
#include <QStringEncoder>
#endif

#include <stdexcept>

namespace mdrv {

#ifdef _WIN32
// The system's own converter is always there, whether or not Qt was built with ICU.
namespace {
constexpr UINT CodePage1251 = 1251;
} // namespace

QString FromCp1251(std::string_view bytes) {
    if (bytes.empty()) {
        return {};
    }
    const int size = static_cast<int>(bytes.size());
    const int wide = MultiByteToWideChar(CodePage1251, 0, bytes.data(), size, nullptr, 0);
    std::wstring buffer(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CodePage1251, 0, bytes.data(), size, buffer.data(), wide);
    return QString::fromStdWString(buffer);
}

std::string ToCp1251(const QString& text) {
    if (text.isEmpty()) {
        return {};
    }
    const std::wstring wide = text.toStdWString();
    const int size = static_cast<int>(wide.size());
    const int narrow =
        WideCharToMultiByte(CodePage1251, 0, wide.data(), size, nullptr, 0, "?", nullptr);
    std::string buffer(static_cast<std::size_t>(narrow), '\0');
    WideCharToMultiByte(CodePage1251, 0, wide.data(), size, buffer.data(), narrow, "?", nullptr);
    return buffer;
}
#else
namespace {
constexpr const char* CodecName = "windows-1251";
} // namespace

QString FromCp1251(std::string_view bytes) {
    QStringDecoder decoder(CodecName);
    if (!decoder.isValid()) {
        throw std::runtime_error("no Windows-1251 codec in this Qt build");
    }
    return decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string ToCp1251(const QString& text) {
    QStringEncoder encoder(CodecName, QStringConverter::Flag::ConvertInvalidToNull);
    if (!encoder.isValid()) {
        throw std::runtime_error("no Windows-1251 codec in this Qt build");
    }
    const QByteArray bytes = encoder(text);
    std::string result(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    for (char& c : result) {
        if (c == '\0') {
            c = '?';
        }
    }
    return result;
}
#endif

std::string Utf8ToCp1251(std::string_view utf8) {
    return ToCp1251(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

} // namespace mdrv
