// mdrv-render-icons: renders the editor's SVG icons into the PNG form the Windows build shows,
// and the program's own icon into a Windows .ico, or checks that the committed files match
// what the drawings give now. Run by scripts/render-icons.sh when a drawing changes.
//
//   mdrv-render-icons [--check] SOURCE_ROOT

#include "app/AppIconDrawing.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QtEndian>

#include <array>
#include <cstddef>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

namespace mdrv {
namespace {

// The sides Windows picks from for the title bar, the taskbar, Explorer's views and Alt+Tab.
constexpr std::array<int, 6> ProgramIconSides{16, 24, 32, 48, 64, 256};
constexpr std::size_t IcoHeaderSize = 6;
constexpr std::size_t IcoEntrySize = 16;

// Every output file, by its path under the source root, with its content.
struct Output {
    QByteArray bytes;           // what is written
    std::vector<QImage> images; // what a check compares (its pictures), or empty: the bytes
};
using Outputs = std::map<QString, Output>;

QByteArray Png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The pictures compare as a PNG file gives them back, whatever the form they were drawn in.
QImage Comparable(const QImage& image) {
    return image.convertToFormat(QImage::Format_ARGB32);
}

std::optional<QByteArray> ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

// An .ico whose entries are PNG pictures, which Windows reads since Vista at any size.
QByteArray Ico(const std::vector<QImage>& images) {
    std::vector<QByteArray> pictures;
    pictures.reserve(images.size());
    for (const QImage& image : images) {
        pictures.push_back(Png(image));
    }
    const auto count = static_cast<quint16>(pictures.size());
    QByteArray ico(static_cast<qsizetype>(IcoHeaderSize + IcoEntrySize * count), '\0');
    auto* header = reinterpret_cast<uchar*>(ico.data());
    qToLittleEndian<quint16>(1, header + 2); // an icon, not a cursor
    qToLittleEndian<quint16>(count, header + 4);
    auto offset = static_cast<quint32>(ico.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        uchar* entry = header + IcoHeaderSize + IcoEntrySize * i;
        const int side = images[i].width();
        entry[0] = static_cast<uchar>(side >= 256 ? 0 : side); // 0 stands for 256
        entry[1] = static_cast<uchar>(side >= 256 ? 0 : side);
        qToLittleEndian<quint16>(1, entry + 4);  // colour planes
        qToLittleEndian<quint16>(32, entry + 6); // bits a pixel
        qToLittleEndian<quint32>(static_cast<quint32>(pictures[i].size()), entry + 8);
        qToLittleEndian<quint32>(offset, entry + 12);
        offset += static_cast<quint32>(pictures[i].size());
    }
    for (const QByteArray& picture : pictures) {
        ico += picture;
    }
    return ico;
}

// The pictures of an .ico as Ico writes them; none when the file is not of that form.
std::vector<QImage> IcoPictures(const QByteArray& ico) {
    const auto* bytes = reinterpret_cast<const uchar*>(ico.constData());
    const auto size = static_cast<quint64>(ico.size());
    if (size < IcoHeaderSize) {
        return {};
    }
    const std::size_t count = qFromLittleEndian<quint16>(bytes + 4);
    if (size < IcoHeaderSize + IcoEntrySize * count) {
        return {};
    }
    std::vector<QImage> images;
    for (std::size_t i = 0; i < count; ++i) {
        const uchar* entry = bytes + IcoHeaderSize + IcoEntrySize * i;
        const quint64 length = qFromLittleEndian<quint32>(entry + 8);
        const quint64 offset = qFromLittleEndian<quint32>(entry + 12);
        if (offset > size || length > size - offset) {
            return {};
        }
        images.push_back(
            Comparable(QImage::fromData(bytes + offset, static_cast<int>(length), "PNG")));
    }
    return images;
}

QString QrcOf(const QStringList& files) {
    QString qrc = QStringLiteral("<!DOCTYPE RCC><RCC version=\"1.0\">\n"
                                 "<!-- Written by scripts/render-icons.sh. -->\n"
                                 "<qresource prefix=\"/icons/png\">\n");
    for (const QString& file : files) {
        qrc += QStringLiteral("    <file>%1</file>\n").arg(file);
    }
    return qrc + QStringLiteral("</qresource>\n</RCC>\n");
}

bool AddToolbarIcons(const QDir& root, Outputs& outputs) {
    const QDir icons(root.filePath(QStringLiteral("src/app/icons")));
    const QStringList names = icons.entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
    if (names.isEmpty()) {
        std::fprintf(stderr, "mdrv-render-icons: no drawings in %s\n", qPrintable(icons.path()));
        return false;
    }
    QStringList files;
    for (const QString& svgName : names) {
        const std::optional<QByteArray> svg = ReadAll(icons.filePath(svgName));
        if (!svg) {
            std::fprintf(stderr, "mdrv-render-icons: cannot read %s\n", qPrintable(svgName));
            return false;
        }
        const IconDrawingPtr drawing = SvgIconDrawingFrom(*svg);
        for (const int side : PngIconSides) {
            const QString file =
                QStringLiteral("%1/%2.png").arg(side).arg(QFileInfo(svgName).completeBaseName());
            const QImage layers = IconLayers(*drawing, side);
            outputs[QStringLiteral("src/app/icons/png/") + file] = {Png(layers),
                                                                    {Comparable(layers)}};
            files << file;
        }
    }
    outputs[QStringLiteral("src/app/icons/png/icons_png.qrc")] = {QrcOf(files).toUtf8(), {}};
    return true;
}

bool AddProgramIcon(const QDir& root, Outputs& outputs) {
    const QString path = root.filePath(QStringLiteral("packaging/mdrv-editor.svg"));
    const std::optional<QByteArray> svg = ReadAll(path);
    if (!svg) {
        std::fprintf(stderr, "mdrv-render-icons: cannot read %s\n", qPrintable(path));
        return false;
    }
    const IconDrawingPtr drawing = SvgIconDrawingFrom(*svg);
    std::vector<QImage> images;
    images.reserve(ProgramIconSides.size());
    for (const int side : ProgramIconSides) {
        images.push_back(Comparable(drawing->Draw(side, Qt::black)));
    }
    outputs[QStringLiteral("packaging/windows/mdrv-editor.ico")] = {Ico(images), images};
    return true;
}

bool Matches(const QString& path, const Output& output, const QByteArray& found) {
    if (output.images.empty()) {
        return found == output.bytes;
    }
    if (path.endsWith(QStringLiteral(".ico"))) {
        return IcoPictures(found) == output.images;
    }
    return Comparable(QImage::fromData(found, "PNG")) == output.images.front();
}

// Names every committed file that differs from the rendering, is missing, or was rendered of
// a drawing that no longer exists.
int Check(const QDir& root, const Outputs& outputs) {
    int stale = 0;
    for (const auto& [path, output] : outputs) {
        const std::optional<QByteArray> found = ReadAll(root.filePath(path));
        if (!found || !Matches(path, output, *found)) {
            std::printf("out of date: %s\n", qPrintable(path));
            ++stale;
        }
    }
    const QDir png(root.filePath(QStringLiteral("src/app/icons/png")));
    for (const QString& sideFolder : png.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QString& file : QDir(png.filePath(sideFolder)).entryList(QDir::Files)) {
            const QString path = QStringLiteral("src/app/icons/png/%1/%2").arg(sideFolder, file);
            if (outputs.count(path) == 0) {
                std::printf("no longer drawn: %s\n", qPrintable(path));
                ++stale;
            }
        }
    }
    if (stale != 0) {
        std::printf("%d icon files differ from their drawings: run scripts/render-icons.sh\n",
                    stale);
        return 1;
    }
    std::printf("%zu icon files match their drawings\n", outputs.size());
    return 0;
}

int Write(const QDir& root, const Outputs& outputs) {
    QDir(root.filePath(QStringLiteral("src/app/icons/png"))).removeRecursively();
    for (const auto& [path, output] : outputs) {
        const QString target = root.filePath(path);
        QDir().mkpath(QFileInfo(target).path());
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly) || file.write(output.bytes) != output.bytes.size() ||
            !file.commit()) {
            std::fprintf(stderr, "mdrv-render-icons: cannot write %s\n", qPrintable(target));
            return 1;
        }
    }
    std::printf("%zu icon files written\n", outputs.size());
    return 0;
}

} // namespace
} // namespace mdrv

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    const bool check = arguments.removeAll(QStringLiteral("--check")) > 0;
    if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: mdrv-render-icons [--check] SOURCE_ROOT\n");
        return 2;
    }
    const QDir root(arguments.front());
    mdrv::Outputs outputs;
    if (!mdrv::AddToolbarIcons(root, outputs) || !mdrv::AddProgramIcon(root, outputs)) {
        return 2;
    }
    return check ? mdrv::Check(root, outputs) : mdrv::Write(root, outputs);
}
