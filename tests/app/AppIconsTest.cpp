// The editor's icons, from either source: drawn in the palette's text colour with their accents
// kept, faded when disabled, drawn once a size; the PNG renders agree with the SVG drawings and
// are checked against them; no two icons look alike at the smallest size.

#include "app/AppIcons.h"
#include "app/AppIconDrawing.h"
#include "support/ViewLogs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <ostream>
#include <vector>

namespace mdrv::test {
namespace {

QPalette TextColours(const QColor& normal, const QColor& disabled) {
    QPalette palette;
    palette.setColor(QPalette::Active, QPalette::WindowText, normal);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    return palette;
}

int MostOpaque(const QImage& image) {
    int alpha = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            alpha = std::max(alpha, image.pixelColor(x, y).alpha());
        }
    }
    return alpha;
}

// Whether an opaque pixel of the picture is `colour`, give or take what smooth scaling adds.
bool Shows(const QImage& image, const QColor& colour, int tolerance) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 255 && std::abs(pixel.red() - colour.red()) <= tolerance &&
                std::abs(pixel.green() - colour.green()) <= tolerance &&
                std::abs(pixel.blue() - colour.blue()) <= tolerance) {
                return true;
            }
        }
    }
    return false;
}

struct Source {
    const char* name;
    IconDrawingPtr (*drawing)(const QString&);
};

std::vector<Source> Sources() {
    return {
        {"png", &PngIconDrawing},
#ifndef _WIN32 // Windows has no SVG renderer: it shows only the PNG renders.
        {"svg", &SvgIconDrawing},
#endif
    };
}

void PrintTo(const Source& source, std::ostream* out) {
    *out << source.name;
}

class IconSources : public ::testing::TestWithParam<Source> {};

INSTANTIATE_TEST_SUITE_P(, IconSources, ::testing::ValuesIn(Sources()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(IconSources, UnknownNameGivesNullIcon) {
    EXPECT_TRUE(IconOf(GetParam().drawing("no-such-icon"), QPalette()).isNull());
    EXPECT_FALSE(IconOf(GetParam().drawing("save"), QPalette()).isNull());
}

TEST_P(IconSources, DrawnInTheTextColourWithItsAccentAndFadedWhenDisabled) {
    const QColor normal(0xd0, 0x30, 0x40);
    const QColor disabled(0x40, 0xa0, 0x30);
    const QColor accent(0x30, 0x89, 0xce); // the inner frame of "save"
    const QIcon icon = IconOf(GetParam().drawing("save"), TextColours(normal, disabled));
    // Rendered sides, and sides scaled from the next larger render or from the largest.
    const struct {
        int side;
        int tolerance;
    } cases[] = {{16, 0}, {24, 0}, {32, 0}, {48, 0}, {20, 12}, {64, 12}};
    for (const auto& [side, tolerance] : cases) {
        SCOPED_TRACE(side);
        const QImage shown = icon.pixmap(side, QIcon::Normal).toImage();
        EXPECT_EQ(shown.size(), QSize(side, side));
        EXPECT_TRUE(Shows(shown, normal, tolerance));
        EXPECT_TRUE(Shows(shown, accent, tolerance));
        // A hovered button shows the same picture.
        EXPECT_EQ(icon.pixmap(side, QIcon::Active).toImage(), shown);

        const QImage greyed = icon.pixmap(side, QIcon::Disabled).toImage();
        EXPECT_EQ(greyed.size(), QSize(side, side));
        EXPECT_FALSE(Shows(greyed, normal, 60));
        EXPECT_GT(MostOpaque(greyed), 0);
        EXPECT_LE(MostOpaque(greyed), 110);
    }
}

// The names of the files of `folder` that end in `extension`, without it.
QStringList NamesIn(const QString& folder, const QString& extension) {
    QStringList names = QDir(folder).entryList({QStringLiteral("*") + extension});
    for (QString& name : names) {
        name.chop(extension.size());
    }
    return names;
}

// Every icon the editor has, by the renders each source can draw.
QStringList IconNames() {
    return NamesIn(QStringLiteral(":/icons/png/%1").arg(PngIconSides.front()),
                   QStringLiteral(".png"));
}

// How far apart two pictures of one size are, from 0 (the same) to 1 (no stroke in common): of
// the pixels that either covers for the most part, the share whose ink differs by half a pixel
// or more, main strokes and accents alike. A small icon and a large one are judged alike.
double ShapeDistance(const QImage& first, const QImage& second) {
    const QImage a = first.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = second.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int inked = 0;
    int different = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const int p = qAlpha(a.pixel(x, y));
            const int q = qAlpha(b.pixel(x, y));
            inked += std::max(p, q) >= 128 ? 1 : 0;
            different += std::abs(p - q) >= 128 ? 1 : 0;
        }
    }
    return inked == 0 ? 0.0 : double(different) / inked;
}

