#pragma once
// The editor's icons: SVG drawings in the resources, rendered in the palette's text colour
// so that they stay sharp at any scale and readable on light and dark themes.

#include <QIcon>
#include <QPalette>
#include <QString>

namespace mdrv {

// `name` is the file name without ".svg" under ":/icons"; an unknown name gives a null icon.
QIcon AppIcon(const QString& name, const QPalette& palette);

// How many pictures the icons have rendered since the program started. Rendering is the
// costly part of an icon, so start-up renders only what its first frame shows.
int AppIconRenderCount();

} // namespace mdrv
