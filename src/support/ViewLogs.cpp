#include "support/ViewLogs.h"

#include <QEvent>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace mdrv {
namespace {

// The relative luminance of a colour on an sRGB screen, 0 for black to 1 for white.
double Luminance(const QColor& colour) {
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}

} // namespace

double ContrastRatio(const QColor& first, const QColor& second) {
    const double a = Luminance(first);
    const double b = Luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor ReadableColor(const QColor& colour, const QColor& base) {
    constexpr double readable = 4.5;
    if (ContrastRatio(colour, base) >= readable) {
        return colour;
    }
    // On any base one of white and black reaches a ratio above 4.5, so the search ends at a
    // readable colour. Along the chosen direction the ratio only grows once the colour has
    // passed the base's luminance, so halving the interval finds the nearest readable one.
    const bool lighten =
        ContrastRatio(QColor(Qt::white), base) >= ContrastRatio(QColor(Qt::black), base);
    const QColor hsl = colour.toHsl();
    const auto withLightness = [&hsl](double lightness) {
        const QColor shade = QColor::fromHslF(std::max(hsl.hslHueF(), 0.0f), hsl.hslSaturationF(),
                                              static_cast<float>(lightness), hsl.alphaF());
        // As drawn: eight bits a channel.
        return QColor::fromRgba(shade.rgba());
    };
    double unreadable = hsl.lightnessF();
    double readableAt = lighten ? 1.0 : 0.0;
    for (int step = 0; step < 16; ++step) {
        const double middle = (unreadable + readableAt) / 2;
        (ContrastRatio(withLightness(middle), base) >= readable ? readableAt : unreadable) = middle;
    }
    return withLightness(readableAt);
}

TViewLogs::TViewLogs(QWidget* parent) : QTextEdit(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // A run of hex bytes has no space to break at, and would otherwise stick out sideways.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setReadOnly(true);
    // Nobody undoes a log; an undo stack would only grow with every line.
    document()->setUndoRedoEnabled(false);
}

void TViewLogs::AddLine(const QString& line) {
    QString shown;
    const LineKind kind = Classify(line, shown);
    AppendBlock(shown, kind);
    if (int* count = CountOf(kind); count != nullptr) {
        ++*count;
    }
}

void TViewLogs::Clear() {
    clear();
    okCount_ = 0;
    errorCount_ = 0;
    warningCount_ = 0;
    hasLines_ = false;
}

bool TViewLogs::MatchTag(const QString& line, const QString& tag, QString& shown) const {
    if (UseSuffix) {
        if (tag.isEmpty() || !line.endsWith(tag, Qt::CaseSensitive)) {
            return false;
        }
        shown = line.chopped(tag.size());
        return true;
    }
    // Spelled out because QString::startsWith("") is false for a null line.
    if (!tag.isEmpty() && !line.startsWith(tag, Qt::CaseSensitive)) {
        return false;
    }
    shown = line.mid(tag.size());
    return true;
}

TViewLogs::LineKind TViewLogs::Classify(const QString& line, QString& shown) const {
    if (MatchTag(line, PrefixError, shown)) {
        return LineKind::Error;
    }
    if (MatchTag(line, PrefixOk, shown)) {
        return LineKind::Ok;
    }
    if (MatchTag(line, PrefixWarning, shown)) {
        return LineKind::Warning;
    }
    shown = line;
    return LineKind::Plain;
}

int* TViewLogs::CountOf(LineKind kind) {
    switch (kind) {
    case LineKind::Ok:
        return &okCount_;
    case LineKind::Error:
        return &errorCount_;
    case LineKind::Warning:
        return &warningCount_;
    case LineKind::Plain:
        break;
    }
    return nullptr;
}

QTextCharFormat TViewLogs::FormatOf(LineKind kind) const {
    QColor colour;
    switch (kind) {
    case LineKind::Ok:
        colour = ColorOk;
        break;
    case LineKind::Error:
        colour = ColorError;
        break;
    case LineKind::Warning:
        colour = ColorWarning;
        break;
    case LineKind::Plain:
        return {};
    }
    QTextCharFormat format;
    format.setForeground(ReadableColor(colour, palette().color(QPalette::Base)));
    return format;
}

void TViewLogs::AppendBlock(const QString& text, LineKind kind) {
    const QTextCharFormat format = FormatOf(kind);
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (hasLines_ || !document()->isEmpty()) {
        cursor.insertBlock(QTextBlockFormat(), format);
    } else {
        cursor.setBlockCharFormat(format);
    }
    cursor.insertText(text, format);
    cursor.block().setUserState(static_cast<int>(kind));
    hasLines_ = true;
    moveCursor(QTextCursor::End);
}

void TViewLogs::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        Recolour();
    }
}

void TViewLogs::Recolour() {
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const int state = block.userState();
        if (state <= static_cast<int>(LineKind::Plain)) {
            continue;
        }
        const QTextCharFormat format = FormatOf(static_cast<LineKind>(state));
        QTextCursor cursor(block);
        // The block's own format colours it while it is empty.
        cursor.setBlockCharFormat(format);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.setCharFormat(format);
    }
}

} // namespace mdrv
