// The icons drawn from their SVG sources, in whatever colour the palette asks for.

#include "app/AppIconDrawing.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <utility>

// The resources live in a static library, whose initialiser the linker would drop.
static void InitSvgIconResources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    (void)done;
}

namespace mdrv {
namespace {

class SvgDrawing final : public IconDrawing {
public:
    explicit SvgDrawing(QByteArray svg) : svg_(std::move(svg)) {}

    QImage Draw(int side, const QColor& text) const override {
        QByteArray coloured = svg_;
        QSvgRenderer renderer(coloured.replace("currentColor", text.name().toLatin1()));
        QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        renderer.render(&painter);
        return picture;
    }

private:
    QByteArray svg_;
};

} // namespace

IconDrawingPtr SvgIconDrawingFrom(QByteArray svg) {
    return std::make_shared<SvgDrawing>(std::move(svg));
}

IconDrawingPtr SvgIconDrawing(const QString& name) {
    InitSvgIconResources();
    QFile file(QStringLiteral(":/icons/%1.svg").arg(name));
    if (!file.open(QIODevice::ReadOnly)) {
        return nullptr;
    }
    return SvgIconDrawingFrom(file.readAll());
}

} // namespace mdrv
