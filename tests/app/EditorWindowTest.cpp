// The frame of the editor window: start-up, stored pages, the modem list and its commands.

#include "FakePrompts.h"

#include "app/DevicePage.h"
#include "app/EditorMain.h"
#include "app/FmModemCopy.h"
#include "app/ModemTables.h"
#include "app/Screenshot.h"
#include "support/Codec1251.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <map>
#include <string>
#include <vector>

namespace mdrv::test {
namespace {

using EditorWindow = EditorFixture;

// Builds a slot holding the name exactly as passed, untrimmed and in whatever byte coding the
// caller used, plus one initialisation section with a single "ATZ" string.
MDMData NamedModem(const char* name) {
    MDMData modem;
    modem.Name = name;
    modem.Sects.push_back({0, 0, {{3, "ATZ"}}, skInit});
    return modem;
}

// With nothing stored, the window opens on the first page of both tab widgets, holds a new
// unmodified database with every slot listed, and offers the file dialogs with no file name.
TEST_F(EditorWindow, FirstRunWithoutStoredSettings) {
    Show();
    EXPECT_EQ(Find<QTabWidget>("pgc_MainPrm")->currentIndex(), 0);
    EXPECT_EQ(Find<QTabWidget>("pgc_Mdm")->currentIndex(), 0);
    // Qt replaces the "[*]" placeholder with an asterisk only while windowModified is set, so the
    // raw title still carries it here.
    EXPECT_EQ(window->windowTitle(),
              QStringLiteral("Новая база[*] - Параметры драйвера модема ОРМИ-28"));
    EXPECT_FALSE(window->isWindowModified());
    EXPECT_TRUE(Find<QComboBox>("cbx_COMPort")->isVisible());
    EXPECT_TRUE(Find<QLabel>("txt_RSLabel")->isVisible());
    // The list keeps one entry per slot whether or not the slot is free.
    EXPECT_EQ(ModemList()->count(), ModemSlotCount);
    EXPECT_EQ(ModemList()->currentIndex(), 0);
    EXPECT_FALSE(window->Reloading());
    // The page shows slot 1 of the new database: a free slot, read-only.
    EXPECT_EQ(Find<QLineEdit>("ed_InitDelay")->text(), "10");
    EXPECT_TRUE(Find<QLineEdit>("ed_InitDelay")->isReadOnly());

    // The fake prompts record each dialog request instead of showing it, so one trigger of each
    // action leaves exactly one request of each kind.
    Find<QAction>("act_OpenFile")->trigger();
    Find<QAction>("act_WriteFile")->trigger();
    ASSERT_EQ(prompts.openRequests.size(), 1u);
    ASSERT_EQ(prompts.saveRequests.size(), 1u);
    for (const FileDialogRequest& request : {prompts.openRequests[0], prompts.saveRequests[0]}) {
        EXPECT_TRUE(request.fileName.isEmpty());
        EXPECT_TRUE(request.filter.contains(QString::fromUtf8(DrvFileFilter)));
    }
    // The open dialog starts with all the kinds it reads, the save dialog with a kind to write.
    EXPECT_EQ(prompts.openRequests[0].filterIndex, 1);
    EXPECT_EQ(prompts.saveRequests[0].filterIndex, 2);
    // The save dialog's filter is exactly the driver-file filter, while the open filter only has
    // to contain it next to the other kinds it reads.
    EXPECT_EQ(prompts.saveRequests[0].filter, QString::fromUtf8(DrvFileFilter));
}

// Each action's caption, tooltip and icon are checked by object name; a missing action stops only
// its own case.
TEST_F(EditorWindow, ActionsCarryTheirCaptionsAndHints) {
    Show();
    struct Case {
        const char* name;
        QString caption;
        QString hint;
    };
    const Case cases[] = {
        {"act_OpenFile", "Читать файл базы", "Чтение базы драйверов из файла"},
        {"act_WriteFile", "Записать в файл базу", "Запись базы драйверов в файл"},
        {"act_EditMdmName", "Переименовать модем…", "Редактировать имя модема"},
        {"act_DelMdm", "Удалить модем…", "Удалить модем"},
        {"act_GetMdmData", "Читать из прибора", "Читать параметры модемов из прибора"},
        {"act_PutMdmData", "Записать в прибор", "Записать параметры модемов в прибор"},
    };
    for (const Case& c : cases) {
        auto* action = Find<QAction>(c.name);
        ASSERT_NE(action, nullptr);
        // The menu's mnemonic marks aside.
        EXPECT_EQ(action->text().remove(QLatin1Char('&')), c.caption) << c.name;
        EXPECT_EQ(action->toolTip(), c.hint) << c.name;
        EXPECT_FALSE(action->icon().isNull()) << c.name;
    }
}

// A change made to the driver tabs while the device page is in front is overridden when the user
// comes back to the main page.
TEST_F(EditorWindow, DriverSubPageComesBackAfterTheDevicePage) {
    Show();
    auto* main = Find<QTabWidget>("pgc_MainPrm");
    auto* driver = Find<QTabWidget>("pgc_Mdm");
    driver->setCurrentIndex(1);
    main->setCurrentIndex(1);
    driver->setCurrentIndex(0); // not the page the user left
    main->setCurrentIndex(0);
    // Index 1, the sub-page the user left, wins over the 0 set while the driver tabs were hidden.
    EXPECT_EQ(driver->currentIndex(), 1);
}

// Closing the window stores both page indexes under "MainPage" and "MdmPage", and the next window
// reads them back.
TEST_F(EditorWindow, PagesAreRestoredInTheNextRun) {
    Show();
    Find<QTabWidget>("pgc_Mdm")->setCurrentIndex(1);
    Find<QTabWidget>("pgc_MainPrm")->setCurrentIndex(1);
    CloseAndDestroy();
    EXPECT_EQ(StoredValue("MainPage").toInt(), 1);
    EXPECT_EQ(StoredValue("MdmPage").toInt(), 1);

    Show();
    EXPECT_EQ(Find<QTabWidget>("pgc_MainPrm")->currentIndex(), 1);
    // The driver sub-page is checked only after returning to the main page, because the page the
    // user left is put back on that return.
    Find<QTabWidget>("pgc_MainPrm")->setCurrentIndex(0);
    EXPECT_EQ(Find<QTabWidget>("pgc_Mdm")->currentIndex(), 1);
}

// Only slots 0 and 9 are named; every other slot shows as free, and all entries are still present.
TEST_F(EditorWindow, ModemListShowsSlotNumbersRightAligned) {
    MDMList list;
    list.Modems[0] = NamedModem("  First  ");
    list.Modems[9] = NamedModem("Tenth");
    OpenDatabase(list);
    // The slot number is right-aligned to two characters and followed by a dot; a named slot adds
    // two blanks and the trimmed name, so "  First  " in slot index 0 becomes " 1.  First", and
    // index 9 gives "10.  Tenth".
    EXPECT_EQ(ModemList()->itemText(0), QStringLiteral(" 1.  First"));
    EXPECT_EQ(ModemList()->itemText(1), QStringLiteral(" 2. (свободно)"));
    EXPECT_EQ(ModemList()->itemText(9), QStringLiteral("10.  Tenth"));
    EXPECT_EQ(ModemList()->itemText(14), QStringLiteral("15. (свободно)"));
}

// Slot names are held as CP1251 bytes; the fixture's third slot must decode without '?'
// replacements and keep its bytes after the page shows it and stores it again.
TEST_F(EditorWindow, CyrillicNamesSurviveTheWayThroughThePage) {
    OpenFixture();
    const QString name = FromCp1251(Slot(2).Name);
    EXPECT_FALSE(name.contains(QLatin1Char('?')));
    EXPECT_GT(name.front().unicode(), 0x400); // a Cyrillic letter
    EXPECT_EQ(ModemList()->itemText(2), QStringLiteral(" 3.  ") + name);
    const std::string before = Slot(2).Name;
    ModemList()->setCurrentIndex(2);
    // Leaving the slot stores the page, which writes the name back through the reverse conversion.
    ModemList()->setCurrentIndex(0);
    EXPECT_EQ(Slot(2).Name, before);
}

// The rename prompt carries its title and the current name joined by '|'; the typed name is
// trimmed, then cut to twenty characters.
TEST_F(EditorWindow, RenameCutsLongNamesAndCancelKeepsTheName) {
    OpenFixture();
    ModemList()->setCurrentIndex(1);
    prompts.inputs.push_back(QStringLiteral("  A name that is much longer than twenty  "));
    Find<QAction>("act_EditMdmName")->trigger();
    ASSERT_EQ(prompts.inputPrompts.size(), 1u);
    EXPECT_EQ(prompts.inputPrompts[0], QStringLiteral("Новое имя модема|Wavecom Fastrack"));
    EXPECT_EQ(ModemList()->currentIndex(), 1);
    // Trimmed to "A name that is much longer than twenty", the first twenty characters are "A name
    // that is much ", so the trailing blank after the cut is kept.
    EXPECT_EQ(ModemList()->itemText(1), QStringLiteral(" 2.  A name that is much "));

    Find<QAction>("act_EditMdmName")->trigger(); // cancelled
    EXPECT_EQ(ModemList()->itemText(1), QStringLiteral(" 2.  A name that is much "));

    // The new name reaches the slot data only when the page is stored, which selecting another
    // slot does.
    ModemList()->setCurrentIndex(0); // stores slot 2
    EXPECT_EQ(Slot(1).Name, "A name that is much ");
}

// Renaming to another slot's name is refused even when it differs in case or surrounding blanks,
// but a slot may take its own name in other letters, and a name one character shorter is distinct.
TEST_F(EditorWindow, RenameRefusesANameTheFileCouldNotTellFromAnother) {
    struct Case {
        int slot; // index of the slot renamed
        const char* typed;
        const char* kept; // the slot's name afterwards
        bool refused;
    };
    const Case cases[] = {
        {1, "SIEMENS MC35I", "Wavecom Fastrack", true},
        {1, " siemens mc35i ", "Wavecom Fastrack", true},
        {0, "SIEMENS MC35I", "SIEMENS MC35I", false}, // its own name in other letters
        {1, "Siemens MC35", "Siemens MC35", false},
    };
    // Each earlier accepted rename leaves the window modified, so reopening the fixture would ask
    // whether to save; Discard answers that question.
    prompts.unansweredSave = SaveAnswer::Discard; // each case opens the file again
    for (const Case& c : cases) {
        prompts.messages.clear();
        OpenFixture();
        ModemList()->setCurrentIndex(c.slot);
        prompts.inputs.push_back(QString::fromUtf8(c.typed));
        QTest::mouseClick(Find<QToolButton>("btn_EditMdmName"), Qt::LeftButton);
        EXPECT_EQ(Slot(c.slot).Name, c.kept) << c.typed;
        // An accepted rename marks the window modified; a refused one leaves it clean and reports
        // the clashing slot as "модема 1" with its name.
        EXPECT_EQ(window->isWindowModified(), !c.refused) << c.typed;
        if (c.refused) {
            ASSERT_EQ(prompts.messages.size(), 1u) << c.typed;
            EXPECT_TRUE(prompts.messages[0].startsWith(
                QStringLiteral("Имя совпадает с именем модема 1 «Siemens MC35i»")))
                << prompts.messages[0].toStdString();
        } else {
            EXPECT_TRUE(prompts.messages.empty()) << c.typed;
        }
    }
}

// Deleting asks a yes/no question with "Удалить" as the yes verb; a "no" keeps the slot, a "yes"
// empties its name and sections while the list keeps all its entries and the selection stays on
// the emptied slot.
TEST_F(EditorWindow, EmptyingSlotThreeKeepsFifteenEntries) {
    OpenFixture();
    ModemList()->setCurrentIndex(2);
    prompts.yesNo.push_back(false);
    Find<QAction>("act_DelMdm")->trigger();
    EXPECT_FALSE(Slot(2).Name.empty());

    prompts.yesNo.push_back(true);
    Find<QAction>("act_DelMdm")->trigger();
    EXPECT_EQ(prompts.questions.back(),
              QStringLiteral("Удаление модема|Удалить текущий модем из списка?"));
    EXPECT_EQ(prompts.yesVerbs.back(), QStringLiteral("Удалить"));
    EXPECT_EQ(ModemList()->count(), ModemSlotCount);
    EXPECT_EQ(ModemList()->itemText(2), QStringLiteral(" 3. (свободно)"));
    EXPECT_EQ(ModemList()->currentIndex(), 2);
    EXPECT_TRUE(Slot(2).Name.empty());
    EXPECT_TRUE(Slot(2).Sects.empty());
}

// The copy source dialog is offered every slot's line; the fake answers with index 1, and because
// the target slot is free the window then asks for a name with an empty default.
TEST_F(EditorWindow, CopyIntoAFreeSlotAsksForAName) {
    OpenFixture();
    ModemList()->setCurrentIndex(5);
    prompts.copies.push_back(1);
    prompts.inputs.push_back(QStringLiteral("Copy"));
    Find<QToolButton>("btn_CopyMdm")->click();
    ASSERT_EQ(prompts.copyLists.size(), 1u);
    EXPECT_EQ(prompts.copyLists[0].size(), ModemSlotCount);
    ASSERT_EQ(prompts.inputPrompts.size(), 1u);
    EXPECT_EQ(prompts.inputPrompts[0], QStringLiteral("Новое имя модема|"));
    // The page already shows the source slot's values before any store.
    EXPECT_EQ(Find<QLineEdit>("ed_InitDelay")->text(), QStringLiteral("15"));

    // Selecting another slot stores the page; the target must then match the source driver except
    // for the name typed.
    ModemList()->setCurrentIndex(0);
    MDMData expected = Slot(1);
    expected.Name = "Copy";
    ExpectSameDriver(Slot(5), expected);
}

// Choosing the current slot as its own source gives one warning and leaves the slot unchanged.
TEST_F(EditorWindow, CopyOntoItselfChangesNothing) {
    OpenFixture();
    ModemList()->setCurrentIndex(1);
    const MDMData before = Slot(1);
    prompts.copies.push_back(1);
    Find<QToolButton>("btn_CopyMdm")->click();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0], QStringLiteral("Не имеет смысла копировать \"сам в себя\""));
    EXPECT_EQ(prompts.kindedMessages.back().first, MessageKind::Warning);
    EXPECT_EQ(Slot(1), before);
}

