// The section and string grids of the driver page: typed text, waits, answer types, order.

#include "FakePrompts.h"

#include "session/EditorSession.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QToolTip>

#include <set>

namespace mdrv::test {
namespace {

// Rows of the section list; the comments give each row's label.
constexpr int InitIdx = 0;   // "Инициализация"
constexpr int ResultIdx = 3; // "Ответы модема"

// EditorFixture with helpers that store the page, read the grid as shown, and drive the keyboard
// through whatever has focus.
class StringGrid : public EditorFixture {
protected:
    // Stores the page by choosing another modem, and returns slot 1's section of `kind`.
    const MDMSect* StoredSection(std::uint8_t kind) {
        // Moving away from modem 0 and back stores the page. The pointer returned points into
        // Slot(0)'s sections, and is nullptr when no section has that kind.
        ModemList()->setCurrentIndex(1);
        ModemList()->setCurrentIndex(0);
        for (const MDMSect& sect : Slot(0).Sects) {
            if (sect.SectType == kind) {
                return &sect;
            }
        }
        return nullptr;
    }
    // The fixture on the window made active, the sections tab shown, the focus in the grid on
    // string `row` of the initialisation section.
    QTableView* StartInGrid(int row) {
        OpenFixture();
        // The window must be active for focus and key clicks to reach its widgets; the sections
        // live on page 1 of pgc_Mdm.
        QApplication::setActiveWindow(window.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        Find<QTabWidget>("pgc_Mdm")->setCurrentIndex(1);
        SelectSection(InitIdx);
        auto* grid = Find<QTableView>("tb_ViewStr");
        grid->setFocus();
        SelectStringRow(row);
        return grid;
    }
    // The texts of the grid's rows, as shown.
    std::vector<QString> ShownTexts() {
        // The rows come from the view's model, so edits not yet stored still show here.
        const StrTableModel& table = window->DriverTab().StrTable();
        std::vector<QString> texts;
        for (int row = 0; row < table.rowCount(); ++row) {
            texts.push_back(table.ViewRow(row).Text);
        }
        return texts;
    }
    static void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        // Keys go to the focused widget, as a keyboard user's would.
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
    static QString FocusName() {
        QWidget* focus = QApplication::focusWidget();
        return focus != nullptr ? focus->objectName() : QString();
    }
    std::vector<std::string> StoredTexts(std::uint8_t kind) {
        std::vector<std::string> texts;
        if (const MDMSect* sect = StoredSection(kind)) {
            for (const MDMStr& str : sect->Strings) {
                texts.push_back(str.Text);
            }
        }
        return texts;
    }
};

// The six typed strings are appended after the four read from the file. Leading and trailing
// blanks, tabs and CRLF are trimmed, and AT is dropped only as a prefix, so "DAT" stays whole.
TEST_F(StringGrid, TypedCommandsLoseTheirAtPrefix) {
    struct Case {
        const char* typed;
        const char* stored;
    };
    const Case cases[] = {
        {"  at+cgatt=1  ", "+cgatt=1"}, {"ATZ", "Z"},     {"AT", ""},
        {"\tAt&W\r\n", "&W"},           {"+CSQ", "+CSQ"}, {"DAT", "DAT"},
    };
    OpenFixture();
    SelectSection(InitIdx);
    for (const Case& c : cases) {
        AppendString(QString::fromLatin1(c.typed));
    }
    const std::vector<std::string> texts = StoredTexts(skInit);
    // The four strings read from the file keep their "AT".
    const std::vector<std::string> expected = {"ATZ", "ATE0", "AT+IPR=38400", "AT&W", "+cgatt=1",
                                               "Z",   "",     "&W",           "+CSQ", "DAT"};
    EXPECT_EQ(texts, expected);
}

TEST_F(StringGrid, MovingPastEitherEndChangesNothing) {
    OpenFixture();
    SelectSection(InitIdx);
    const std::vector<std::string> original = {"ATZ", "ATE0", "AT+IPR=38400", "AT&W"};

    // Up on the first row and Down on the last must leave the order as read.
    SelectStringRow(0);
    Find<QToolButton>("btn_ShiftUp")->click();
    SelectStringRow(3);
    Find<QToolButton>("btn_ShiftDown")->click();
    EXPECT_EQ(StoredTexts(skInit), original);

    // StoredTexts switched modems, so the section is chosen again before a row is selected.
    SelectSection(InitIdx);
    SelectStringRow(1);
    Find<QToolButton>("btn_ShiftDown")->click();
    Find<QToolButton>("btn_ShiftDown")->click(); // follows the moved row
    // ATE0 went down twice, from the second row to the last.
    EXPECT_EQ(StoredTexts(skInit),
              (std::vector<std::string>{"ATZ", "AT+IPR=38400", "AT&W", "ATE0"}));
}

// A new command's wait is the answer-timeout field when it reads as a number, as "7" gives 7, and
// 2 otherwise, as "seven" shows.
TEST_F(StringGrid, NewCommandTakesTheAnswerTimeoutOrTwo) {
    struct Case {
        const char* ansTimeout;
        std::uint16_t wait;
    };
    for (const Case c : {Case{"7", 7}, Case{"seven", 2}}) {
        SCOPED_TRACE(c.ansTimeout);
        OpenFixture();
        SelectSection(InitIdx);
        Find<QLineEdit>("ed_AnsTimeout")->setText(c.ansTimeout);
        AppendString("+CREG?");
        const MDMSect* sect = StoredSection(skInit);
        ASSERT_NE(sect, nullptr);
        EXPECT_EQ(sect->Strings.back().Text, "+CREG?");
        EXPECT_EQ(sect->Strings.back().ResMask, c.wait);
        // Dropping the window lets the next case open a fresh fixture.
        window.reset();
    }
}

// A file string with wait 0 is shown with the modem's AnsTimeout of 9.
TEST_F(StringGrid, WaitZeroFromAFileShowsAndStoresTheAnswerTimeout) {
    MDMList list;
    list.Modems[0].Name = "M";
    list.Modems[0].AnsTimeout = 9;
    list.Modems[0].Sects.push_back({0, 0, {{0, "ATZ"}}, skInit});
    list.Modems[1].Name = "Other";
    OpenDatabase(list);
    SelectSection(InitIdx);
    const StrTableModel& table = window->DriverTab().StrTable();
    ASSERT_EQ(table.rowCount(), 1);
    EXPECT_EQ(table.data(table.index(0, StrTableModel::ColWait), Qt::DisplayRole).toInt(), 9);
    // Showing the modem changes nothing; the next edit of it stores the wait shown.
    ModemList()->setCurrentIndex(1);
    ModemList()->setCurrentIndex(0);
    // Only viewing the modem, even switching away and back, must not write the 9 into the slot.
    EXPECT_EQ(StringsOfKind(Slot(0), skInit)[0].ResMask, 0);
    // Editing another field of the same modem makes the page store, and the 9 shown then becomes
    // the stored wait.
    Find<QLineEdit>("ed_CmdDelay")->setText("7");
    const MDMSect* sect = StoredSection(skInit);
    ASSERT_NE(sect, nullptr);
    EXPECT_EQ(sect->Strings[0].ResMask, 9);
}

// In the answer section the answer-type column is shown and the wait hidden; in the initialisation
// section it is the other way round.
TEST_F(StringGrid, AnswerTypesMapToMaskBits) {
    MDMList list;
    list.Modems[0].Name = "M";
    list.Modems[0].Sects.push_back(
        {0, 0, {{6, "ERROR"}, {0, "NOTHING"}, {0x0100, "BEYOND"}}, skResult});
    OpenDatabase(list);
    SelectSection(ResultIdx);
    auto* view = Find<QTableView>("tb_ViewStr");
    EXPECT_FALSE(view->isColumnHidden(StrTableModel::ColAnswerType));
    EXPECT_TRUE(view->isColumnHidden(StrTableModel::ColWait));

    StrTableModel& table = window->DriverTab().StrTable();
    EXPECT_EQ(table.data(table.index(0, StrTableModel::ColAnswerType), Qt::DisplayRole).toString(),
              QStringLiteral("Error"));
    const int row = table.Append();
    table.setData(table.index(row, StrTableModel::ColText), "BUSY", Qt::EditRole);
    // Type 8 is accepted and stored as mask 128; 9 is refused, beyond the eight types.
    ASSERT_TRUE(table.setData(table.index(row, StrTableModel::ColAnswerType), 8, Qt::EditRole));
    EXPECT_FALSE(table.setData(table.index(row, StrTableModel::ColAnswerType), 9, Qt::EditRole));

    const MDMSect* sect = StoredSection(skResult);
    ASSERT_NE(sect, nullptr);
    ASSERT_EQ(sect->Strings.size(), 4u);
    EXPECT_EQ(sect->Strings[0].ResMask, 6);      // a mask of two bits is kept as read
    EXPECT_EQ(sect->Strings[1].ResMask, 0);      // an answer line keeps "no type"
    EXPECT_EQ(sect->Strings[2].ResMask, 0x0100); // so is a bit beyond the eight types
    EXPECT_EQ(sect->Strings[3].ResMask, 128);    // Busy

    SelectSection(InitIdx);
    EXPECT_TRUE(view->isColumnHidden(StrTableModel::ColAnswerType));
    EXPECT_FALSE(view->isColumnHidden(StrTableModel::ColWait));
}

// 70000 and a non-number are refused and change nothing; 65535, the top of the range, is stored as
// is.
TEST_F(StringGrid, WaitOutsideSixteenBitsIsRefused) {
    OpenFixture();
    SelectSection(InitIdx);
    StrTableModel& table = window->DriverTab().StrTable();
    const QModelIndex wait = table.index(0, StrTableModel::ColWait);
    EXPECT_FALSE(table.setData(wait, 70000, Qt::EditRole));
    EXPECT_FALSE(table.setData(wait, "abc", Qt::EditRole));
    EXPECT_TRUE(table.setData(wait, 65535, Qt::EditRole));
    EXPECT_EQ(StoredSection(skInit)->Strings[0].ResMask, 65535);
}

// The editor keeps only keystrokes that leave a number from 0 to 65535. "70000" stops at 7000,
// "-5" keeps 5, "1a2" keeps 12, and for "x" the loaded value stays.
TEST_F(StringGrid, WaitEditorTakesOnlySixteenBitNumbers) {
    OpenFixture();
    SelectSection(InitIdx);
    auto* view = Find<QTableView>("tb_ViewStr");
    StrTableModel& table = window->DriverTab().StrTable();
    const int loaded = table.ViewRow(0).ResMask;
    struct Case {
        const char* typed;
        int stored;
    };
    const Case cases[] = {
        {"65535", 65535}, {"70000", 7000}, {"-5", 5}, {"1a2", 12}, {"x", loaded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each case starts again from the loaded wait.
        table.setData(table.index(0, StrTableModel::ColWait), loaded, Qt::EditRole);
        view->setCurrentIndex(table.index(0, StrTableModel::ColWait));
        QTest::keyClick(view, Qt::Key_F2);
        QWidget* editor = QApplication::focusWidget();
        ASSERT_NE(editor, nullptr);
        // Ctrl+A selects the editor's contents so the typed text replaces them.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, c.typed);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents(); // the view commits once the editor saw the key
        EXPECT_EQ(table.ViewRow(0).ResMask, c.stored);
    }
    // The last case leaves the row at its loaded wait, and that is what gets stored.
    EXPECT_EQ(StoredSection(skInit)->Strings[0].ResMask, loaded);
}

// Append adds a pending fifth row, which CancelPending takes back. After deleting the first row,
// only the three remaining file strings are stored, with no empty row among them.
TEST_F(StringGrid, CancelledNewRowIsNotStored) {
    OpenFixture();
    SelectSection(InitIdx);
    StrTableModel& table = window->DriverTab().StrTable();
    table.Append();
    EXPECT_EQ(table.rowCount(), 5);
    table.CancelPending();
    EXPECT_EQ(table.rowCount(), 4);
    table.RemoveViewRow(0);
    EXPECT_EQ(StoredTexts(skInit), (std::vector<std::string>{"ATE0", "AT+IPR=38400", "AT&W"}));
}

// The database file reads 100 strings of a section: the grid takes no more.
TEST_F(StringGrid, InsertStopsAtTheHundredthStringWithATip) {
    OpenFixture();
    Find<QTabWidget>("pgc_Mdm")->setCurrentIndex(1);
    SelectSection(InitIdx);
    StrTableModel& table = window->DriverTab().StrTable();
    // AppendString fills the section to 99 rows. The first Insert then adds the hundredth, which
    // gets "H"; the second is refused with a tip, and the row count stays at 100.
    while (table.rowCount() < MaxStringsPerTextSection - 1) {
        AppendString(QStringLiteral("+CSQ"));
    }
    auto* grid = Find<QTableView>("tb_ViewStr");
    for (const int expectedRows : {MaxStringsPerTextSection, MaxStringsPerTextSection}) {
        QToolTip::hideText();
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Insert);
        EXPECT_EQ(table.rowCount(), expectedRows);
        // An editor opens only when a row was inserted; after a refusal the focus stays on the
        // grid.
        if (QWidget* editor = QApplication::focusWidget(); editor != grid) {
            QTest::keyClicks(editor, "H");
            QTest::keyClick(editor, Qt::Key_Return);
        }
    }
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("не больше 100 строк")))
        << QToolTip::text().toStdString();
    const std::vector<std::string> texts = StoredTexts(skInit);
    ASSERT_EQ(texts.size(), std::size_t(MaxStringsPerTextSection));
    EXPECT_EQ(texts.back(), "H");
}

// The toolbar buttons take no focus, so the cell editor is still open when a command starts.
TEST_F(StringGrid, ACommandTypedIntoACellReachesTheSavedFile) {
    OpenFixture();
    Find<QTabWidget>("pgc_Mdm")->setCurrentIndex(1);
    SelectSection(InitIdx);
    auto* navigator = Find<QToolBar>("nav_Str");
    QTest::mouseClick(navigator->widgetForAction(Find<QAction>("nav_Insert")), Qt::LeftButton);
    auto* cell = Find<QTableView>("tb_ViewStr")->findChild<QLineEdit*>();
    ASSERT_NE(cell, nullptr);
    QTest::keyClicks(cell, "+CSQ");

    // The save dialog is answered from the queued FileDialogAnswer; an empty message list means
    // the save went through.
    prompts.saves.push_back(FileDialogAnswer{TempPath("typed.mdrv"), 1});
    QTest::mouseClick(Find<QToolButton>("btn_WriteFile"), Qt::LeftButton);
    ASSERT_TRUE(prompts.messages.empty()) << prompts.messages[0].toStdString();
    MDMList reread;
    std::string messages;
    // The file is read back from disk, so the check is on what was written, not on what the page
    // holds.
    ASSERT_TRUE(LoadDrvFile(TempPath("typed.mdrv").toStdString(), reread, nullptr, messages));
    const std::vector<MDMStr> strings = StringsOfKind(reread.Modems[0], skInit);
    ASSERT_FALSE(strings.empty());
    EXPECT_EQ(strings.back().Text, "+CSQ");
    // The page shows the saved row too.
    EXPECT_EQ(window->DriverTab().StrTable().rowCount(), 5);
}

TEST_F(StringGrid, TabMovesOnFromTheSectionListAndTheGridAndBack) {
    // Tab goes from the section list to the grid, past the two move buttons and into the
    // navigator, and Shift+Tab retraces the same path; neither list keeps Tab for moving between
    // its cells.
    StartInGrid(0);
    Find<QTableView>("tb_ViewSect")->setFocus();
    const QString forward[] = {"tb_ViewStr", "btn_ShiftUp", "btn_ShiftDown"};
    for (const QString& name : forward) {
        Press(Qt::Key_Tab);
        EXPECT_EQ(FocusName(), name);
    }
    // On into the navigator's buttons.
    Press(Qt::Key_Tab);
    auto* navigator = Find<QToolBar>("nav_Str");
    EXPECT_EQ(QApplication::focusWidget(), navigator->widgetForAction(Find<QAction>("nav_First")));
    for (const char* name : {"btn_ShiftDown", "btn_ShiftUp", "tb_ViewStr", "tb_ViewSect"}) {
        Press(Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(FocusName(), name);
    }
    // The arrows still move inside the list.
    const int row = Find<QTableView>("tb_ViewSect")->currentIndex().row();
    Press(Qt::Key_Down);
    EXPECT_EQ(Find<QTableView>("tb_ViewSect")->currentIndex().row(), row + 1);
}

TEST_F(StringGrid, MoveButtonsTakeTabAndSpaceMovesTheString) {
    StartInGrid(1);
    // Space clicks the focused button. Up moves ATE0 from the second row to the first, and it
    // stays current, so the two Downs then move it to the third.
    Press(Qt::Key_Tab);
    ASSERT_EQ(FocusName(), "btn_ShiftUp");
    Press(Qt::Key_Space);
    EXPECT_EQ(ShownTexts(), (std::vector<QString>{"ATE0", "ATZ", "AT+IPR=38400", "AT&W"}));
    Press(Qt::Key_Tab);
    ASSERT_EQ(FocusName(), "btn_ShiftDown");
    Press(Qt::Key_Space); // the moved string, which is still the current one
    Press(Qt::Key_Space);
    EXPECT_EQ(ShownTexts(), (std::vector<QString>{"ATZ", "AT+IPR=38400", "ATE0", "AT&W"}));
}

TEST_F(StringGrid, CtrlArrowsMoveTheStringOneUndoableStepEach) {
    // Each Ctrl+Down moves ATZ one row down and is stored in the slot at once, with no modem
    // switch. Ctrl+Up then brings it back to the second row.
    QTableView* grid = StartInGrid(0);
    const EditorSession& session = window->Session();
    Press(Qt::Key_Down, Qt::ControlModifier);
    Press(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(ShownTexts(), (std::vector<QString>{"ATE0", "AT+IPR=38400", "ATZ", "AT&W"}));
    EXPECT_EQ(grid->currentIndex().row(), 2);
    EXPECT_EQ(StringsOfKind(Slot(0), skInit)[2].Text, "ATZ");
    Press(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(ShownTexts(), (std::vector<QString>{"ATE0", "ATZ", "AT+IPR=38400", "AT&W"}));

    // Each move is one step of the history.
    ASSERT_TRUE(session.CanUndo());
    // Ctrl+Z undoes only the last move, the Ctrl+Up, putting ATZ back on the third row; the next
    // undo takes it back to the second.
    Press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(StringsOfKind(Slot(0), skInit)[2].Text, "ATZ");
    EXPECT_EQ(ShownTexts(), (std::vector<QString>{"ATE0", "AT+IPR=38400", "ATZ", "AT&W"}));
    window->Session().Undo();
    EXPECT_EQ(StringsOfKind(Slot(0), skInit)[1].Text, "ATZ");
}

TEST_F(StringGrid, ContextMenuOpensByKeysAndItsItemsWork) {
    QTableView* grid = StartInGrid(0);
    auto* menu = window->findChild<QMenu*>("mnu_Strings");
    ASSERT_NE(menu, nullptr);
    // Each item's key shown, each with its own mnemonic letter.
    std::set<QChar> mnemonics;
    // Every item that is not a separator needs a shortcut and an '&' mnemonic whose letter, taken
    // in lower case, no other item uses; the menu has six such items.
    for (QAction* item : menu->actions()) {
        if (item->isSeparator()) {
            continue;
        }
        EXPECT_FALSE(item->shortcut().isEmpty()) << item->text().toStdString();
        const qsizetype amp = item->text().indexOf('&');
        ASSERT_GE(amp, 0) << item->text().toStdString();
        EXPECT_TRUE(mnemonics.insert(item->text()[amp + 1].toLower()).second)
            << item->text().toStdString();
    }
    EXPECT_EQ(mnemonics.size(), 6u);

    // The menu opens from the grid both by the Menu key and by Shift+F10, and Escape closes it.
    // Showing and hiding are waited for, not assumed.
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers{}},
          std::pair{Qt::Key_F10, Qt::KeyboardModifiers{Qt::ShiftModifier}}}) {
        grid->setFocus();
        Press(key, modifiers);
        ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }));
        QTest::keyClick(menu, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([menu] { return !menu->isVisible(); }));
    }

    // "Переместить вниз" by its letter, "Удалить строку" by the mouse.
    grid->setFocus();
    Press(Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }));
    // The Cyrillic mnemonic is sent as text with no key code, so the menu matches it by the letter
    // typed; it moves ATZ down one row.
    QTest::sendKeyEvent(QTest::Click, menu, Qt::Key_unknown, QStringLiteral("з"), {});
    QCoreApplication::processEvents();
    EXPECT_EQ(ShownTexts(), (std::vector<QString>{"ATE0", "ATZ", "AT+IPR=38400", "AT&W"}));
    EXPECT_FALSE(menu->isVisible());
    // The offscreen platform leaves the closed menu the active window; a desktop does not.
    QApplication::setActiveWindow(window.get());
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Menu);
    ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }));
    // The click lands on the centre of the delete item, which removes the current ATZ row.
    QTest::mouseClick(menu, Qt::LeftButton, {},
                      menu->actionGeometry(Find<QAction>("act_StrDelete")).center());
    QCoreApplication::processEvents();
    EXPECT_EQ(ShownTexts(), (std::vector<QString>{"ATE0", "AT+IPR=38400", "AT&W"}));
}

