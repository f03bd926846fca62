#include "app/AppIcons.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

#include <algorithm>

// The resources live in a static library, whose initialiser the linker would drop.
static void InitIconResources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    (void)done;
}

namespace mdrv {
namespace {

int renderCount = 0;

QPixmap RenderSvg(const QByteArray& svg, int size) {
    ++renderCount;
    QSvgRenderer renderer(svg);
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}

QByteArray Coloured(QByteArray svg, const QColor& colour) {
    return svg.replace("currentColor", colour.name().toLatin1());
}

// Renders a drawing the first time a picture of it is asked for, at the size asked for, and
// keeps it: a window builds dozens of icons but its first frame shows only a few of them.
class SvgIconEngine final : public QIconEngine {
public:
    SvgIconEngine(const QByteArray& svg, const QPalette& palette)
        : normal_(Coloured(svg, palette.color(QPalette::Active, QPalette::WindowText))),
          disabled_(Coloured(svg, palette.color(QPalette::Disabled, QPalette::WindowText))) {}

    QIconEngine* clone() const override { return new SvgIconEngine(*this); }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        const int side = actualSize(size, mode, state).width();
        if (side <= 0) {
            return {};
        }
        QPixmap picture = Rendered(side, mode == QIcon::Disabled);
        if (mode == QIcon::Active || mode == QIcon::Selected) {
            // The drawing has no picture of its own for these; the style derives one, as it
            // does for any icon.
            QStyleOption option;
            option.palette = QApplication::palette();
            picture = QApplication::style()->generatedIconPixmap(mode, picture, &option);
        }
        return picture;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const QPaintDevice* device = painter->device();
        const qreal ratio =
            device != nullptr ? device->devicePixelRatio() : qApp->devicePixelRatio();
        painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
    }

private:
    QPixmap Rendered(int side, bool disabled) {
        const int key = disabled ? -side : side;
        auto found = rendered_.constFind(key);
        if (found != rendered_.cend()) {
            return *found;
        }
        QPixmap picture = RenderSvg(disabled ? disabled_ : normal_, side);
        if (disabled) {
            // Accent strokes keep their colour; fading the whole drawing marks it disabled.
            QPainter painter(&picture);
            painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            painter.fillRect(picture.rect(), QColor(0, 0, 0, 110));
        }
        rendered_.insert(key, picture);
        return picture;
    }

    QByteArray normal_;
    QByteArray disabled_;
    QHash<int, QPixmap> rendered_; // by side, negative for the disabled picture
};

} // namespace

int AppIconRenderCount() {
    return renderCount;
}

QIcon AppIcon(const QString& name, const QPalette& palette) {
    InitIconResources();
    QFile file(QStringLiteral(":/icons/%1.svg").arg(name));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QIcon(new SvgIconEngine(file.readAll(), palette));
}

} // namespace mdrv
