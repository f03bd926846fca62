// The string grid's table model under a real table view, edited with keys and the mouse as a
// user would, and the modem list's names.

#include "app/ModemTables.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace mdrv::test {
namespace {

// Section 0 is loaded as commands (answers false) and section 3 as answers (answers true)
// throughout these tests.
constexpr int CommandSect = 0;
constexpr int AnswerSect = 3;

// A real QTableView with StrGridDelegate shows the model, so the editors the tests reach are the
// delegate's widgets and their commits go through the delegate, as a user's would.
class StrGridView : public ::testing::Test {
protected:
    void SetUp() override {
        view.setModel(&table);
        // Parented to the view, so the view owns and deletes it.
        view.setItemDelegate(new StrGridDelegate(&view));
        // EditKeyPressed lets F2 open a cell, and AnyKeyPressed lets typing start an edit.
        view.setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed);
        view.resize(600, 300);
        view.show();
        // Key and mouse events sent before the window is exposed would not reach the view, so the
        // test stops here instead.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // The window must be active for QApplication::focusWidget to report the editor that opens.
        view.activateWindow();
    }

    // Answer sections show the answer-type column and hide the wait column; command sections do
    // the reverse.
    void ShowSection(int sectIdx, bool answers) {
        table.SetSection(sectIdx, answers);
        view.setColumnHidden(StrTableModel::ColAnswerType, !answers);
        view.setColumnHidden(StrTableModel::ColWait, answers);
    }
    // Opens the cell's editor with F2, as the keyboard does; the editor that took the focus.
    QWidget* OpenWithF2(int row, int column) {
        // The current cell is set first so that F2 opens that cell.
        view.setCurrentIndex(table.index(row, column));
        QTest::keyClick(&view, Qt::Key_F2);
        // This is null if no editor took the focus; callers check the result with qobject_cast.
        return QApplication::focusWidget();
    }
    QWidget* OpenWithDoubleClick(int row, int column) {
        const QModelIndex cell = table.index(row, column);
        const QPoint centre = view.visualRect(cell).center();
        // A single click first makes the cell current, then the double click opens its editor.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, centre);
        return QApplication::focusWidget();
    }
    // Enter in an editor commits once the editor has seen the key.
    static void PressEnter(QWidget* editor) {
        QTest::keyClick(editor, Qt::Key_Return);
        // Lets the commit the key started reach the model before the test reads it.
        QCoreApplication::processEvents();
    }
    QString Text(int row) const { return table.ViewRow(row).Text; }
    // The display text, which for the answer-type column is a type name or a bit number rather
    // than the stored mask.
    QString Shown(int row, int column) const {
        return table.data(table.index(row, column), Qt::DisplayRole).toString();
    }

    StrTableModel table;
    QTableView view;
};

TEST_F(StrGridView, OpeningAndClosingACellKeepsALoadedCommand) {
    for (const bool byMouse : {false, true}) {
        SCOPED_TRACE(byMouse ? "double click" : "F2");
        table.Clear();
        table.AddLoaded(CommandSect, false, "ATE0", 5);
        // Leading and trailing spaces and lower case: a loaded command must come back unchanged
        // even though typing the same text would be reshaped.
        table.AddLoaded(CommandSect, false, "  at&w ", 5);
        ShowSection(CommandSect, false);
        for (int row = 0; row < 2; ++row) {
            const QString loaded = Text(row);
            QWidget* editor = byMouse ? OpenWithDoubleClick(row, StrTableModel::ColText)
                                      : OpenWithF2(row, StrTableModel::ColText);
            ASSERT_NE(qobject_cast<QLineEdit*>(editor), nullptr);
            PressEnter(editor);
            EXPECT_EQ(Text(row), loaded);
        }
    }
}

TEST_F(StrGridView, TypedCommandLosesItsAtPrefix) {
    table.AddLoaded(CommandSect, false, "ATE0", 5);
    ShowSection(CommandSect, false);

    const int added = table.Append();
    QWidget* editor = OpenWithF2(added, StrTableModel::ColText);
    ASSERT_NE(qobject_cast<QLineEdit*>(editor), nullptr);
    QTest::keyClicks(editor, "ATZ");
    PressEnter(editor);
    // The typed "ATZ" is stored as "Z", and committing it also posts the appended row.
    EXPECT_EQ(Text(added), "Z");
    EXPECT_FALSE(table.HasPending());

    // Retyping a loaded command is typing: the rule applies.
    editor = OpenWithF2(0, StrTableModel::ColText);
    ASSERT_NE(qobject_cast<QLineEdit*>(editor), nullptr);
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, " ");
    PressEnter(editor);
    // "ATE0" with a space typed at its end commits as "E0": the AT prefix is dropped and the
    // trailing space is gone.
    EXPECT_EQ(Text(0), "E0");
}

