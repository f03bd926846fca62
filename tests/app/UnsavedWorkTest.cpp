// The editor keeps the engineer's work: what a cell holds reaches the file, nothing is
// replaced without a question, every change can be undone, and input is never changed
// behind the user's back. Driven with key and mouse events, as a user works.
#include "FakePrompts.h"

#include "model/FileIO.h"
#include "support/Codec1251.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolTip>

#include <functional>
#include <string>

namespace mdrv::test {
namespace {

// Fixture on EditorFixture: each test opens the window, drives it with real mouse clicks and key
// presses, and queues the answers to its questions and file dialogs in `prompts` before the
// command that asks them.
class UnsavedWork : public EditorFixture {
protected:
    // The fixture database, the window active so that its shortcuts work.
    void Start() {
        // A download that is not stopped by the question fails at once, offline too.
        StoreValue("DownloadHost", "127.0.0.1:1");
        // The window must exist before it can be made active, and Undo, Redo and the toolbar
        // shortcuts send their keys to the window, which only reach its shortcuts while it is the
        // active window.
        OpenFixture();
        QApplication::setActiveWindow(window.get());
        // Start returns void, so ASSERT_TRUE is allowed here; on failure it returns from Start
        // only, and the test goes on with the failure recorded.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    QToolButton* Button(const char* name) { return Find<QToolButton>(name); }
    void Click(const char* button) { ClickVisible(Button(button)); }
    // A user clicks only what is shown: the page that holds the button comes first.
    void ClickVisible(QWidget* widget) {
        // Selects the main page that contains the widget; a widget on no page leaves the current
        // page as it is, and the visibility check below then decides.
        auto* pages = Find<QTabWidget>("pgc_MainPrm");
        for (int i = 0; i < pages->count(); ++i) {
            if (pages->widget(i)->isAncestorOf(widget)) {
                pages->setCurrentIndex(i);
            }
        }
        // QTest delivers a click even to a hidden widget, so without this check a button the user
        // could not reach would still pass the test.
        ASSERT_TRUE(widget->isVisible());
        QTest::mouseClick(widget, Qt::LeftButton);
    }
    // The tool button that shows `action` in its toolbar.
    void ClickAction(const char* action) {
        QAction* act = Find<QAction>(action);
        // widgetForAction returns nullptr on a toolbar that does not hold the action, and
        // qobject_cast of nullptr is nullptr, so such toolbars are skipped; the first toolbar that
        // shows the action gets the click.
        for (QToolBar* bar : window->findChildren<QToolBar*>()) {
            if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(act))) {
                ClickVisible(button);
                return;
            }
        }
        // Reached when no toolbar shows the action; the failure is recorded and the test goes on.
        ADD_FAILURE() << "no button shows " << action;
    }
    // Replaces the field's text as a user does: select all, type, and Enter.
    void Type(const char* field, const QString& text, bool finish = true) {
        auto* edit = Find<QLineEdit>(field);
        edit->setFocus();
        // Ctrl+A selects the old text so the typed text replaces it: a field holding "10" given
        // "77" ends as "77", not "1077".
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, text);
        // With finish false nothing commits the text, so a test can see what the field kept while
        // typing.
        if (finish) {
            QTest::keyClick(edit, Qt::Key_Return);
        }
    }
    void ShowSections(int sectIdx) {
        // The section grid sits on the second inner page of the first main page; SelectSection
        // then picks the section by its row.
        Find<QTabWidget>("pgc_MainPrm")->setCurrentIndex(0);
        Find<QTabWidget>("pgc_Mdm")->setCurrentIndex(1);
        SelectSection(sectIdx);
    }
    void ShowCommon() {
        Find<QTabWidget>("pgc_MainPrm")->setCurrentIndex(0);
        Find<QTabWidget>("pgc_Mdm")->setCurrentIndex(0);
    }
    void ClickGprsFlag() {
        ShowCommon();
        auto* box = Find<QCheckBox>("cb_GPRS");
        // On the box itself, not on the empty end of a stretched widget.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }
    QTableView* Strings() { return Find<QTableView>("tb_ViewStr"); }
    // The cell editor is a QLineEdit child of the viewport that exists only while a cell is being
    // edited, so findChild returns nullptr when none is open.
    QLineEdit* CellEditor() { return Strings()->viewport()->findChild<QLineEdit*>(); }
    QString CellText(int row) {
        // Read from the table model, not the view, so the value is what the model holds after any
        // commit.
        return window->DriverTab().StrTable().index(row, StrTableModel::ColText).data().toString();
    }
    // Sent to the window rather than a widget, so it acts through the window's shortcut for undo.
    void Undo() { QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier); }
    void Redo() {
        QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    }
    // Saves the database through its toolbar button into `name`; what the file holds.
    MDMList SaveWithButton(const QString& name) {
        // Queued before the click, because the save dialog is asked during the click.
        prompts.saves.push_back(FileDialogAnswer{TempPath(name), 1});
        Click("btn_WriteFile");
        MDMList saved;
        std::string messages;
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value; a failed load returns an empty MDMList and the caller's own checks then fail.
        EXPECT_TRUE(LoadDrvFile(TempPath(name).toStdString(), saved, nullptr, messages))
            << messages;
        return saved;
    }
};

