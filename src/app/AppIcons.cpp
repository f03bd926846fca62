#include "app/AppIcons.h"

#include "app/AppIconDrawing.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <utility>

namespace mdrv {
namespace {

int renderCount = 0;

// Draws an icon the first time a picture of it is asked for, at the size asked for, and
// keeps it: a window builds dozens of icons but its first frame shows only a few of them.
class DrawnIconEngine final : public QIconEngine {
public:
    DrawnIconEngine(IconDrawingPtr drawing, const QPalette& palette)
        : drawing_(std::move(drawing)),
          normal_(palette.color(QPalette::Active, QPalette::WindowText)),
          disabled_(palette.color(QPalette::Disabled, QPalette::WindowText)) {}

    QIconEngine* clone() const override { return new DrawnIconEngine(*this); }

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
        ++renderCount;
        QImage picture = drawing_->Draw(side, disabled ? disabled_ : normal_);
        if (disabled) {
            // Accent strokes keep their colour; fading the whole drawing marks it disabled.
            QPainter painter(&picture);
            painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            painter.fillRect(picture.rect(), QColor(0, 0, 0, 110));
        }
        return *rendered_.insert(key, QPixmap::fromImage(std::move(picture)));
    }

    IconDrawingPtr drawing_;
    QColor normal_;
    QColor disabled_;
    QHash<int, QPixmap> rendered_; // by side, negative for the disabled picture
};

} // namespace

QIcon IconOf(IconDrawingPtr drawing, const QPalette& palette) {
    if (drawing == nullptr) {
        return {};
    }
    return QIcon(new DrawnIconEngine(std::move(drawing), palette));
}

int AppIconRenderCount() {
    return renderCount;
}

QIcon AppIcon(const QString& name, const QPalette& palette) {
#ifdef MDRV_PNG_ICONS
    return IconOf(PngIconDrawing(name), palette);
#else
    return IconOf(SvgIconDrawing(name), palette);
#endif
}

} // namespace mdrv