// Writing the file first checks for duplicate names: case is ignored but inner blanks count; each
// group of equal names is listed in slot order with one-based numbers joined by ", " and " и ".
TEST_F(EditorWindow, NameCheckComparesNamesAsTheFileFindsThemAndNamesTheClashingSlots) {
    struct Case {
        const char* name;
        std::map<int, const char*> names; // slot index -> name
        const char* clashes;              // the lines after the message; null: the names pass
    };
    const Case cases[] = {
        {"case differs", {{0, "Modem"}, {4, "modem"}}, "\nМодемы 1 и 5: «Modem»"},
        {"blanks inside count", {{0, "Mo dem"}, {4, "Modem"}}, nullptr},
        {"one pair", {{0, "Modem"}, {4, "Modem"}}, "\nМодемы 1 и 5: «Modem»"},
        {"three alike and a pair",
         {{1, "A"}, {2, "Б"}, {6, "A"}, {9, "Б"}, {14, "A"}},
         "\nМодемы 2, 7 и 15: «A»\nМодемы 3 и 10: «Б»"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Prompt records are reset so that each case counts only its own save dialogs and stops.
        prompts = FakePrompts{};
        MDMList list;
        for (const auto& [slot, name] : c.names) {
            // Names are given as UTF-8 literals but slots hold CP1251 bytes, so each one is
            // converted first.
            list.Modems[std::size_t(slot)] = NamedModem(Utf8ToCp1251(name).c_str());
        }
        OpenDatabase(list);
        QTest::mouseClick(Find<QToolButton>("btn_WriteFile"), Qt::LeftButton);
        // Exactly one outcome per case: the save dialog when names pass, or one stop message when
        // they clash and nothing is saved.
        EXPECT_EQ(prompts.saveRequests.size(), c.clashes == nullptr ? 1u : 0u);
        EXPECT_EQ(prompts.stops.size(), c.clashes == nullptr ? 0u : 1u);
        if (c.clashes != nullptr && !prompts.stops.empty()) {
            EXPECT_EQ(prompts.stops[0], QStringLiteral("Совпадение имен|Совпадение имен модемов "
                                                       "не допускается.\nДанные не сохранены") +
                                            QString::fromUtf8(c.clashes));
        }
        // Each case ends by destroying the window, so the next OpenDatabase call starts without
        // it.
        window.reset();
    }
}

// A field emptied and then stored by a change of slot leaves the slot's value, 60, unchanged, and
// shows 60 again on return.
TEST_F(EditorWindow, AFieldLeftEmptyKeepsTheNumberTheSlotHolds) {
    OpenFixture();
    auto* edit = Find<QLineEdit>("edDataTimeout");
    ASSERT_EQ(edit->text(), "60");
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    ASSERT_TRUE(edit->text().isEmpty());
    ModemList()->setCurrentIndex(1);
    EXPECT_EQ(Slot(0).DataTimeout, 60);
    ModemList()->setCurrentIndex(0);
    EXPECT_EQ(edit->text(), "60");
}

// Left empty, by Tab or by a store of the page, a field shows the number kept again.
TEST_F(EditorWindow, AnEmptiedFieldShowsTheKeptNumberWhenLeftOrStored) {
    OpenFixture();
    // Tab only moves focus between widgets of the active window, so the window is made active and
    // waited for before any key is sent.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* edit = Find<QLineEdit>("edDataTimeout");
    const auto empty = [edit] {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Backspace);
        ASSERT_TRUE(edit->text().isEmpty());
    };
    // In the first case select-all and Return without typing keep 60; in the second, "75" replaces
    // the selection and Return commits it, so emptying and leaving the field must show 75.
    for (const auto& [typed, kept] : {std::pair{"", 60}, std::pair{"75", 75}}) {
        SCOPED_TRACE(typed);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, typed);
        QTest::keyClick(edit, Qt::Key_Return);
        empty();
        QTest::keyClick(edit, Qt::Key_Tab);
        // Tab moves focus to the answer timeout field; losing focus is what refills the empty
        // field.
        EXPECT_EQ(QApplication::focusWidget(), Find<QLineEdit>("ed_AnsTimeout"));
        EXPECT_EQ(edit->text(), QString::number(kept));
        EXPECT_EQ(Slot(0).DataTimeout, kept);
    }
    // Stored while the field is still empty, as a command does: it shows the number stored.
    empty();
    // The store is called directly while focus is still in the empty field, so no focus change can
    // refill it beforehand.
    window->StoreModemPage();
    EXPECT_EQ(edit->text(), "75");
    EXPECT_EQ(Slot(0).DataTimeout, 75);
}