// --- the grid's cells -----------------------------------------------------------------------

TEST_F(UnsavedWork, ACellOnlyOpenedAndClosedKeepsItsAT) {
    // Opening the second Init string's editor and pressing Return with nothing typed must leave
    // the text, the modified mark and the saved file unchanged.
    Start();
    ShowSections(0);
    SelectStringRow(1);
    ASSERT_EQ(CellText(1), "ATE0");
    QTest::keyClick(Strings(), Qt::Key_F2);
    ASSERT_NE(CellEditor(), nullptr);
    QTest::keyClick(CellEditor(), Qt::Key_Return);
    // The view commits the editor after Return through the event loop, so events are processed
    // before the text is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(CellText(1), "ATE0");
    EXPECT_FALSE(window->isWindowModified());
    EXPECT_EQ(StringsOfKind(SaveWithButton("kept.mdrv").Modems[0], skInit)[1].Text, "ATE0");
}

// --- the question before anything is replaced ---------------------------------------------

TEST_F(UnsavedWork, ClosingAsksOnlyWhenThereIsSomethingToLose) {
    // Each case sets whether to edit, the answer to the save question and whether the file dialog
    // gets a path, then what close() must return and whether the file exists.
    struct Case {
        const char* name;
        bool edit;
        std::optional<SaveAnswer> answer;
        bool saveDialogAnswered;
        bool closes;
        bool fileWritten;
    };
    const Case cases[] = {
        {"nothing edited", false, std::nullopt, false, true, false},
        {"cancel", true, SaveAnswer::Cancel, false, false, false},
        {"do not save", true, SaveAnswer::Discard, false, true, false},
        {"save", true, SaveAnswer::Save, true, true, true},
        {"save, but the dialog is cancelled", true, SaveAnswer::Save, false, false, false},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh FakePrompts and window for each case, so queued answers, recorded questions and
        // edits do not carry into the next case.
        prompts = FakePrompts{};
        window.reset();
        Start();
        ++run;
        if (c.edit) {
            Type("ed_InitDelay", "77");
        }
        EXPECT_EQ(window->isWindowModified(), c.edit);
        if (c.answer) {
            prompts.saveAnswers.push_back(*c.answer);
        }
        // Each run writes its own numbered file, so the file written by the "save" case cannot
        // satisfy another case's existence check.
        const QString target = TempPath(QString("closing-%1.mdrv").arg(run));
        if (c.saveDialogAnswered) {
            prompts.saves.push_back(FileDialogAnswer{target, 1});
        }
        // QWidget::close returns whether the close was accepted.
        EXPECT_EQ(window->close(), c.closes);
        // The question is asked only when there is an edit: no edit, no question.
        EXPECT_EQ(prompts.saveQuestions.size(), c.edit ? 1u : 0u);
        EXPECT_EQ(QFile::exists(target), c.fileWritten);
        // A refused close must keep the edit both in the field and in the database slot.
        if (!c.closes) {
            EXPECT_EQ(Find<QLineEdit>("ed_InitDelay")->text(), "77") << "the edit is still there";
            EXPECT_EQ(Slot(0).InitDelay, 77);
        }
    }
}

