// The section and string grids of the driver page: typed text, waits, answer types, order.

#include "FakePrompts.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QToolBar>
#include <QToolTip>

namespace mdrv::test {
namespace {

constexpr int InitIdx = 0;   // "Инициализация"
constexpr int ResultIdx = 3; // "Ответы модема"

class StringGrid : public EditorFixture {
protected:
    // Stores the page by choosing another modem, and returns slot 1's section of `kind`.
    const MDMSect* StoredSection(std::uint8_t kind) {
        ModemList()->setCurrentIndex(1);
        ModemList()->setCurrentIndex(0);
        for (const MDMSect& sect : Slot(0).Sects) {
            if (sect.SectType == kind) {
                return &sect;
            }
        }
        return nullptr;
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

    SelectStringRow(0);
    Find<QToolButton>("btn_ShiftUp")->click();
    SelectStringRow(3);
    Find<QToolButton>("btn_ShiftDown")->click();
    EXPECT_EQ(StoredTexts(skInit), original);

    SelectSection(InitIdx);
    SelectStringRow(1);
    Find<QToolButton>("btn_ShiftDown")->click();
    Find<QToolButton>("btn_ShiftDown")->click(); // follows the moved row
    EXPECT_EQ(StoredTexts(skInit),
              (std::vector<std::string>{"ATZ", "AT+IPR=38400", "AT&W", "ATE0"}));
}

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
        window.reset();
    }
}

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
    EXPECT_EQ(StringsOfKind(Slot(0), skInit)[0].ResMask, 0);
    Find<QLineEdit>("ed_CmdDelay")->setText("7");
    const MDMSect* sect = StoredSection(skInit);
    ASSERT_NE(sect, nullptr);
    EXPECT_EQ(sect->Strings[0].ResMask, 9);
}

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
        table.setData(table.index(0, StrTableModel::ColWait), loaded, Qt::EditRole);
        view->setCurrentIndex(table.index(0, StrTableModel::ColWait));
        QTest::keyClick(view, Qt::Key_F2);
        QWidget* editor = QApplication::focusWidget();
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, c.typed);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents(); // the view commits once the editor saw the key
        EXPECT_EQ(table.ViewRow(0).ResMask, c.stored);
    }
    EXPECT_EQ(StoredSection(skInit)->Strings[0].ResMask, loaded);
}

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
    while (table.rowCount() < MaxStringsPerTextSection - 1) {
        AppendString(QStringLiteral("+CSQ"));
    }
    auto* grid = Find<QTableView>("tb_ViewStr");
    for (const int expectedRows : {MaxStringsPerTextSection, MaxStringsPerTextSection}) {
        QToolTip::hideText();
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Insert);
        EXPECT_EQ(table.rowCount(), expectedRows);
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

    prompts.saves.push_back(FileDialogAnswer{TempPath("typed.mdrv"), 1});
    QTest::mouseClick(Find<QToolButton>("btn_WriteFile"), Qt::LeftButton);
    ASSERT_TRUE(prompts.messages.empty()) << prompts.messages[0].toStdString();
    MDMList reread;
    std::string messages;
    ASSERT_TRUE(LoadDrvFile(TempPath("typed.mdrv").toStdString(), reread, nullptr, messages));
    const std::vector<MDMStr> strings = StringsOfKind(reread.Modems[0], skInit);
    ASSERT_FALSE(strings.empty());
    EXPECT_EQ(strings.back().Text, "+CSQ");
    // The page shows the saved row too.
    EXPECT_EQ(window->DriverTab().StrTable().rowCount(), 5);
}

} // namespace
} // namespace mdrv::test
