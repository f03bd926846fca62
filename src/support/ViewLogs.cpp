#include "support/ViewLogs.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace mdrv {

TViewLogs::TViewLogs(QWidget* parent) : QTextEdit(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setReadOnly(true);
    // Nobody undoes a log; an undo stack would only grow with every line.
    document()->setUndoRedoEnabled(false);
}

void TViewLogs::AddLine(const QString& line) {
    QString shown;
    const Kind kind = Classify(line, shown);
    AppendBlock(shown, kind.color);
    if (kind.count != nullptr) {
        ++*kind.count;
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

TViewLogs::Kind TViewLogs::Classify(const QString& line, QString& shown) {
    if (MatchTag(line, PrefixError, shown)) {
        return {ColorError, &errorCount_};
    }
    if (MatchTag(line, PrefixOk, shown)) {
        return {ColorOk, &okCount_};
    }
    if (MatchTag(line, PrefixWarning, shown)) {
        return {ColorWarning, &warningCount_};
    }
    shown = line;
    return {};
}

void TViewLogs::AppendBlock(const QString& text, const QColor& color) {
    QTextCharFormat format;
    if (color.isValid()) {
        format.setForeground(color);
    }
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (hasLines_ || !document()->isEmpty()) {
        cursor.insertBlock(QTextBlockFormat(), format);
    } else {
        cursor.setBlockCharFormat(format);
    }
    cursor.insertText(text, format);
    hasLines_ = true;
    moveCursor(QTextCursor::End);
}

} // namespace mdrv