// At the 16 px of menus and buttons, each icon is told from every other by its shape, not by a
// small mark or the colour of an accent alone. Only the two states of one button may differ by
// no more than what the state changes.
TEST_P(IconSources, EachIconHasAShapeOfItsOwnAt16Px) {
    constexpr int side = 16;
    constexpr double fewestDifferent = 0.34;
    const QStringList oneButton[] = {{"eye", "eye-off"}}; // the password shown and hidden
    const QStringList names = IconNames();
    ASSERT_GT(names.size(), 1);
    std::vector<QImage> pictures;
    for (const QString& name : names) {
        const IconDrawingPtr drawing = GetParam().drawing(name);
        ASSERT_NE(drawing, nullptr) << qPrintable(name);
        pictures.push_back(drawing->Draw(side, Qt::black));
    }
    for (int i = 0; i < names.size(); ++i) {
        for (int j = i + 1; j < names.size(); ++j) {
            const auto isPair = [&](const QStringList& pair) {
                return pair.contains(names[i]) && pair.contains(names[j]);
            };
            if (std::any_of(std::begin(oneButton), std::end(oneButton), isPair)) {
                continue;
            }
            EXPECT_GE(ShapeDistance(pictures[std::size_t(i)], pictures[std::size_t(j)]),
                      fewestDifferent)
                << qPrintable(names[i]) << " and " << qPrintable(names[j]);
        }
    }
}

// The accents keep their colours on every theme, so each must stand out on a light window and
// on a dark one: a contrast of 3 or more, what the accessibility guidelines ask of the parts
// of a picture. An accent pixel is one that the colour of the main strokes does not touch.
TEST_P(IconSources, AccentsStandOutOnLightAndDarkWindows) {
    constexpr int side = 48;
    const QColor windows[] = {QColor(0xef, 0xef, 0xef), QColor(0x35, 0x35, 0x35)};
    int accentPixels = 0;
    for (const QString& name : IconNames()) {
        SCOPED_TRACE(name.toStdString());
        const IconDrawingPtr drawing = GetParam().drawing(name);
        ASSERT_NE(drawing, nullptr);
        const QImage onBlack = drawing->Draw(side, Qt::black);
        const QImage onWhite = drawing->Draw(side, Qt::white);
        double weakest = 21;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const QColor pixel = onBlack.pixelColor(x, y);
                if (pixel.alpha() < 255 || pixel != onWhite.pixelColor(x, y)) {
                    continue;
                }
                ++accentPixels;
                for (const QColor& window : windows) {
                    weakest = std::min(weakest, ContrastRatio(pixel, window));
                }
            }
        }
        EXPECT_GE(weakest, 3.0);
    }
    EXPECT_GT(accentPixels, 0);
}

TEST(AppIcons, DrawsEachSideAndModeOnce) {
    const QIcon icon = AppIcon("undo", QPalette());
    const int before = AppIconRenderCount();
    (void)icon.pixmap(24, QIcon::Normal);
    (void)icon.pixmap(24, QIcon::Normal);
    (void)icon.pixmap(24, QIcon::Active); // derived from the normal picture
    EXPECT_EQ(AppIconRenderCount(), before + 1);
    (void)icon.pixmap(24, QIcon::Disabled);
    (void)icon.pixmap(16, QIcon::Normal);
    EXPECT_EQ(AppIconRenderCount(), before + 3);
}

#ifndef _WIN32 // The SVG drawings and the program that renders them exist only here.

QStringList DrawingNames() {
    return NamesIn(QStringLiteral(":/icons"), QStringLiteral(".svg"));
}