// The GPRS box decides whether GPRS sections are listed and whether the GPRS group is enabled;
// unchecking it and storing sets MdmType to 0 but keeps the GPRS strings in the slot.
TEST_F(EditorWindow, GprsCheckBoxFiltersSectionsAndIsStored) {
    OpenFixture(); // slot 1 is a GPRS modem
    auto names = [this] {
        QStringList list;
        for (const SectRow& row : window->DriverTab().SectTable().Visible()) {
            list << row.Name;
        }
        return list;
    };
    const QStringList plain = {"Инициализация", "Отбой звонка", "Ответ на звонок", "Ответы модема"};
    const QStringList all = plain + QStringList{"Инициализация GPRS", "Сброс GPRS"};
    EXPECT_EQ(names(), all);
    EXPECT_TRUE(Find<QWidget>("grp_GPRSPrm")->isEnabled());

    Find<QCheckBox>("cb_GPRS")->click();
    EXPECT_EQ(names(), plain);
    EXPECT_FALSE(Find<QWidget>("grp_GPRSPrm")->isEnabled());

    // Moving away and back stores the page and reloads it from the slot, so the box state must
    // come from the slot data.
    ModemList()->setCurrentIndex(1);
    ModemList()->setCurrentIndex(0);
    EXPECT_FALSE(Find<QCheckBox>("cb_GPRS")->isChecked());
    EXPECT_EQ(names(), plain);
    EXPECT_EQ(Slot(0).MdmType, 0);
    // Hidden, not dropped: checking the box again brings them back.
    EXPECT_FALSE(StringsOfKind(Slot(0), skInitGPRS).empty());
    EXPECT_FALSE(StringsOfKind(Slot(0), skResetGPRS).empty());
}

