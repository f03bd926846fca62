// The editor as a keyboard user and a screen reader meet it: every command in the menu bar
// with a mnemonic of its own, the standard shortcuts each held once, undo and redo from every
// field, buttons reached with Tab and named, save and new, the status bar confirming file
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

#include "model/FileIO.h"

#include <functional>
#include <map>
#include <set>
#include <vector>

namespace mdrv::test {
namespace {

class MenuAndKeys : public EditorFixture {
public:
    using EditorFixture::Find;
    using EditorFixture::ModemList;
    using EditorFixture::SelectSection;
    using EditorFixture::SelectStringRow;

protected:
    void Start() {
        OpenFixture();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // A database with one modem, "First", read from its file, in the active window.
    void StartOnOwnFile() {
        MDMList list;
        ModemInSlot(list, 1).Name = "First";
        OpenDatabase(list);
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
        {"save as", Qt::CTRL | Qt::SHIFT | Qt::Key_S,
         [&] { return prompts.saveRequests.size() == 1; }},
        {"device page", Qt::CTRL | Qt::Key_2, [&] { return pages->currentIndex() == 1; }},
        {"driver page", Qt::CTRL | Qt::Key_1, [&] { return pages->currentIndex() == 0; }},
        {"log", Qt::CTRL | Qt::Key_L, [&] { return window->LogDock()->isVisible(); }},
        {"read the device", QKeyCombination(Qt::Key_F5),
         [&] {
             return !prompts.messages.empty() &&
                    prompts.messages.back().startsWith(QStringLiteral("Прибор не подключен"));
         }},
        {"new", Qt::CTRL | Qt::Key_N,
         [&] { return window->windowTitle().startsWith(QStringLiteral("Новая база")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModemList()->setFocus();
        QTest::keyClick(ModemList(), c.key.key(), c.key.keyboardModifiers());
        QCoreApplication::processEvents();
        EXPECT_TRUE(c.happened());
    }
}

// Two actions, or one action twice, holding a key where both can answer make an ambiguous
// shortcut: Qt then triggers neither and only warns. A key of the window answers everywhere in
// it; a key scoped to a widget answers there and, with its children, inside it; a scoped key
// on no widget only labels a menu item.
TEST_F(MenuAndKeys, NoKeyIsHeldTwice) {
    Start();
    struct Holder {
        const QAction* action;
        QKeySequence key;
    };
    const auto scopes = [](const QAction* action) {
        std::vector<const QWidget*> widgets; // empty: the whole window
        const Qt::ShortcutContext context = action->shortcutContext();
        if (context == Qt::WidgetShortcut || context == Qt::WidgetWithChildrenShortcut) {
            for (const QObject* object : action->associatedObjects()) {
                if (const auto* widget = qobject_cast<const QWidget*>(object)) {
                    widgets.push_back(widget);
                }
            }
        }
        return widgets;
    };
    const auto answersNowhere = [&scopes](const QAction* action) {
        return action->shortcutContext() != Qt::WindowShortcut &&
               action->shortcutContext() != Qt::ApplicationShortcut && scopes(action).empty();
    };
    const auto overlap = [&scopes](const QAction* a, const QAction* b) {
        const std::vector<const QWidget*> first = scopes(a);
        const std::vector<const QWidget*> second = scopes(b);
        if (first.empty() || second.empty()) {
            return true;
        }
        for (const QWidget* x : first) {
            for (const QWidget* y : second) {
                if (x == y || x->isAncestorOf(y) || y->isAncestorOf(x)) {
                    return true;
                }
            }
        }
        return false;
    };
    std::vector<Holder> held;
    int redoHolders = 0;
    for (const QAction* action : window->findChildren<QAction*>()) {
        if (answersNowhere(action)) {
            continue;
        }
        for (const QKeySequence& key : action->shortcuts()) {
            redoHolders += key == QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z) ? 1 : 0;
            for (const Holder& other : held) {
                EXPECT_FALSE(other.key == key && overlap(other.action, action))
                    << key.toString(QKeySequence::PortableText).toStdString() << " is held by "
                    << other.action->objectName().toStdString() << " and by "
                    << action->objectName().toStdString();
            }
            held.push_back({action, key});
        }
    }
    EXPECT_EQ(redoHolders, 1);
}

// The platforms' own redo keys differ: on a Linux desktop Ctrl+Shift+Z is its first one.
TEST(KeysOnce, ThePlatformsKeysJoinTheGivenOneWithoutRepeatingIt) {
    const QKeySequence redo(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
    const QKeySequence ctrlY(Qt::CTRL | Qt::Key_Y);
    const QKeySequence altShiftBackspace(Qt::ALT | Qt::SHIFT | Qt::Key_Backspace);
    const struct {
        const char* platform;
        QList<QKeySequence> bindings;
        QList<QKeySequence> expected;
    } cases[] = {
        {"Linux desktop", {redo}, {redo}},
        {"Linux desktop with Ctrl+Y", {redo, ctrlY}, {redo, ctrlY}},
        {"Windows", {ctrlY, altShiftBackspace, redo}, {redo, ctrlY, altShiftBackspace}},
        {"none", {}, {redo}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeysOnce(redo, c.bindings), c.expected) << c.platform;
    }
}

// Where the user's focus is when they press the keys: the fields claim them for their own
// typing otherwise.
struct FocusCase {
    const char* where;
    int mainPage;
    int driverTab;
    std::function<QWidget*(MenuAndKeys&)> focus;
};

TEST_F(MenuAndKeys, UndoAndRedoKeysTakeTheDocumentsStepsFromEveryField) {
    Start();
    const std::string before = Slot(0).Name;
    const auto edit = [](const char* name) {
        return [name](MenuAndKeys& test) -> QWidget* { return test.Find<QLineEdit>(name); };
    };
    const FocusCase cases[] = {
        {"the modem list", 0, 0, [](MenuAndKeys& test) -> QWidget* { return test.ModemList(); }},
        {"a number field", 0, 0, edit("ed_CmdDelay")},
        {"a GPRS text field", 1, 0, edit("edt_APN")},
        {"a grid cell being edited", 0, 1,
         [](MenuAndKeys& test) -> QWidget* {
             test.SelectSection(0);
             test.SelectStringRow(0);
             auto* grid = test.Find<QTableView>("tb_ViewStr");
             grid->setFocus();
             QTest::keyClick(grid, Qt::Key_F2);
             QWidget* editor = QApplication::focusWidget();
             EXPECT_TRUE(editor != nullptr && grid->isAncestorOf(editor)) << "no cell editor";
             return editor;
         }},
    };
    for (const FocusCase& c : cases) {
        SCOPED_TRACE(c.where);
        // A rename through the toolbar's button: a step of the document, not of any field.
        ModemList()->setFocus();
        prompts.inputs.push_back(QStringLiteral("Renamed"));
        QTest::mouseClick(Find<QToolButton>("btn_EditMdmName"), Qt::LeftButton);
        ASSERT_EQ(Slot(0).Name, "Renamed");

        Find<QTabWidget>("pgc_MainPrm")->setCurrentIndex(c.mainPage);
        Find<QTabWidget>("pgc_Mdm")->setCurrentIndex(c.driverTab);
        QWidget* field = c.focus(*this);
        ASSERT_NE(field, nullptr);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(Slot(0).Name, before);
        QWidget* focused = QApplication::focusWidget(); // an open cell editor closed meanwhile
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(Slot(0).Name, "Renamed");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(Slot(0).Name, before);
    }
}

// Typing not yet finished with Enter or Tab becomes a step of its own when Ctrl+Z is
// pressed, and that step is what it takes back; Ctrl+Shift+Z brings the typing back into
// the document.
TEST_F(MenuAndKeys, CtrlZInAFieldTakesBackItsUnfinishedTypingAsAStep) {
    Start();
    // A finished edit first, so that the document has a step before the typing.
    prompts.inputs.push_back(QStringLiteral("Renamed"));
    QTest::mouseClick(Find<QToolButton>("btn_EditMdmName"), Qt::LeftButton);
    ASSERT_EQ(Slot(0).Name, "Renamed");
    const struct {
        const char* field;
        int mainPage;
        QString typed;
        std::function<std::string(const EditorSession&)> held;
    } cases[] = {
        {"ed_CmdDelay", 0, "77",
         [](const EditorSession& session) { return std::to_string(session.Modem(0).CmdDelay); }},
        {"edt_APN", 1, "typed.apn",
         [](const EditorSession& session) { return session.Gprs().APN; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        Find<QTabWidget>("pgc_MainPrm")->setCurrentIndex(c.mainPage);
        auto* field = Find<QLineEdit>(c.field);
        const QString shown = field->text();
        const std::string held = c.held(window->Session());
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, c.typed);
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(field->text(), shown);
        EXPECT_EQ(c.held(window->Session()), held);
        EXPECT_EQ(Slot(0).Name, "Renamed"); // only the typing was taken back
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(field->text(), c.typed);
        EXPECT_EQ(c.held(window->Session()), c.typed.toStdString());
    }
}

// Each menu item is reached from the keyboard by its letter: no two in a menu share one,
// and the menu titles share none in the bar.
TEST_F(MenuAndKeys, EveryMenuItemHasAMnemonicOfItsOwn) {
    Start();
    // "Недавние файлы" is filled as it opens.
    auto* recent = window->menuBar()->findChild<QMenu*>("mnu_Recent");
    ClickMenu("mnu_File", {recent->menuAction()});
    ASSERT_GT(recent->actions().size(), 1);
    recent->close();
    window->menuBar()->findChild<QMenu*>("mnu_File")->close();

    std::function<void(QWidget*, const QString&)> walk = [&](QWidget* menu, const QString& path) {
        std::map<QString, QString> letters; // mnemonic -> the item that has it
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) {
                continue;
            }
            const QString item = path + QStringLiteral(" > ") + action->text();
            SCOPED_TRACE(item.toStdString());
            const QKeySequence mnemonic = QKeySequence::mnemonic(action->text());
            EXPECT_FALSE(mnemonic.isEmpty()) << "no mnemonic";
            const auto [at, added] = letters.emplace(mnemonic.toString(), item);
            EXPECT_TRUE(mnemonic.isEmpty() || added)
                << "the letter of " << at->second.toStdString();
            if (action->menu() != nullptr) {
                walk(action->menu(), item);
            }
        }
    };
    walk(window->menuBar(), QStringLiteral("menu bar"));
}

// "Сохранить" writes the document's own file when it has one the database can go back
// into; otherwise it is "Записать в файл базу", with its dialog.
TEST_F(MenuAndKeys, CtrlSWritesTheOwnFileWithoutADialogAndElseAsksForOne) {
    struct Case {
        const char* what;
        QString file; // the document's own file; none for a new document
        bool dialog;
    };
    const Case cases[] = {
        {"a database", "own.mdrv", false},
        {"a compressed database", "own.cmdrv", false},
        {"device data", "own.dmdrv", true},
        {"a new document", QString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window.reset();
        prompts = FakePrompts();
        Show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        const QString own = c.file.isEmpty() ? QString() : TempPath(c.file);
        if (!own.isEmpty()) {
            EditorSession maker;
            maker.RenameModem(0, "First");
            const std::filesystem::path path = ToPath(own);
            ASSERT_TRUE(c.dialog ? maker.SaveDeviceData(path, 0).ok : maker.SaveDatabase(path).ok);
            window->OpenDataFile(path);
            ASSERT_TRUE(prompts.messages.empty());
            ASSERT_EQ(Slot(0).Name, "First");
        }
        prompts.inputs.push_back(QStringLiteral("Saved"));
        QTest::mouseClick(Find<QToolButton>("btn_EditMdmName"), Qt::LeftButton);
        // A name of its own for each case: none is there to be asked about.
        const QString asked = TempPath(QStringLiteral("asked%1.mdrv").arg(&c - cases));
        prompts.saves.push_back(FileDialogAnswer{asked, 1});

        QTest::keyClick(ModemList(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(prompts.saveRequests.size(), c.dialog ? 1u : 0u);
        const QString written = c.dialog ? asked : own;
        MDMList reread;
        std::string messages;
        ASSERT_TRUE(LoadDrvFile(written.toStdString(), reread, nullptr, messages)) << messages;
        EXPECT_EQ(ModemInSlot(reread, 1).Name, "Saved");
        EXPECT_FALSE(window->isWindowModified());
        EXPECT_TRUE(StatusText().contains(QStringLiteral("База драйверов записана: ") + written));
        EXPECT_EQ(RecentFilesOf(window->Store().Text(RecentFilesKey)).value(0), written);
        EXPECT_TRUE(prompts.messages.empty());
    }
}

TEST_F(MenuAndKeys, CtrlSAsksBeforeReplacingWhatAnotherProgramWrote) {
    StartOnOwnFile();
    const QString own = TempPath("given.mdrv");
    WriteFileAtomically(own.toStdString(), "[ModemList]\r\nItem1=Another program\r\n");

    prompts.yesNo = {false};
    QTest::keyClick(ModemList(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(prompts.questions,
              std::vector<QString>{QStringLiteral(
                  "Сохранение файла|Файл изменён другой программой. Заменить его?")});
    EXPECT_TRUE(prompts.saveRequests.empty());
    EXPECT_EQ(ReadFileBytes(own.toStdString()), "[ModemList]\r\nItem1=Another program\r\n");

    prompts.yesNo = {true};
    QTest::keyClick(ModemList(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(ReadFileBytes(own.toStdString()).find("Another program") == std::string::npos);
    EXPECT_TRUE(prompts.saveRequests.empty());
}

TEST_F(MenuAndKeys, CtrlShiftSAsksForTheFileEvenWhenTheDocumentHasOne) {
    StartOnOwnFile();
    QTest::keyClick(ModemList(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(prompts.saveRequests.size(), 1u);
    EXPECT_EQ(prompts.saveRequests[0].fileName, TempPath("given.mdrv"));
}

TEST_F(MenuAndKeys, CtrlNAsksAboutUnsavedWorkAndMakesANewDatabase) {
    Start();
    prompts.inputs.push_back(QStringLiteral("Renamed"));
    QTest::mouseClick(Find<QToolButton>("btn_EditMdmName"), Qt::LeftButton);
    const std::string fixtureName = MDRV_FIXTURES "/ModemData_28.mdrv";

    QTest::keyClick(ModemList(), Qt::Key_N, Qt::ControlModifier); // Cancel
    ASSERT_EQ(prompts.saveQuestions.size(), 1u);
    EXPECT_EQ(Slot(0).Name, "Renamed");
    EXPECT_TRUE(window->isWindowModified());
    EXPECT_EQ(window->Session().FileName(), std::filesystem::path(fixtureName));

    prompts.saveAnswers.push_back(SaveAnswer::Discard);
    QTest::keyClick(ModemList(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(prompts.saveQuestions.size(), 2u);
    for (int slot = 0; slot < ModemSlotCount; ++slot) {
        EXPECT_TRUE(Slot(slot).Name.empty()) << slot;
    }
    EXPECT_TRUE(window->Session().FileName().empty());
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("Новая база")));
    EXPECT_FALSE(window->isWindowModified());
    EXPECT_FALSE(Find<QAction>("act_Undo")->isEnabled());
    EXPECT_EQ(ModemList()->currentIndex(), 0);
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
    QTest::keyClick(ModemList(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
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
