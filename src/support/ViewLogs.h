#pragma once
// A read-only log in which each line is coloured and counted by a tag its producer puts at the
// start (or, with UseSuffix, at the end) of the line; the tag itself is not shown. Long lines
// wrap, at a space where they have one, so the view never scrolls sideways.

#include <QColor>
#include <QString>
#include <QTextCharFormat>
#include <QTextEdit>

namespace mdrv {

// The contrast ratio of two colours as the accessibility guidelines (WCAG 2) define it, from
// 1 (the same luminance) to 21 (black on white); text reads well from 4.5 on.
double ContrastRatio(const QColor& first, const QColor& second);
// `colour` itself where it reads on `base` (a contrast ratio of 4.5 or more); otherwise the same
// hue made lighter on a dark base, or darker on a light one, just as far as it takes.
QColor ReadableColor(const QColor& colour, const QColor& base);

class TViewLogs : public QTextEdit {
    Q_OBJECT
public:
    explicit TViewLogs(QWidget* parent = nullptr);

    // Tags are compared case-sensitively. An empty tag matches every line at the start, but
    // never at the end.
    QString PrefixError = QStringLiteral("_Err_");
    QString PrefixOk = QStringLiteral("_Ok_");
    QString PrefixWarning = QStringLiteral("_Warn_");
    // The colours of the kinds. A line is drawn in ReadableColor of its kind's colour on the
    // view's base colour, and drawn anew when the palette or the style changes, so the log reads
    // on dark palettes too.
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

protected:
    void changeEvent(QEvent* event) override;

private:
    // Kept as each block's user state, so that a palette change can colour the lines anew.
    enum class LineKind { Plain, Ok, Error, Warning };

    bool MatchTag(const QString& line, const QString& tag, QString& shown) const;
    LineKind Classify(const QString& line, QString& shown) const;
    int* CountOf(LineKind kind);
    // Plain lines carry no colour of their own: they take the palette's text colour.
    QTextCharFormat FormatOf(LineKind kind) const;
    void AppendBlock(const QString& text, LineKind kind);
    void Recolour();

    int okCount_ = 0;
    int errorCount_ = 0;
    int warningCount_ = 0;
    // An empty first line leaves the document empty, so the document alone cannot tell
    // whether the next line needs a block of its own.
    bool hasLines_ = false;
};

} // namespace mdrv