TEST_F(StrGridView, AnswerMaskIsKeptUnlessAnotherTypeIsChosen) {
    struct Case {
        const char* name;
        std::uint16_t loaded;
        const char* shown;
        QString typed; // typed into the closed list; empty: only opened and closed
        std::uint16_t stored;
    };
    // A mask with a bit beyond the listed types shows that bit's number counted from 1 (0x0100 is
    // bit 8, shown "9"; 0x8000 is "16"), and a mask of two bits shows a type name; either is kept
    // when the list is only opened and closed, and choosing a type stores that type's single bit.
    const Case cases[] = {
        {"high bit", 0x0100, "9", {}, 0x0100},
        {"highest bit", 0x8000, "16", {}, 0x8000},
        {"two bits", 0x0006, "Error", {}, 0x0006},
        {"two bits, same type chosen", 0x0006, "Error", "Error", 0x0006},
        {"two bits, another type", 0x0006, "Error", "Busy", 0x0080},
        {"high bit, a listed type", 0x0100, "9", "OK", 0x0001},
        {"one bit", 0x0004, "Connect", "NoA", 0x0020},
        {"no type", 0x0000, "", "Ring", 0x0008},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table.Clear();
        table.AddLoaded(AnswerSect, true, "ANSWER", c.loaded);
        ShowSection(AnswerSect, true);
        EXPECT_EQ(Shown(0, StrTableModel::ColAnswerType), QString::fromLatin1(c.shown));

        auto* box = qobject_cast<QComboBox*>(OpenWithF2(0, StrTableModel::ColAnswerType));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->currentText(), QString::fromLatin1(c.shown));
        // Typing into the closed combo box picks the item those letters start; an empty string
        // leaves the current item.
        QTest::keyClicks(box, c.typed);
        PressEnter(box);

        const std::vector<StrRow> rows = table.RowsOfSection(AnswerSect);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].ResMask, c.stored);
    }
}

TEST_F(StrGridView, AnswerTypeNoneClearsTheMask) {
    table.AddLoaded(AnswerSect, true, "ANSWER", 0x0106);
    ShowSection(AnswerSect, true);
    auto* box = qobject_cast<QComboBox*>(OpenWithF2(0, StrTableModel::ColAnswerType));
    ASSERT_NE(box, nullptr);
    // Home picks the first item, the empty type, which stores a mask of 0 and drops every bit of
    // 0x0106.
    QTest::keyClick(box, Qt::Key_Home);
    PressEnter(box);
    EXPECT_EQ(table.RowsOfSection(AnswerSect).at(0).ResMask, 0);
}

TEST(StrTableEdits, EditedIsSignalledOnlyWhenThePostedRowsChange) {
    using Col = StrTableModel::Column;
    // Writes one cell through setData with EditRole, as the delegate's commit does.
    const auto set = [](int row, Col column, QVariant value) {
        return [=](StrTableModel& t) { t.setData(t.index(row, column), value, Qt::EditRole); };
    };
    // The table is switched to an answer section holding one "OK" row with mask 0x0001 before the
    // type is set, so a value of 1 is no change.
    const auto answers = [](int type) {
        return [type](StrTableModel& t) {
            t.SetSection(AnswerSect, true);
            t.AddLoaded(AnswerSect, true, "OK", 0x0001);
            t.setData(t.index(0, StrTableModel::ColAnswerType), type, Qt::EditRole);
        };
    };
    struct Case {
        const char* name;
        std::function<void(StrTableModel&)> act;
        int signalled;
    };
    // Edited counts only real changes to posted rows: "ATZ" typed over row 1's "Z" strips to the
    // same text, while a new row that is typed, even as a bare "AT", is posted and counts.
    const Case cases[] = {
        {"text changed", set(0, StrTableModel::ColText, "E1"), 1},
        {"same text committed", set(0, StrTableModel::ColText, "ATE0"), 0},
        {"typed text that gives the stored one", set(1, StrTableModel::ColText, "ATZ"), 0},
        {"wait changed", set(0, StrTableModel::ColWait, 7), 1},
        {"same wait", set(0, StrTableModel::ColWait, 5), 0},
        {"wait refused", set(0, StrTableModel::ColWait, 70000), 0},
        {"answer type changed", answers(8), 1},
        {"same answer type", answers(1), 0},
        {"new row typed",
         [](StrTableModel& t) { t.setData(t.index(t.Append(), 0), "+CSQ", Qt::EditRole); }, 1},
        {"new row typed AT alone",
         [](StrTableModel& t) { t.setData(t.index(t.Append(), 0), "AT", Qt::EditRole); }, 1},
        {"new row posted",
         [](StrTableModel& t) {
             // An untyped appended row is still pending until PostPending turns it into a posted
             // row, and that counts as an edit.
             t.Append();
             t.PostPending();
         },
         1},
        {"nothing to post", [](StrTableModel& t) { t.PostPending(); }, 0},
        {"new row cancelled",
         [](StrTableModel& t) {
             // A cancelled row never reached the posted rows, so nothing is signalled.
             t.Append();
             t.CancelPending();
         },
         0},
        {"new row removed", [](StrTableModel& t) { t.RemoveViewRow(t.Append()); }, 0},
        {"posted row removed", [](StrTableModel& t) { t.RemoveViewRow(0); }, 1},
        {"row moved", [](StrTableModel& t) { t.MoveViewRow(0, +1); }, 1},
        {"strings inserted at once",
         [](StrTableModel& t) {
             // Two strings inserted in one call give one signal, not one per string.
             t.InsertAfter(0, {{0, 0, "A", 1, 0}, {0, 0, "B", 2, 0}});
         },
         1},
        {"nothing inserted", [](StrTableModel& t) { t.InsertAfter(0, {}); }, 0},
        {"first row moved up", [](StrTableModel& t) { t.MoveViewRow(0, -1); }, 0},
        {"refilled",
         [](StrTableModel& t) {
             // Clearing and loading replace the contents without counting as the user's edits.
             t.Clear();
             t.AddLoaded(CommandSect, false, "ATH", 3);
             t.SetSection(AnswerSect, true);
         },
         0},
    };
    // Each case gets a fresh table with two loaded rows, "ATE0" and "Z", each with 5, and the spy
    // is attached only after loading, so the loads do not count.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StrTableModel table;
        table.SetSection(CommandSect, false);
        table.AddLoaded(CommandSect, false, "ATE0", 5);
        table.AddLoaded(CommandSect, false, "Z", 5);
        QSignalSpy edited(&table, &StrTableModel::Edited);
        c.act(table);
        EXPECT_EQ(edited.count(), c.signalled);
    }
}

