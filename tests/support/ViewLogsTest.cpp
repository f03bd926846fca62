// The log view: which tag a line carries, what is shown of it, in which colour, and the counts.
// The views stay hidden unless a test needs a window, so adding lines must not need one.

#include "support/ViewLogs.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace mdrv::test {
namespace {

enum class Kind { Plain, Ok, Error, Warning };

struct Shown {
    QString text;
    QTextCharFormat format;
};

// The text of every block and the format its last character (or an empty block) is drawn in.
std::vector<Shown> Blocks(const TViewLogs& view) {
    std::vector<Shown> blocks;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        QTextCursor cursor(block);
        // QTextCursor::charFormat gives the format of the character just before the cursor, so
        // moving to the end of the block reads the last character's format; in an empty block it
        // reads the block's own character format.
        cursor.movePosition(QTextCursor::EndOfBlock);
        blocks.push_back({block.text(), cursor.charFormat()});
    }
    return blocks;
}

// Checks that `format` is the colour of `kind` in `view`, as it reads on the view's base colour;
// plain lines carry no colour of their own, so they are drawn in the palette's text colour.
void ExpectColour(const TViewLogs& view, const QTextCharFormat& format, Kind kind) {
    // The expected colours depend on the base colour, because ReadableColor adjusts each
    // configured colour against it.
    const QColor base = view.palette().color(QPalette::Base);
    switch (kind) {
    case Kind::Plain:
        // A plain line must carry no foreground property at all, not just one equal to the text
        // colour; the failure message shows whatever colour was set.
        EXPECT_FALSE(format.hasProperty(QTextFormat::ForegroundBrush))
            << format.foreground().color().name().toStdString();
        return;
    case Kind::Ok:
        // The expectation goes through ReadableColor rather than ColorOk itself, so a configured
        // colour that was adjusted for the base still matches.
        EXPECT_EQ(format.foreground().color(), ReadableColor(view.ColorOk, base));
        return;
    case Kind::Error:
        EXPECT_EQ(format.foreground().color(), ReadableColor(view.ColorError, base));
        return;
    case Kind::Warning:
        EXPECT_EQ(format.foreground().color(), ReadableColor(view.ColorWarning, base));
        return;
    }
}

// Each check runs on a fresh view after one line, so exactly the counter of the line's kind is 1
// and a plain line leaves all three at 0.
void ExpectCounts(const TViewLogs& view, Kind kind) {
    EXPECT_EQ(view.OkCount(), kind == Kind::Ok ? 1 : 0);
    EXPECT_EQ(view.ErrorCount(), kind == Kind::Error ? 1 : 0);
    EXPECT_EQ(view.WarningCount(), kind == Kind::Warning ? 1 : 0);
}

// `line` is what AddLine receives and `shown` is the text expected once the tag is removed;
// `useSuffix` picks which end of the line is searched for a tag.
struct TagCase {
    bool useSuffix;
    const char* line;
    const char* shown;
    Kind kind;
};

// UseSuffix is set before AddLine because the mode is applied as the line is added; the
// single-block assertion also means a first line adds no empty block before it.
void CheckSingleLine(TViewLogs& view, const TagCase& c) {
    SCOPED_TRACE(testing::Message() << (c.useSuffix ? "suffix: " : "prefix: ") << c.line);
    view.UseSuffix = c.useSuffix;
    view.AddLine(QString::fromUtf8(c.line));
    const std::vector<Shown> blocks = Blocks(view);
    ASSERT_EQ(blocks.size(), 1U);
    EXPECT_EQ(blocks[0].text, QString::fromUtf8(c.shown));
    ExpectColour(view, blocks[0].format, c.kind);
    ExpectCounts(view, c.kind);
}

TEST(ViewLogs, DefaultTagsColourAndCountTheLine) {
    // For example, "_Ok_Saved_Err_" in prefix mode matches "_Ok_" at the start, strips it and
    // leaves "Saved_Err_" shown and counted as success, while in suffix mode "_Err_" at the end
    // wins and "_Ok_Saved" remains.
    const TagCase cases[] = {
        {false, "_Err_Port not found", "Port not found", Kind::Error},
        {false, "_Ok_Done", "Done", Kind::Ok},
        {false, "_Warn_Low signal", "Low signal", Kind::Warning},
        {false, "_Err_", "", Kind::Error},
        {true, "Done_Ok_", "Done", Kind::Ok},
        {true, "Port not found_Err_", "Port not found", Kind::Error},
        {true, "Low signal_Warn_", "Low signal", Kind::Warning},
        // Success tag first and error tag last: the mode decides which end counts.
        {false, "_Ok_Saved_Err_", "Saved_Err_", Kind::Ok},
        {true, "_Ok_Saved_Err_", "_Ok_Saved", Kind::Error},
        // A tag at the other end, in another case or inside the line is no tag.
        {true, "_Err_Port not found", "_Err_Port not found", Kind::Plain},
        {false, "Done_Ok_", "Done_Ok_", Kind::Plain},
        {false, "_err_Port not found", "_err_Port not found", Kind::Plain},
        {true, "Done_OK_", "Done_OK_", Kind::Plain},
        {false, "Port _Err_ not found", "Port _Err_ not found", Kind::Plain},
        {false, "Ready", "Ready", Kind::Plain},
        {false, "", "", Kind::Plain},
    };
    for (const TagCase& c : cases) {
        // A new view per case keeps the counters at zero and the document at one block.
        TViewLogs view;
        CheckSingleLine(view, c);
    }
}

