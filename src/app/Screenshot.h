#pragma once
// A window's picture for `mdrv-editor --screenshot`: rendered once, as it first comes up on
// screen, and written as a PNG file.

#include <filesystem>

class QPixmap;
class QWidget;

namespace mdrv {

// `widget` with the layouts pending in it done, rendered once.
QPixmap RenderLaidOut(QWidget& widget);

// False when the picture could not be encoded or the file not written.
bool SavePng(const QPixmap& picture, const std::filesystem::path& path);

} // namespace mdrv