TEST_F(StringGrid, StringsCopiedFromOneModemArePastedIntoAnother) {
    QTableView* grid = StartInGrid(1);
    // Shift+Down extends the selection to the second and third strings, and Ctrl+C writes them in
    // the clipboard's command-line form with their wait of 2.
    Press(Qt::Key_Down, Qt::ShiftModifier);
    Press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("ATE0\t2\r\nAT+IPR=38400\t2\r\n"));

    // Into the Wavecom, after its first string; its answer timeout is 20 s, which the pasted
    // strings must not take.
    ModemList()->setCurrentIndex(1);
    grid->setFocus();
    SelectStringRow(0);
    Press(Qt::Key_V, Qt::ControlModifier);
    // The two strings go in after the current first row, losing their AT, while the other modem's
    // own strings keep theirs.
    EXPECT_EQ(ShownTexts(), (std::vector<QString>{"AT&F", "E0", "+IPR=38400", "ATE0V1",
                                                  "AT+CGDCONT=1,\"IP\",\"<apn>\""}));
    const std::vector<MDMStr> stored = StringsOfKind(Slot(1), skInit);
    ASSERT_EQ(stored.size(), 5u);
    EXPECT_EQ(stored[1], (MDMStr{2, "E0"}));
    EXPECT_EQ(stored[2], (MDMStr{2, "+IPR=38400"}));
    // The pasted strings are selected, and one undo takes the whole paste back.
    EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 2);
    // Three strings remain: the paste is one step of the history.
    window->Session().Undo();
    EXPECT_EQ(StringsOfKind(Slot(1), skInit).size(), 3u);
}