TEST(ViewLogs, EmptyTagMatchesEveryLineAtTheStartButNoneAtTheEnd) {
    struct Case {
        // A pointer to member lets each case clear a different tag string on its own view.
        QString TViewLogs::*emptied;
        TagCase line;
    };
    // With an empty error tag, "_Ok_Sent" matches the error tag first, so nothing is stripped and
    // the line counts as an error; in suffix mode an empty tag matches nothing, so "Ready" stays
    // plain.
    const Case cases[] = {
        {&TViewLogs::PrefixWarning, {false, "Ready", "Ready", Kind::Warning}},
        {&TViewLogs::PrefixWarning, {false, "", "", Kind::Warning}},
        // Error and success are tested before the empty warning tag.
        {&TViewLogs::PrefixWarning, {false, "_Err_Lost", "Lost", Kind::Error}},
        {&TViewLogs::PrefixWarning, {false, "_Ok_Sent", "Sent", Kind::Ok}},
        {&TViewLogs::PrefixError, {false, "_Ok_Sent", "_Ok_Sent", Kind::Error}},
        {&TViewLogs::PrefixOk, {false, "_Warn_Slow", "_Warn_Slow", Kind::Ok}},
        {&TViewLogs::PrefixWarning, {true, "Ready", "Ready", Kind::Plain}},
        {&TViewLogs::PrefixError, {true, "Sent_Ok_", "Sent", Kind::Ok}},
        {&TViewLogs::PrefixError, {true, "", "", Kind::Plain}},
    };
    for (const Case& c : cases) {
        // The pointer difference gives the case's index for the trace.
        SCOPED_TRACE(testing::Message() << "case " << &c - cases);
        TViewLogs view;
        (view.*c.emptied).clear();
        CheckSingleLine(view, c.line);
    }
}

TEST(ViewLogs, EachLineBecomesTheLastBlockInItsOwnColour) {
    TViewLogs view;
    // A custom warning colour checks that a changed colour also goes through ReadableColor.
    view.ColorWarning = QColor(200, 100, 0);
    // A plain line right after an error line checks that the error colour does not carry over to
    // the next block.
    const char* const lines[] = {
        "_Err_Port not found", "Plain after an error", "_Err_", "_Warn_Slow answer", "_Ok_Done",
        "Plain at the end"};
    for (const char* line : lines) {
        view.AddLine(QString::fromUtf8(line));
    }
    const std::vector<Shown> blocks = Blocks(view);
    const std::vector<std::pair<QString, Kind>> expected = {
        {"Port not found", Kind::Error},
        {"Plain after an error", Kind::Plain},
        {"", Kind::Error},
        {"Slow answer", Kind::Warning},
        {"Done", Kind::Ok},
        {"Plain at the end", Kind::Plain},
    };
    ASSERT_EQ(blocks.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(blocks[i].text, expected[i].first);
        ExpectColour(view, blocks[i].format, expected[i].second);
    }
    // characterCount includes the final paragraph separator, so the last cursor position is count
    // - 1.
    EXPECT_EQ(view.textCursor().position(), view.document()->characterCount() - 1);
}

// "_Ok_" shows as empty text, and its block must stay so that "next" becomes the second block,
// giving "\nnext".
TEST(ViewLogs, AnEmptyFirstLineKeepsItsBlock) {
    TViewLogs view;
    view.AddLine(QStringLiteral("_Ok_"));
    view.AddLine(QStringLiteral("next"));
    ASSERT_EQ(view.document()->blockCount(), 2);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("\nnext"));
}

TEST(ViewLogs, ClearEmptiesTheTextAndTheCounts) {
    TViewLogs view;
    for (const char* line : {"_Err_a", "_Err_b", "_Ok_c", "_Warn_d", "e"}) {
        view.AddLine(QString::fromUtf8(line));
    }
    EXPECT_EQ(view.ErrorCount(), 2);
    EXPECT_EQ(view.OkCount(), 1);
    EXPECT_EQ(view.WarningCount(), 1);

    // Clear must reset the counters as well as the document.
    view.Clear();
    EXPECT_TRUE(view.document()->isEmpty());
    EXPECT_EQ(view.ErrorCount(), 0);
    EXPECT_EQ(view.OkCount(), 0);
    EXPECT_EQ(view.WarningCount(), 0);

    // The next line is the first line again, not a line after an empty one.
    view.AddLine(QStringLiteral("_Ok_again"));
    // The text is "again", not "\nagain": after Clear no empty first block is left behind.
    EXPECT_EQ(view.toPlainText(), QStringLiteral("again"));
    EXPECT_EQ(view.OkCount(), 1);
}