// The dialog as the user meets it: an instruction, only the named slots, OK only once a line
// is chosen, and the answer is the slot of the chosen line.
TEST(CopySourceDialog, OffersNamedSlotsAndOkOnlyForAChosenLine) {
    const QStringList lines = {ModemVisName(1, "A"), ModemVisName(2, {}), ModemVisName(3, "B"),
                               ModemVisName(4, {}), ModemVisName(5, "(свободно)")};
    enum class Choose { ClickAndOk, DoubleClick, KeysAndEnter };
    struct Case {
        const char* name;
        Choose how;
        int row;
        int slot;
    };
    const Case cases[] = {{"click, then OK", Choose::ClickAndOk, 1, 2},
                          {"double click", Choose::DoubleClick, 2, 4},
                          {"arrow keys, then Enter", Choose::KeysAndEnter, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tfm_ModemCopySrc dialog;
        dialog.SetModemList(lines);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        auto* list = dialog.findChild<QListWidget*>("List");
        auto* ok = dialog.findChild<QPushButton*>("btn_Ok");
        auto* hint = dialog.findChild<QLabel*>("lbl_Hint");
        ASSERT_NE(list, nullptr);
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(hint != nullptr &&
                    hint->text() == QStringLiteral("Выберите модем, данные которого будут "
                                                   "скопированы в текущую ячейку"));
        ASSERT_EQ(list->count(), 3);
        EXPECT_EQ(list->item(0)->text(), QStringLiteral(" 1.  A"));
        EXPECT_EQ(list->item(1)->text(), QStringLiteral(" 3.  B"));
        // A modem named like a free slot is still a modem.
        EXPECT_EQ(list->item(2)->text(), QStringLiteral(" 5.  (свободно)"));

        EXPECT_FALSE(ok->isEnabled());
        QTest::mouseClick(ok, Qt::LeftButton); // nothing chosen: nothing happens
        EXPECT_TRUE(dialog.isVisible());
        // Centre of the case's row, in viewport coordinates, where the mouse clicks land.
        const QPoint at = list->visualItemRect(list->item(c.row)).center();
        switch (c.how) {
        case Choose::ClickAndOk:
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            EXPECT_TRUE(ok->isEnabled());
            QTest::mouseClick(ok, Qt::LeftButton);
            break;
        case Choose::DoubleClick:
            // A single click selects the row first; the double click then accepts the dialog
            // without OK.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
            break;
        case Choose::KeysAndEnter:
            list->setFocus();
            QTest::keyClick(list, Qt::Key_Down);
            QTest::keyClick(list, Qt::Key_Up); // back on the first line, whatever was current
            EXPECT_TRUE(ok->isEnabled());
            QTest::keyClick(list, Qt::Key_Return);
            break;
        }
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.ChosenIndex(), c.slot);
    }
}