TEST(StrTableEdits, InsertedStringsFollowTheRowAndKeepTheSectionLimit) {
    StrTableModel table;
    // For command rows the fourth field of StrRow, read back as ResMask, carries the wait:
    // AddLoaded's 5 reads back as 5, and "B"'s 0 is replaced by this 9.
    table.DefaultWait = [] { return 9; };
    table.SetSection(CommandSect, false);
    table.AddLoaded(CommandSect, false, "ATZ", 5);
    table.AddLoaded(CommandSect, false, "ATH", 5);
    EXPECT_EQ(table.InsertAfter(0, {{0, 0, "A", 1, 0}, {0, 0, "B", 0, 0}}), 1);
    EXPECT_EQ(table.InsertAfter(-1, {{0, 0, "TOP", 3, 0}}), 0);
    std::vector<std::pair<QString, int>> shown;
    for (const StrRow& row : table.RowsOfSection(CommandSect)) {
        shown.emplace_back(row.Text, row.ResMask);
    }
    const std::vector<std::pair<QString, int>> expected = {
        {"TOP", 3}, {"ATZ", 5}, {"A", 1}, {"B", 9}, {"ATH", 5}};
    EXPECT_EQ(shown, expected);

    // 95 strings take five more, not six.
    std::vector<StrRow> more(MaxStringsPerTextSection - 5, StrRow{0, 0, "M", 1, 0});
    // The five rows plus MaxStringsPerTextSection - 5 more fill the section exactly; they all go
    // in after row 4, starting at index 5.
    EXPECT_EQ(table.InsertAfter(4, more), 5);
    // A full section takes nothing more and returns -1.
    EXPECT_EQ(table.InsertAfter(0, {{0, 0, "X", 1, 0}}), -1);
    EXPECT_EQ(table.rowCount(), MaxStringsPerTextSection);
}

// "✓" is not in Windows-1251, so it is refused, while "Ж" and "€" are in it and are kept.
TEST_F(StrGridView, TypedTextRefusesWhatWindows1251Lacks) {
    table.AddLoaded(CommandSect, false, "ATE0", 5);
    ShowSection(CommandSect, false);
    auto* editor = qobject_cast<QLineEdit*>(OpenWithF2(0, StrTableModel::ColText));
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_End);
    for (const QString& typed : {QStringLiteral("✓"), QStringLiteral("Ж"), QStringLiteral("€")}) {
        // Key_unknown with a text delivers the character as typed input without needing a key code
        // for it.
        QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, typed, {});
    }
    PressEnter(editor);
    EXPECT_EQ(Text(0), QStringLiteral("E0Ж€"));
    // The whole text is the cell's tip, for a cell too narrow to show it.
    EXPECT_EQ(table.data(table.index(0, StrTableModel::ColText), Qt::ToolTipRole).toString(),
              QStringLiteral("E0Ж€"));
}

TEST(ModemList, ShowsTheNameAsKept) {
    // The number is right-aligned in two places and followed by ". "; a name is then cut to 20
    // characters after two spaces, so the 29 "N"s show as 20, and an empty name shows "(свободно)"
    // after one space.
    EXPECT_EQ(ModemVisName(1, QString(29, QChar('N'))), " 1.  " + QString(20, QChar('N')));
    EXPECT_EQ(ModemVisName(3, "Short"), " 3.  Short");
    EXPECT_EQ(ModemVisName(4, {}), QStringLiteral(" 4. (свободно)"));
    EXPECT_EQ(ModemVisName(15, {}), QStringLiteral("15. (свободно)"));
}

} // namespace
} // namespace mdrv::test