int LargestDifference(const QImage& first, const QImage& second) {
    const QImage a = first.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = second.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest =
                std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

// A Windows user sees the icons a Linux user sees, on a dark theme as on a light one.
TEST(PngIcons, AgreeWithTheDrawingsInAnyTextColour) {
    ASSERT_FALSE(DrawingNames().isEmpty());
    for (const QString& name : DrawingNames()) {
        SCOPED_TRACE(name.toStdString());
        const IconDrawingPtr svg = SvgIconDrawing(name);
        const IconDrawingPtr png = PngIconDrawing(name);
        ASSERT_NE(png, nullptr);
        for (const QColor& text :
             {QColor(0x1e, 0x1e, 0x1e), QColor(0xf0, 0xf0, 0xf0), QColor(0xd0, 0x30, 0x40)}) {
            for (const int side : PngIconSides) {
                SCOPED_TRACE(side);
                const QImage drawn = svg->Draw(side, text);
                const QImage rendered = png->Draw(side, text);
                ASSERT_EQ(rendered.size(), drawn.size());
                EXPECT_LE(LargestDifference(rendered, drawn), 2) << qPrintable(text.name());
            }
        }
    }
}

struct ToolRun {
    int exitCode;
    QString output;
};

ToolRun RenderIcons(const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(MDRV_RENDER_ICONS_EXE), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        return {-1, QStringLiteral("did not finish")};
    }
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

TEST(RenderIcons, CommittedRendersMatchTheDrawings) {
    const ToolRun run = RenderIcons({QStringLiteral("--check"), QStringLiteral(MDRV_SOURCE_ROOT)});
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.output);
}

void Copy(const QString& from, const QString& to) {
    QDir().mkpath(QFileInfo(to).path());
    ASSERT_TRUE(QFile::copy(from, to)) << qPrintable(from);
}

void Replace(const QString& path, const QByteArray& text, const QByteArray& by) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray content = file.readAll();
    ASSERT_TRUE(content.contains(text));
    content.replace(text, by);
    ASSERT_TRUE(file.resize(0));
    ASSERT_EQ(file.write(content), content.size());
}

// A source tree of two drawings and the program icon, rendered; each case then changes it.
TEST(RenderIcons, CheckNamesWhatNoLongerMatchesItsDrawing) {
    const QString source = QStringLiteral(MDRV_SOURCE_ROOT);
    const struct {
        const char* fault;
        void (*change)(const QString& root);
        const char* named;
    } cases[] = {
        {"accent colour changed",
         [](const QString& root) {
             Replace(root + "/src/app/icons/save.svg", "#3089ce", "#3089cf");
         },
         "out of date: src/app/icons/png/36/save.png"},
        {"render missing",
         [](const QString& root) { QFile::remove(root + "/src/app/icons/png/24/undo.png"); },
         "out of date: src/app/icons/png/24/undo.png"},
        {"drawing removed",
         [](const QString& root) { QFile::remove(root + "/src/app/icons/undo.svg"); },
         "no longer drawn: src/app/icons/png/48/undo.png"},
        {"new drawing",
         [](const QString& root) {
             Copy(root + "/src/app/icons/undo.svg", root + "/src/app/icons/redo.svg");
         },
         "out of date: src/app/icons/png/icons_png.qrc"},
        {"program icon changed",
         [](const QString& root) {
             Replace(root + "/packaging/mdrv-editor.svg", "#43a047", "#43a048");
         },
         "out of date: packaging/windows/mdrv-editor.ico"},
        {"program icon cut short",
         [](const QString& root) {
             QFile ico(root + "/packaging/windows/mdrv-editor.ico");
             ASSERT_TRUE(ico.open(QIODevice::ReadWrite));
             ASSERT_TRUE(ico.resize(ico.size() - 100));
         },
         "out of date: packaging/windows/mdrv-editor.ico"},
    };
    for (const auto& [fault, change, named] : cases) {
        SCOPED_TRACE(fault);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        for (const char* file :
             {"src/app/icons/save.svg", "src/app/icons/undo.svg", "packaging/mdrv-editor.svg"}) {
            Copy(source + "/" + file, root.filePath(file));
        }
        ASSERT_EQ(RenderIcons({root.path()}).exitCode, 0);
        ASSERT_EQ(RenderIcons({QStringLiteral("--check"), root.path()}).exitCode, 0);

        change(root.path());
        const ToolRun run = RenderIcons({QStringLiteral("--check"), root.path()});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.output.contains(QString::fromUtf8(named))) << qPrintable(run.output);

        // Rendering again brings the tree back in step with its drawings.
        ASSERT_EQ(RenderIcons({root.path()}).exitCode, 0);
        EXPECT_EQ(RenderIcons({QStringLiteral("--check"), root.path()}).exitCode, 0);
    }
}

#endif

} // namespace
} // namespace mdrv::test
