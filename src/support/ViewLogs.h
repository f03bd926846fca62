#pragma once
// A read-only log in which each line is coloured and counted by a tag its producer puts at the
// start (or, with UseSuffix, at the end) of the line; the tag itself is not shown.

#include <QColor>
#include <QString>
#include <QTextEdit>

namespace mdrv {

class TViewLogs : public QTextEdit {
    Q_OBJECT
public:
    explicit TViewLogs(QWidget* parent = nullptr);

    // Tags are compared case-sensitively. An empty tag matches every line at the start, but
    // never at the end.
    QString PrefixError = QStringLiteral("_Err_");
    QString PrefixOk = QStringLiteral("_Ok_");
    QString PrefixWarning = QStringLiteral("_Warn_");
    QColor ColorOk = QColor(0, 128, 0);
    QColor ColorError = QColor(255, 0, 0);
    QColor ColorWarning = QColor(0, 0, 255);
    bool UseSuffix = false;

    int OkCount() const { return okCount_; }
    int ErrorCount() const { return errorCount_; }
    int WarningCount() const { return warningCount_; }

    // Appends `line` as the new last line and moves the caret there, without taking the focus.
    void AddLine(const QString& line);
    // Clears the text and the three counts.
    void Clear();

private:
    struct Kind {
        QColor color; // invalid: the palette's text colour
        int* count = nullptr;
    };

    bool MatchTag(const QString& line, const QString& tag, QString& shown) const;
    Kind Classify(const QString& line, QString& shown);
    void AppendBlock(const QString& text, const QColor& color);

    int okCount_ = 0;
    int errorCount_ = 0;
    int warningCount_ = 0;
    // An empty first line leaves the document empty, so the document alone cannot tell
    // whether the next line needs a block of its own.
    bool hasLines_ = false;
};

} // namespace mdrv
