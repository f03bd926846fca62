// The editor as a keyboard user and a screen reader meet it: every command in the menu bar,
// the standard shortcuts, buttons reached with Tab and named, the status bar confirming file
// commands, the recent files, and Qt's own texts in Russian.
#include "FakePrompts.h"

#include "app/EditorMain.h"
#include "app/ExchangeLogDock.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include <functional>
#include <set>

namespace mdrv::test {
namespace {

class MenuAndKeys : public EditorFixture {
protected:
    void Start() {
        OpenFixture();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Every action the menu bar reaches, through its submenus.
    std::set<QAction*> MenuActions() {
        std::set<QAction*> found;
        std::function<void(QWidget*)> walk = [&](QWidget* menu) {
            for (QAction* action : menu->actions()) {
                found.insert(action);
                if (action->menu() != nullptr) {
                    walk(action->menu());
                }
            }
        };
        walk(window->menuBar());
        return found;
    }
    // Clicks line `index` of "Недавние файлы". The list is made each time the menu opens, so
    // its items are found only once it shows.
    void OpenRecent(int index) {
        auto* recent = window->menuBar()->findChild<QMenu*>("mnu_Recent");
        ClickMenu("mnu_File", {recent->menuAction()});
        ASSERT_GT(recent->actions().size(), index);
        QTest::mouseClick(recent, Qt::LeftButton, {},
                          recent->actionGeometry(recent->actions()[index]).center());
        QCoreApplication::processEvents();
    }
    // The status bar's words, wherever its labels put them.
    QString StatusText() {
        QString text = window->statusBar()->currentMessage();
        for (const QLabel* label : window->statusBar()->findChildren<QLabel*>()) {
            text += QLatin1Char('|') + label->text();
        }
        return text;
    }
};

TEST_F(MenuAndKeys, EveryToolbarCommandIsInTheMenuAndNamedInWords) {
    Start();
    const std::set<QAction*> inMenu = MenuActions();
    int buttons = 0;
    for (QToolBar* bar : window->findChildren<QToolBar*>()) {
        if (bar->objectName() == "nav_Str") {
            continue; // the string grid's own bar works on the grid beside it
        }
        for (QToolButton* button : bar->findChildren<QToolButton*>()) {
            QAction* action = button->defaultAction();
            if (action == nullptr) {
                continue;
            }
            ++buttons;
            SCOPED_TRACE(button->objectName().toStdString());
            EXPECT_TRUE(inMenu.count(action) == 1) << action->objectName().toStdString();
            EXPECT_FALSE(action->text().isEmpty());
            EXPECT_FALSE(action->text().startsWith("act_"));
            EXPECT_FALSE(button->accessibleName().isEmpty());
            EXPECT_FALSE(button->accessibleName().startsWith("act_"));
            EXPECT_FALSE(button->toolTip().isEmpty());
        }
    }
    // Open, save, download, rename, delete, copy, the log; read, write, the two file pairs
    // and the quick write.
    EXPECT_GE(buttons, 14);
    // The log's own commands, reached without its context menu.
    for (const char* name : {"act_ClearLog", "act_SaveLog"}) {
        EXPECT_EQ(inMenu.count(Find<QAction>(name)), 1u) << name;
    }
    for (const char* name : {"mnu_File", "mnu_Edit", "mnu_Device", "mnu_View", "mnu_Help"}) {
        EXPECT_NE(window->menuBar()->findChild<QMenu*>(name), nullptr) << name;
    }
}

TEST_F(MenuAndKeys, ShortcutsTriggerTheirCommands) {
    Start();
    struct Case {
        const char* what;
        QKeyCombination key;
        std::function<bool()> happened;
    };
    auto* pages = Find<QTabWidget>("pgc_MainPrm");
    const Case cases[] = {
        {"open", Qt::CTRL | Qt::Key_O, [&] { return prompts.openRequests.size() == 1; }},
        {"save", Qt::CTRL | Qt::Key_S, [&] { return prompts.saveRequests.size() == 1; }},
        {"device page", Qt::CTRL | Qt::Key_2, [&] { return pages->currentIndex() == 1; }},
        {"driver page", Qt::CTRL | Qt::Key_1, [&] { return pages->currentIndex() == 0; }},
        {"log", Qt::CTRL | Qt::Key_L, [&] { return window->LogDock()->isVisible(); }},
        {"read the device", QKeyCombination(Qt::Key_F5),
         [&] {
             return !prompts.messages.empty() &&
                    prompts.messages.back().startsWith(QStringLiteral("Прибор не подключен"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModemList()->setFocus();
        QTest::keyClick(ModemList(), c.key.key(), c.key.keyboardModifiers());
        QCoreApplication::processEvents();
        EXPECT_TRUE(c.happened());
    }
}

TEST_F(MenuAndKeys, UndoAndRedoKeysWorkFromAnyField) {
    Start();
    auto* delay = Find<QLineEdit>("ed_CmdDelay");
    const QString before = delay->text();
    delay->setFocus();
    QTest::keyClick(delay, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(delay, "77");
    QTest::keyClick(delay, Qt::Key_Return);
    ModemList()->setFocus(); // out of the field: its own undo does not take the key
    QTest::keyClick(ModemList(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(delay->text(), before);
    QTest::keyClick(ModemList(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(delay->text(), "77");
}

TEST_F(MenuAndKeys, InsAndDelWorkOnTheGridButNotInATextField) {
    Start();
    Find<QTabWidget>("pgc_Mdm")->setCurrentIndex(1);
    SelectSection(0);
    auto* grid = Find<QTableView>("tb_ViewStr");
    StrTableModel& table = window->DriverTab().StrTable();
    const int rows = table.rowCount();
    ASSERT_GT(rows, 1);

    SelectStringRow(0);
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_EQ(table.rowCount(), rows - 1);

    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Insert); // a new row, its text cell open for typing
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "ATH");
    QTest::keyClick(editor, Qt::Key_Home);
    QTest::keyClick(editor, Qt::Key_Delete); // a character of the cell, not the row
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(table.rowCount(), rows);
    EXPECT_EQ(table.ViewRow(table.rowCount() - 1).Text, "TH");

    // Del in a field of the other page deletes a character, no row.
    Find<QTabWidget>("pgc_Mdm")->setCurrentIndex(0);
    auto* delay = Find<QLineEdit>("ed_CmdDelay");
    delay->setFocus();
    QTest::keyClick(delay, Qt::Key_Home);
    QTest::keyClick(delay, Qt::Key_Delete);
    EXPECT_EQ(table.rowCount(), rows);
}

TEST_F(MenuAndKeys, TabReachesTheToolbarCommands) {
    Start();
    ModemList()->setFocus();
    std::set<QString> reached;
    for (int i = 0; i < 60; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QWidget* focus = QApplication::focusWidget()) {
            reached.insert(focus->objectName());
        }
    }
    for (const char* name : {"btn_EditMdmName", "btn_DelMdm", "btn_CopyMdm"}) {
        EXPECT_EQ(reached.count(name), 1u) << name;
    }
}

TEST_F(MenuAndKeys, FileCommandsReportInTheStatusBarAndJoinTheRecentFiles) {
    Start();
    // The read that Start made.
    EXPECT_TRUE(StatusText().contains(QStringLiteral("База драйверов прочитана")));
    EXPECT_TRUE(StatusText().contains(MDRV_FIXTURES "/ModemData_28.mdrv"));

    const QString saved = TempPath("saved.cmdrv");
    prompts.saves.push_back(FileDialogAnswer{saved, 2});
    QTest::keyClick(ModemList(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(StatusText().contains(QStringLiteral("База драйверов записана: ") + saved));

    auto* recent = window->menuBar()->findChild<QMenu*>("mnu_Recent");
    ASSERT_NE(recent, nullptr);
    // The list as the menu shows it, opened from "Файл".
    ClickMenu("mnu_File", {recent->menuAction()});
    ASSERT_TRUE(recent->isVisible());
    QStringList items;
    for (const QAction* action : recent->actions()) {
        items << action->toolTip();
    }
    recent->close();
    window->menuBar()->findChild<QMenu*>("mnu_File")->close();
    ASSERT_GE(items.size(), 2);
    EXPECT_EQ(items[0], saved);
    EXPECT_EQ(items[1], QStringLiteral(MDRV_FIXTURES "/ModemData_28.mdrv"));

    // A recent file opens again, asking first about an edit typed meanwhile.
    auto* delay = Find<QLineEdit>("ed_CmdDelay");
    delay->setFocus();
    QTest::keyClick(delay, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(delay, "1");
    QTest::keyClick(delay, Qt::Key_Return);
    OpenRecent(1);
    EXPECT_EQ(prompts.saveQuestions.size(), 1u); // cancelled: nothing read
    EXPECT_TRUE(window->isWindowModified());
    prompts.saveAnswers.push_back(SaveAnswer::Discard);
    OpenRecent(1);
    EXPECT_TRUE(StatusText().contains(QStringLiteral("База драйверов прочитана: ") + MDRV_FIXTURES
                                      "/ModemData_28.mdrv"));
    EXPECT_FALSE(window->isWindowModified());

    // A file that cannot be read says so, and the message box gives the reason.
    prompts.saveAnswers.push_back(SaveAnswer::Discard);
    window->OpenDataFile(TempPath("gone.mdrv").toStdString());
    EXPECT_TRUE(StatusText().contains(QStringLiteral("Не выполнено: ") + TempPath("gone.mdrv")));
    EXPECT_FALSE(prompts.messages.empty());
}

TEST(RecentFiles, NewestFirstWithoutRepeatsAndBounded) {
    QString list;
    for (int i = 0; i < RecentFilesMax + 3; ++i) {
        list = WithRecentFile(list, QStringLiteral("/f%1.mdrv").arg(i));
    }
    list = WithRecentFile(list, "/f5.mdrv");
    const QStringList names = list.split('\n');
    ASSERT_EQ(names.size(), RecentFilesMax);
    EXPECT_EQ(names[0], "/f5.mdrv");
    EXPECT_EQ(names[1], QStringLiteral("/f%1.mdrv").arg(RecentFilesMax + 2));
    EXPECT_EQ(names.count("/f5.mdrv"), 1);
}

TEST_F(MenuAndKeys, AboutNamesTheVersionAndWhereTheSettingsAre) {
    Start();
    ClickMenu("mnu_Help", {Find<QAction>("act_About")});
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(prompts.messages[0].contains(QStringLiteral(MDRV_VERSION)));
    EXPECT_TRUE(prompts.messages[0].contains(FormStorage::Location()));
    EXPECT_TRUE(prompts.messages[0].contains("ORMI28_Modem"));
    EXPECT_EQ(prompts.kindedMessages.back().first, MessageKind::Information);
}

TEST(QtTranslations, StandardButtonsSpeakRussian) {
    ASSERT_TRUE(InstallQtTranslations(*QCoreApplication::instance()));
    QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel);
    EXPECT_EQ(box.button(QDialogButtonBox::Yes)->text().remove('&'), QStringLiteral("Да"));
    EXPECT_EQ(box.button(QDialogButtonBox::No)->text().remove('&'), QStringLiteral("Нет"));
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().remove('&'), QStringLiteral("Отмена"));
}

} // namespace
} // namespace mdrv::test