// With every slot free the list stays empty, the hint says there is nothing to copy and OK stays
// disabled, without the dialog even being shown.
TEST(CopySourceDialog, SaysSoWhenEverySlotIsFree) {
    Tfm_ModemCopySrc dialog;
    QStringList lines;
    for (int id = 1; id <= ModemSlotCount; ++id) {
        lines << ModemVisName(id, {});
    }
    dialog.SetModemList(lines);
    const auto* hint = dialog.findChild<QLabel*>("lbl_Hint");
    EXPECT_EQ(dialog.findChild<QListWidget*>("List")->count(), 0);
    EXPECT_TRUE(hint != nullptr && hint->text().startsWith("Копировать нечего"));
    EXPECT_FALSE(dialog.findChild<QPushButton*>("btn_Ok")->isEnabled());
}

// Options are parsed from the argument words alone; on failure the result is empty and the error
// text is filled.
TEST(EditorCommandLine, ParsesPortFileAndScreenshot) {
    QString error;
    const auto options = ParseEditorOptions(
        {"--port", "/dev/pts/3", "db.mdrv", "--screenshot", "out.png", "--page", "2"}, error);
    ASSERT_TRUE(options) << error.toStdString();
    EXPECT_EQ(options->port, "/dev/pts/3");
    EXPECT_EQ(options->file, "db.mdrv");
    EXPECT_EQ(options->screenshot, "out.png");
    EXPECT_EQ(options->page, 2);

    using Words = std::vector<std::string>;
    // Refused: --port without a value, page 3 while 2 is accepted, a page that is not a number, a
    // second positional file and an unknown option.
    for (const Words& bad : {Words{"--port"}, Words{"--page", "3"}, Words{"--page", "x"},
                             Words{"a", "b"}, Words{"--bogus"}}) {
        error.clear();
        EXPECT_FALSE(ParseEditorOptions(bad, error)) << ::testing::PrintToString(bad);
        EXPECT_FALSE(error.isEmpty());
    }
}

