#include "app/AppIcons.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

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
    const QByteArray svg = file.readAll();
    const QByteArray normal = Coloured(svg, palette.color(QPalette::Active, QPalette::WindowText));
    const QByteArray disabled =
        Coloured(svg, palette.color(QPalette::Disabled, QPalette::WindowText));
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) {
        icon.addPixmap(RenderSvg(normal, size), QIcon::Normal);
        QPixmap grey = RenderSvg(disabled, size);
        {
            // Accent strokes keep their colour; fading the whole drawing marks it disabled.
            QPainter painter(&grey);
            painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            painter.fillRect(grey.rect(), QColor(0, 0, 0, 110));
        }
        icon.addPixmap(grey, QIcon::Disabled);
    }
    return icon;
}

} // namespace mdrv