TEST_F(UnsavedWork, CommandsThatReplaceTheDatabaseAskFirstAndCancelKeepsEverything) {
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    // Each command would replace the whole database, so each must ask before it acts.
    const Case cases[] = {
        {"open", [this] { this->ClickAction("act_OpenFile"); }},
        {"device data open", [this] { this->ClickAction("act_OpenDevFile"); }},
        {"download", [this] { this->Click("btn_GetFromHTTP"); }},
        {"device read", [this] { this->ClickAction("act_GetMdmData"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts = FakePrompts{};
        window.reset();
        Start();
        Type("ed_InitDelay", "77");
        prompts.saveAnswers.push_back(SaveAnswer::Cancel);
        c.run();
        EXPECT_EQ(prompts.saveQuestions.size(), 1u);
        // No open or save dialog requested and no message shown: the command stopped right at the
        // answer Cancel.
        EXPECT_TRUE(prompts.openRequests.empty());
        EXPECT_TRUE(prompts.saveRequests.empty());
        EXPECT_TRUE(prompts.messages.empty());
        EXPECT_EQ(Slot(0).InitDelay, 77);
        EXPECT_EQ(Find<QLineEdit>("ed_InitDelay")->text(), "77");
        EXPECT_TRUE(window->isWindowModified());
    }
}

TEST_F(UnsavedWork, TheTitleNamesTheFileAndMarksUnsavedChanges) {
    Start();
    // "[*]" is where Qt places the modified mark in a window title; the title starts with the
    // opened file's name.
    EXPECT_TRUE(window->windowTitle().startsWith("ModemData_28.mdrv[*]"))
        << window->windowTitle().toStdString();
    EXPECT_FALSE(window->isWindowModified());
    Type("ed_InitDelay", "77");
    EXPECT_TRUE(window->isWindowModified());
    // Undoing the only edit returns to the file as opened, so the mark clears and the field shows
    // the fixture's 10 again.
    Undo();
    EXPECT_FALSE(window->isWindowModified());
    EXPECT_EQ(Find<QLineEdit>("ed_InitDelay")->text(), "10");
    Redo();
    EXPECT_TRUE(window->isWindowModified());
    SaveWithButton("renamed.mdrv");
    EXPECT_FALSE(window->isWindowModified());
    // Saving under a new name moves the title to that name and clears the mark.
    EXPECT_TRUE(window->windowTitle().startsWith("renamed.mdrv[*]"));
}

// --- undo -----------------------------------------------------------------------------------

TEST_F(UnsavedWork, UndoStopsAtTheFileThatWasOpened) {
    Start();
    Type("ed_InitDelay", "77");
    Undo();
    // A second undo with nothing left to undo must change nothing.
    Undo(); // nothing before the file: the database it holds stays
    EXPECT_EQ(Slot(0).Name, "Siemens MC35i");
    EXPECT_EQ(Find<QLineEdit>("ed_InitDelay")->text(), "10");
    EXPECT_FALSE(Find<QAction>("act_Undo")->isEnabled());
    EXPECT_TRUE(window->windowTitle().startsWith("ModemData_28.mdrv[*]"));
    EXPECT_FALSE(window->isWindowModified());
}

// Each case makes one kind of change to slot 0; whole slots are compared, so undo must restore
// every field of the slot, not just the one changed.
TEST_F(UnsavedWork, EveryKindOfChangeIsUndoneAndRedone) {
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"field", [this] { this->Type("edDataTimeout", "121"); }},
        {"GPRS flag", [this] { ClickGprsFlag(); }},
        {"string added",
         [this] {
             this->ShowSections(0);
             this->ClickAction("nav_Insert");
             QTest::keyClicks(this->CellEditor(), "+CSQ");
             QTest::keyClick(this->CellEditor(), Qt::Key_Return);
             QCoreApplication::processEvents(); // the view commits after Enter
         }},
        {"string deleted",
         [this] {
             this->ShowSections(0);
             this->SelectStringRow(1);
             this->ClickAction("nav_Delete");
         }},
        {"string edited",
         [this] {
             this->ShowSections(0);
             this->SelectStringRow(0);
             QTest::keyClick(this->Strings(), Qt::Key_F2);
             QTest::keyClick(this->CellEditor(), Qt::Key_A, Qt::ControlModifier);
             QTest::keyClicks(this->CellEditor(), "&F");
             QTest::keyClick(this->CellEditor(), Qt::Key_Return);
             QCoreApplication::processEvents();
         }},
        {"string moved",
         [this] {
             this->ShowSections(0);
             this->SelectStringRow(0);
             this->Click("btn_ShiftDown");
         }},
        {"rename",
         [this] {
             this->prompts.inputs.push_back(QStringLiteral("Renamed"));
             this->Click("btn_EditMdmName");
         }},
        {"empty",
         [this] {
             // The true answer confirms emptying the slot.
             this->prompts.yesNo.push_back(true);
             this->Click("btn_DelMdm");
         }},
        {"copy",
         [this] {
             this->prompts.copies.push_back(1);
             this->Click("btn_CopyMdm");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts = FakePrompts{};
        window.reset();
        Start();
        const MDMData before = Slot(0);
        c.change();
        const MDMData after = Slot(0);
        // ASSERT ends the whole test, the remaining cases included, since undo checks on an
        // unchanged slot would pass for nothing.
        ASSERT_NE(after, before) << "the change reached the database";
        EXPECT_TRUE(window->isWindowModified());
        Undo();
        EXPECT_EQ(Slot(0), before);
        // Undoing the one change returns to the state of the opened file, so the modified mark
        // clears.
        EXPECT_FALSE(window->isWindowModified());
        Redo();
        EXPECT_EQ(Slot(0), after);
    }
}

// --- input that is not changed behind the user's back --------------------------------------

TEST_F(UnsavedWork, NumberFieldsRefuseWhatIsOutsideTheirRangeAndSayWhy) {
    Start();
    struct Case {
        const char* field;
        const char* typed;
        const char* shown;
    };
    // Refused characters are dropped as typed: "abc-99999" keeps only the first four nines,
    // "9999"; "300" stops at "30"; "1,5" becomes "15"; "x" leaves the selected "10".
    const Case cases[] = {
        {"ed_InitDelay", "x", "10"},     {"ed_InitDelay", "abc-99999", "9999"},
        {"ed_GPRSInitDel", "300", "30"}, {"ed_AnsTimeout", "-5", "5"},
        {"edDataTimeout", "1,5", "15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        // Hidden first, so the tooltip checked belongs to this case's refusal and not to an
        // earlier one.
        QToolTip::hideText();
        // Not finished with Enter, so the field shows what its input rules kept rather than a
        // committed value.
        Type(c.field, c.typed, false);
        EXPECT_EQ(Find<QLineEdit>(c.field)->text(), c.shown);
        EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("от 0 до")))
            << QToolTip::text().toStdString();
    }
}

TEST_F(UnsavedWork, AFreeSlotsPageIsReadOnlyWithAHint) {
    Start();
    // Slot index 5 of the fixture is free: its page must refuse every edit and show the hint.
    ModemList()->setCurrentIndex(5);
    EXPECT_TRUE(Find<QLineEdit>("ed_InitDelay")->isReadOnly());
    EXPECT_FALSE(Find<QCheckBox>("cb_GPRS")->isEnabled());
    EXPECT_EQ(Strings()->editTriggers(), QAbstractItemView::NoEditTriggers);
    auto* hint = Find<QLabel>("lbl_FreeSlot");
    EXPECT_TRUE(hint->isVisible());
    EXPECT_TRUE(hint->text().contains(QStringLiteral("имя")));
    // Back on a filled slot, the page is editable again and the hint hidden.
    ModemList()->setCurrentIndex(0);
    EXPECT_FALSE(Find<QLineEdit>("ed_InitDelay")->isReadOnly());
    EXPECT_FALSE(hint->isVisible());
}

TEST_F(UnsavedWork, UncheckingGprsHidesTheSectionsButKeepsThem) {
    Start(); // slot 1 is a GPRS modem
    const std::vector<MDMStr> gprsInit = StringsOfKind(Slot(0), skInitGPRS);
    ASSERT_FALSE(gprsInit.empty());
    ClickGprsFlag();
    // Unchecking GPRS takes the section table from 6 rows to 4.
    EXPECT_EQ(window->DriverTab().SectTable().rowCount(), 4);
    // Switching to another slot and back shows slot 0 again: the flag is cleared in the database,
    // but its GPRS Init strings stay.
    ModemList()->setCurrentIndex(1);
    ModemList()->setCurrentIndex(0);
    EXPECT_EQ(Slot(0).MdmType, 0);
    EXPECT_EQ(StringsOfKind(Slot(0), skInitGPRS), gprsInit);
    ClickGprsFlag();
    // Checking the flag again brings back all 6 sections, and the section at row 4 shows the same
    // number of strings as before.
    EXPECT_EQ(window->DriverTab().SectTable().rowCount(), 6);
    ShowSections(4);
    EXPECT_EQ(window->DriverTab().StrTable().rowCount(), static_cast<int>(gprsInit.size()));
}

TEST_F(UnsavedWork, AnswerMasksOutsideTheEightTypesAreKeptAsRead) {
    MDMList list;
    list.Modems[0].Name = "Masks";
    // One result section whose masks are 0x0100 (bit 8 set), 0x0006 (bits 1 and 2 set) and 1.
    list.Modems[0].Sects.push_back(
        {0, 0, {{0x0100, "HIGH"}, {0x0006, "TWO"}, {1, "OK"}}, skResult});
    OpenDatabase(list);
    QApplication::setActiveWindow(window.get());
    // The edit gives the window something to save; the saved file must keep each mask exactly as
    // it was given.
    Type("ed_InitDelay", "11");
    const std::vector<MDMStr> saved =
        StringsOfKind(SaveWithButton("masks.mdrv").Modems[0], skResult);
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[0].ResMask, 0x0100);
    EXPECT_EQ(saved[1].ResMask, 0x0006);
    EXPECT_EQ(saved[2].ResMask, 1);
}

TEST_F(UnsavedWork, AnHourAndMinuteOutOfRangeAreShownAsReadWithAWarning) {
    Start();
    const QString file = TempPath("late.gpdat");
    // Hour 30 and minute 75 lie outside 0–23 and 0–59; the lines end in CR LF.
    WriteFileAtomically(file.toStdString(),
                        "[Link]\r\nGPRSConnTimeHour=30\r\nGPRSConnTimeMin=75\r\n"
                        "GPRSPeriod=2\r\nGPRSPeriodData=255\r\n");
    prompts.opens.push_back(FileDialogAnswer{file, 1});
    ClickAction("act_GPRSOpenFile");
    ASSERT_EQ(prompts.openRequests.size(), 1u);
    // The spin boxes show the values as read, so their ranges admit them.
    EXPECT_EQ(Find<QSpinBox>("ed_ConnectTimeHour")->value(), 30);
    EXPECT_EQ(Find<QSpinBox>("ed_ConnectTimeMinute")->value(), 75);
    // One message for each value out of range, the hour first.
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_TRUE(prompts.messages[0].contains("час соединения 30 вне диапазона 0–23"))
        << prompts.messages[0].toStdString();
    EXPECT_TRUE(prompts.messages[1].contains("минута соединения 75 вне диапазона 0–59"));
    EXPECT_EQ(window->Session().Gprs().GPRSConnTimeHour, 30);
    EXPECT_EQ(window->Session().Gprs().GPRSConnTimeMin, 75);
    // Opening the file is no edit by the user, so the window is not marked modified.
    EXPECT_FALSE(window->isWindowModified());
}

TEST_F(UnsavedWork, TheNameFieldStopsAtTwentyCharacters) {
    Start();
    // 29 characters offered to a limit of 20; the name keeps the first 20.
    prompts.inputs.push_back(QStringLiteral("12345678901234567890123456789"));
    Click("btn_EditMdmName");
    // The window asked for input exactly once, with ModemNameMaxLength as its limit.
    ASSERT_EQ(prompts.inputLimits, std::vector<int>{ModemNameMaxLength});
    EXPECT_EQ(Slot(0).Name, "12345678901234567890");
    // The modem list item shows the slot number, the dot and the name.
    EXPECT_EQ(ModemList()->itemText(0), QStringLiteral(" 1.  12345678901234567890"));
}

TEST(NameInputBox, TheRealDialogTakesNoMoreThanItsLimit) {
    QtPrompts prompts;
    // A 0 ms timer fires only from a running event loop, which here is the one the dialog runs
    // while InputBox waits, so the modal widget is open by then; ASSERT_NE in the lambda returns
    // from the lambda only.
    QTimer::singleShot(0, [] {
        auto* field = QApplication::activeModalWidget()
                          ? QApplication::activeModalWidget()->findChild<QLineEdit*>()
                          : nullptr;
        ASSERT_NE(field, nullptr);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, "12345678901234567890123456789");
        QTest::keyClick(field, Qt::Key_Return);
    });
    // The real dialog with a limit of 20 must cut the typed 29 characters to 20.
    const std::optional<QString> name = prompts.InputBox({}, "Новое имя модема", "old", 20);
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, "12345678901234567890");
}

} // namespace
} // namespace mdrv::test