// No group repeats the caption of the tab it sits on.
TEST_F(EditorWindow, NoGroupRepeatsTheTitleOfItsTab) {
    Show();
    const QList<QTabWidget*> tabWidgets = window->findChildren<QTabWidget*>();
    ASSERT_GE(tabWidgets.size(), 2);
    for (const QTabWidget* tabs : tabWidgets) {
        for (int i = 0; i < tabs->count(); ++i) {
            for (const QGroupBox* group : tabs->widget(i)->findChildren<QGroupBox*>()) {
                EXPECT_NE(group->title().trimmed(), tabs->tabText(i))
                    << group->objectName().toStdString();
            }
        }
    }
}

// A 1366×768 screen at 150 % is about 910×512 logical pixels; less the taskbar, the title
// bar and the menu bar, the window must come down to 900×440 with the log shown and keep its
// status bar in view.
TEST_F(EditorWindow, ShrinksToASmallScreenAndKeepsTheStatusBarInView) {
    const QSize small(900, 440);
    Show();
    Find<QAction>("act_ShowLog")->trigger();
    // Events are processed so that the shown log dock is laid out before the minimum size is read.
    QCoreApplication::processEvents();
    // The larger of the size hint and any minimum set on the window is what the window cannot go
    // below.
    const QSize minimum = window->minimumSizeHint().expandedTo(window->minimumSize());
    EXPECT_LE(minimum.width(), small.width());
    EXPECT_LE(minimum.height(), small.height());

    window->resize(small);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->size(), small);
    const QStatusBar* bar = window->statusBar();
    EXPECT_TRUE(bar->isVisible());
    // The status bar's geometry must lie wholly inside the window rectangle at 900×440.
    EXPECT_TRUE(window->rect().contains(bar->geometry()))
        << bar->geometry().y() << "+" << bar->geometry().height();
    EXPECT_TRUE(Find<QWidget>("dock_ExchangeLog")->isVisible());
}

