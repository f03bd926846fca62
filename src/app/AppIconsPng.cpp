// The icons drawn from their PNG renders (where there is no SVG renderer): the render of the
// next larger side is tinted in the text colour and scaled down smoothly.

#include "app/AppIconDrawing.h"

#include <QFile>

#include <algorithm>
#include <utility>

// The resources live in a static library, whose initialiser the linker would drop.
static void InitPngIconResources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(icons_png);
        return true;
    }();
    (void)done;
}

namespace mdrv {
namespace {

QString RenderPath(const QString& name, int side) {
    return QStringLiteral(":/icons/png/%1/%2.png").arg(side).arg(name);
}

// The smallest render that is not smaller than `side`, or the largest there is.
int RenderSide(int side) {
    const auto* found = std::find_if(PngIconSides.begin(), PngIconSides.end(),
                                     [side](int rendered) { return rendered >= side; });
    return found != PngIconSides.end() ? *found : PngIconSides.back();
}

class PngDrawing final : public IconDrawing {
public:
    explicit PngDrawing(QString name) : name_(std::move(name)) {}

    QImage Draw(int side, const QColor& text) const override {
        const int rendered = RenderSide(side);
        const QImage layers(RenderPath(name_, rendered));
        QImage picture = TintedLayers(layers, text);
        if (picture.isNull()) {
            // The render is missing or damaged: an empty picture rather than a wrong one.
            picture = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
            picture.fill(Qt::transparent);
            return picture;
        }
        if (rendered == side) {
            return picture;
        }
        return picture.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

private:
    QString name_;
};

// How much of the colour a weight of 0..255 adds to one premultiplied channel.
int Tinted(int base, int weight, int colour, int alpha) {
    return std::min(alpha, base + (weight * colour + 127) / 255);
}

} // namespace

IconDrawingPtr PngIconDrawing(const QString& name) {
    InitPngIconResources();
    if (!QFile::exists(RenderPath(name, PngIconSides.front()))) {
        return nullptr;
    }
    return std::make_shared<PngDrawing>(name);
}

QImage IconLayers(const IconDrawing& drawing, int side) {
    // Compositing is linear in the colour of the main strokes, so the difference between a
    // white and a black drawing is how much of each pixel they make.
    const QImage black =
        drawing.Draw(side, Qt::black).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage white =
        drawing.Draw(side, Qt::white).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage layers(2 * side, side, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < side; ++y) {
        const auto* dark = reinterpret_cast<const QRgb*>(black.constScanLine(y));
        const auto* light = reinterpret_cast<const QRgb*>(white.constScanLine(y));
        auto* row = reinterpret_cast<QRgb*>(layers.scanLine(y));
        for (int x = 0; x < side; ++x) {
            const int sum = qRed(light[x]) - qRed(dark[x]) + qGreen(light[x]) - qGreen(dark[x]) +
                            qBlue(light[x]) - qBlue(dark[x]);
            row[x] = dark[x];
            row[side + x] = qRgba(0, 0, 0, std::clamp((sum + 1) / 3, 0, 255));
        }
    }
    return layers;
}

QImage TintedLayers(const QImage& layers, const QColor& text) {
    const int side = layers.height();
    if (side <= 0 || layers.width() != 2 * side) {
        return {};
    }
    const QImage both = layers.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRgb colour = text.rgb();
    QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < side; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(both.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < side; ++x) {
            const QRgb base = row[x];
            const int weight = qAlpha(row[side + x]);
            const int alpha = qAlpha(base);
            out[x] = qRgba(Tinted(qRed(base), weight, qRed(colour), alpha),
                           Tinted(qGreen(base), weight, qGreen(colour), alpha),
                           Tinted(qBlue(base), weight, qBlue(colour), alpha), alpha);
        }
    }
    return picture;
}

} // namespace mdrv
