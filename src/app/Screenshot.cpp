#include "app/Screenshot.h"

#include "model/FileIO.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QPixmap>
#include <QWidget>

#include <exception>
#include <string_view>

namespace mdrv {

QPixmap RenderLaidOut(QWidget& widget) {
    // Each round delivers the layout requests the previous one posted: a page in a scroll area
    // in a tab takes two. Window system events stay queued, so nothing is exposed and painted
    // on the way: the picture is the window's one paint, as at a start on screen.
    constexpr int LayoutRounds = 4;
    for (int round = 0; round < LayoutRounds; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    return widget.grab();
}

// Written through the path itself: a Qt file name could not carry every byte of it.
bool SavePng(const QPixmap& picture, const std::filesystem::path& path) {
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG")) {
        return false;
    }
    try {
        WriteFileAtomically(path, std::string_view(png.constData(), std::size_t(png.size())));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

} // namespace mdrv
