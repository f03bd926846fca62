#pragma once
// Where the icons' pictures come from. Two sources draw the same icons: the SVG drawings
// (where Qt Svg exists) and PNG renders of them (Windows). AppIcon takes the one the build
// chose; the tests take both to see that they agree.

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QString>

#include <array>
#include <memory>

namespace mdrv {

// One icon. Its main strokes take the colour it is drawn in; its accent strokes keep theirs.
class IconDrawing {
public:
    virtual ~IconDrawing() = default;
    // A square picture of `side` device pixels.
    virtual QImage Draw(int side, const QColor& text) const = 0;
};

using IconDrawingPtr = std::shared_ptr<const IconDrawing>;

// `name` as in AppIcon; an unknown name gives null.
IconDrawingPtr SvgIconDrawing(const QString& name);
IconDrawingPtr PngIconDrawing(const QString& name);

// A drawing of SVG text whose main strokes are drawn in "currentColor".
IconDrawingPtr SvgIconDrawingFrom(QByteArray svg);

// The sides, in device pixels, at which the PNG renders exist: the 16 px of menus, buttons
// and the navigator and the 24 px of the toolbars, at 1, 1.5 and 2 device pixels a pixel.
// Other sides are scaled down from the next larger render.
constexpr std::array<int, 5> PngIconSides{16, 24, 32, 36, 48};

// The form a PNG render keeps a drawing in, so that it still takes any text colour: a picture
// twice as wide as high, the drawing with black main strokes on the left, and on the right
// how much of each pixel the main strokes make, as the alpha of black.
QImage IconLayers(const IconDrawing& drawing, int side);
// The drawing of such layers, its main strokes in `text`.
QImage TintedLayers(const QImage& layers, const QColor& text);

// The icon of a drawing, in the palette's text colours; a null drawing gives a null icon.
QIcon IconOf(IconDrawingPtr drawing, const QPalette& palette);

} // namespace mdrv