TEST(ViewLogs, AddingLinesLeavesTheFocusWhereItWasAndScrollsToTheEnd) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit(&window);
    auto* view = new TViewLogs(&window);
    layout->addWidget(edit);
    layout->addWidget(view);
    window.resize(300, 200);
    window.show();
    // Focus only settles in an active window, so the test waits for activation before checking
    // focus.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), edit);

    // Two hundred lines overflow a 200-pixel view, so the scroll bar must move.
    for (int i = 0; i < 200; ++i) {
        view->AddLine(QStringLiteral("_Ok_line %1").arg(i));
    }
    EXPECT_EQ(QApplication::focusWidget(), edit);
    EXPECT_TRUE(edit->hasFocus());
    // The last line is in view: the caret is at the end and scrolled to.
    EXPECT_EQ(view->textCursor().position(), view->document()->characterCount() - 1);
    EXPECT_GT(view->verticalScrollBar()->value(), 0);
    // cursorRect is in viewport coordinates, so this checks that the caret line is actually
    // visible.
    EXPECT_TRUE(view->viewport()->rect().contains(view->cursorRect()));
}

TEST(ViewLogs, ContrastRatioIsTheAccessibilityGuidelinesRatio) {
    struct Case {
        QColor first;
        QColor second;
        double ratio; // as published for these pairs
    };
    // Each pair is checked in both orders, and a colour on itself gives 1.0.
    const Case cases[] = {
        {Qt::black, Qt::white, 21.0},
        {QColor(0x77, 0x77, 0x77), Qt::white, 4.48},
        {QColor(0x00, 0x80, 0x00), Qt::white, 5.14},
        {QColor(0xFF, 0x00, 0x00), Qt::white, 4.00},
        {QColor(0x00, 0x00, 0xFF), Qt::white, 8.59},
        {QColor(0x12, 0x34, 0x56), QColor(0x12, 0x34, 0x56), 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first.name().toStdString() + " on " + c.second.name().toStdString());
        // The 0.01 margin covers the published ratios being rounded to two decimals.
        EXPECT_NEAR(ContrastRatio(c.first, c.second), c.ratio, 0.01);
        EXPECT_NEAR(ContrastRatio(c.second, c.first), c.ratio, 0.01);
    }
}

TEST(ViewLogs, AColourThatDoesNotReadIsMadeLighterOrDarkerJustEnough) {
    struct Case {
        const char* name;
        QColor colour;
        QColor base;
        bool lighter; // or darker; neither when the colour reads as it is
        bool changed;
    };
    const QColor dark(0x1E, 0x1E, 0x1E);
    // `lighter` is read only when `changed` is true; greys such as black and white test the
    // adjustment without any hue.
    const Case cases[] = {
        {"green on white", QColor(0x00, 0x80, 0x00), Qt::white, false, false},
        {"blue on white", QColor(0x00, 0x00, 0xFF), Qt::white, false, false},
        {"red on white", QColor(0xFF, 0x00, 0x00), Qt::white, false, true},
        {"orange on white", QColor(200, 100, 0), Qt::white, false, true},
        {"green on dark", QColor(0x00, 0x80, 0x00), dark, true, true},
        {"blue on dark", QColor(0x00, 0x00, 0xFF), dark, true, true},
        {"red on dark", QColor(0xFF, 0x00, 0x00), dark, true, true},
        {"black on dark", Qt::black, dark, true, true},
        {"white on white", Qt::white, Qt::white, false, true},
        {"red on mid grey", QColor(0xFF, 0x00, 0x00), QColor(0x77, 0x77, 0x77), false, true},
        {"yellow on dark", QColor(0xFF, 0xFF, 0x00), dark, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QColor shown = ReadableColor(c.colour, c.base);
        const double ratio = ContrastRatio(shown, c.base);
        // Every result must reach a ratio of 4.5 against the base, whether or not it was changed.
        EXPECT_GE(ratio, 4.5) << shown.name().toStdString();
        if (!c.changed) {
            EXPECT_EQ(shown, c.colour);
            continue;
        }
        // No further than it takes, and in the same hue.
        EXPECT_LT(ratio, 4.8) << shown.name().toStdString();
        // Greys have no defined HSL hue, so the hue check is skipped for them.
        if (c.colour.hslSaturation() > 0) {
            // Rounding to 8-bit channels can shift the hue slightly, hence the 2-degree margin.
            EXPECT_NEAR(shown.hslHue(), c.colour.hslHue(), 2);
        }
        if (c.lighter) {
            EXPECT_GT(shown.lightnessF(), c.colour.lightnessF());
        } else {
            EXPECT_LT(shown.lightnessF(), c.colour.lightnessF());
        }
    }
}

} // namespace
} // namespace mdrv::test