TEST_F(StringGrid, RefusedPasteSaysWhyAndChangesNothing) {
    struct Case {
        const char* name;
        QString clipboard;
        QString said;
    };
    const Case cases[] = {
        {"a wait that is no number", "ATH\t3\r\nAT+CSQ\tlong", "строка 2"},
        {"a text too long", "AT+" + QString(201, 'x'), "длиннее 200"},
        {"more than a section holds", QStringLiteral("ATH\t1\n").repeated(97),
         "не больше 100 строк"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartInGrid(0);
        const std::vector<QString> before = ShownTexts();
        QGuiApplication::clipboard()->setText(c.clipboard);
        QToolTip::hideText();
        Press(Qt::Key_V, Qt::ControlModifier);
        // A refused paste changes no row, says why in a tip, and adds nothing to the history.
        EXPECT_EQ(ShownTexts(), before);
        EXPECT_TRUE(QToolTip::text().contains(c.said)) << QToolTip::text().toStdString();
        EXPECT_FALSE(window->Session().CanUndo());
        // Each case starts from a fresh window.
        window.reset();
    }
}

TEST_F(StringGrid, CopyAndPasteKeysInATextFieldStayTheFields) {
    StartInGrid(0);
    QGuiApplication::clipboard()->setText("ATH\t3");
    Find<QTabWidget>("pgc_Mdm")->setCurrentIndex(0);
    auto* delay = Find<QLineEdit>("ed_CmdDelay");
    delay->setFocus();
    // With a text field focused, Ctrl+A and Ctrl+C act on the field: its text, not grid strings,
    // replaces the clipboard.
    QTest::keyClick(delay, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(delay, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), delay->text());
    Find<QTabWidget>("pgc_Mdm")->setCurrentIndex(1);
    // Back on the grid, the four strings are unchanged.
    EXPECT_EQ(ShownTexts().size(), 4u);
}

} // namespace
} // namespace mdrv::test