// A screenshot run shows the window and takes its picture before any event of the screen: the
// page it asks for must be laid out for the picture (no scroll bars left from the hidden
// page's size) and the window painted once, by the picture, not also on the way.
TEST_F(EditorWindow, AScreenshotLaysOutThePageAndPaintsTheWindowOnce) {
    // Counts paint events reaching the window without consuming them, since the filter always
    // returns false.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter;
    Create().show();
    window->installEventFilter(&counter);
    auto* pages = Find<QTabWidget>("pgc_MainPrm");
    QTabBar* tabs = pages->tabBar();
    // Clicking the tab bar switches the main page the way the user would, to the page that holds a
    // scroll area.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    ASSERT_EQ(pages->currentIndex(), 1);
    const auto* scroll = pages->widget(1)->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);

    const QPixmap picture = RenderLaidOut(*window);
    // The picture covers the whole window in device pixels, that is its logical size times the
    // pixel ratio.
    EXPECT_EQ(picture.size(), window->size() * picture.devicePixelRatio());
    EXPECT_EQ(counter.paints, 1);
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisibleTo(window.get()));
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisibleTo(window.get()));
}

// Each page says when the user finishes an edit there, and only then.
TEST_F(EditorWindow, PagesTellWhenTheUserFinishesAnEdit) {
    OpenFixture();
    auto* driverPage = Find<DriverPage>("pg_Common");
    auto* devicePage = Find<DevicePage>("GPRSTabSheet1");
    QSignalSpy driverEdits(driverPage, &DriverPage::Edited);
    QSignalSpy deviceEdits(devicePage, &DevicePage::Edited);
    struct Case {
        const char* widget;
        Qt::Key finish;
        QSignalSpy* spy;
    };
    const Case cases[] = {{"ed_InitDelay", Qt::Key_Return, &driverEdits},
                          {"ed_GPRSInitDel", Qt::Key_Return, &driverEdits},
                          {"cb_GPRS", Qt::Key_Space, &driverEdits},
                          {"edt_APN", Qt::Key_Return, &deviceEdits},
                          {"ed_ConnectTimeHour", Qt::Key_Return, &deviceEdits}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widget);
        const qsizetype driverBefore = driverEdits.count();
        const qsizetype deviceBefore = deviceEdits.count();
        auto* widget = Find<QWidget>(c.widget);
        QTest::keyClicks(widget, "1");
        // Typing "1" alone must leave both counts where they were.
        EXPECT_EQ(driverEdits.count() + deviceEdits.count(), driverBefore + deviceBefore);
        QTest::keyClick(widget, c.finish);
        EXPECT_EQ(driverEdits.count() - driverBefore, c.spy == &driverEdits ? 1 : 0);
        EXPECT_EQ(deviceEdits.count() - deviceBefore, c.spy == &deviceEdits ? 1 : 0);
    }
    // Loading a modem is no edit of the user's.
    const qsizetype before = driverEdits.count();
    // Selecting a slot programmatically loads its values into the page, which must not count as an
    // edit.
    window->SelectModem(1);
    EXPECT_EQ(driverEdits.count(), before);
}

} // namespace
} // namespace mdrv::test
