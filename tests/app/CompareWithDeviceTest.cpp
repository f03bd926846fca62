// "Сравнить с прибором" and the check after every write, as the user runs them: the table
// of differences, what it never shows, and what the status bar and the exchange log say.
#include "FakePrompts.h"
#include "app/CompareDialog.h"
#include "app/EditorMain.h"
#include "app/ExchangeLogDock.h"
#include "common/SimulatorProcess.h"
#include "device/DeviceBench.h"
#include "model/DriverDiff.h"
#include "support/ViewLogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <functional>

using namespace mdrv;
using namespace mdrv::test;

namespace {

// A GPRS modem whose strings take the access point and the password from the page.
MDMData TemplateModem() {
    // The three sections hold 2 + 2 + 1 = 5 strings; the quick-write case whose device clears
    // every section counts on exactly these five as removed rows.
    MDMData modem;
    modem.Name = "Teltonika";
    modem.MdmType = 1;
    // InitDelay 5 is the left side of the logged "~ InitDelay: 5 -> 77" when the device keeps
    // another delay after a quick write.
    modem.InitDelay = 5;
    modem.AnsTimeout = 3;
    modem.Sects = {{.Strings = {{1, "ATZ"}, {2, "ATE0"}}, .SectType = skInit},
                   {.Strings = {{3, "AT+CGDCONT=1,\"IP\",\"<apn>\""},
                                {3, "AT+CGAUTH=1,1,\"<uid>\",\"<pwd>\""}},
                    .SectType = skInitGPRS},
                   {.Strings = {{AnswerTypeToMask(1), "OK"}}, .SectType = skResult}};
    return modem;
}

// The page's GPRS settings; Pwd "Pw4page" is the marker the tests search for to show that the
// page's password never reaches the table, its tooltips or the log.
Mdm28_GPRSPrm PageGprs() {
    Mdm28_GPRSPrm gprs;
    gprs.APN = "internet.beeline.ru";
    gprs.UID = "beeline";
    gprs.Pwd = "Pw4page";
    gprs.IP = "10.1.2.3";
    gprs.Port = "4001";
    gprs.GPRSConnTimeHour = 8;
    gprs.GPRSConnTimeMin = 30;
    gprs.GPRSPeriod = 2;
    gprs.GPRSPeriodData = 255;
    return gprs;
}

// Joins every block of the exchange log's view into one string, each followed by a newline, so a
// test can look for a whole logged line with contains().
QString LogText(Tfm_ModemEdit& window) {
    QString text;
    const QTextDocument* document = window.LogDock()->View()->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        text += block.text() + '\n';
    }
    return text;
}

// Every text the comparison window shows: its title, its labels and every cell of its table.
QString AllShownText(CompareDialog& dialog) {
    // Everything is tab- or newline-separated into one string, so a single contains() finds a
    // password in any title, label, cell or header.
    QString text = dialog.windowTitle() + '\n';
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        text += label->text() + '\n';
    }
    const CompareTableModel& table = dialog.Table();
    for (int row = 0; row < table.rowCount(); ++row) {
        for (int column = 0; column < table.columnCount(); ++column) {
            const QModelIndex cell = table.index(row, column);
            // Tooltips are gathered too, because a value kept out of a cell could still appear on
            // hover.
            text += table.data(cell, Qt::DisplayRole).toString() + '\t' +
                    table.data(cell, Qt::ToolTipRole).toString() + '\t';
        }
        text += '\n';
    }
    for (int column = 0; column < table.columnCount(); ++column) {
        text += table.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString() + '\t';
    }
    return text;
}

// The window on the template database, the page holding PageGprs(), and the simulated device
// on an in-memory line.
class CompareWithDeviceTest : public EditorFixture {
protected:
    // Each call builds a fresh window, bench and database, so a loop over cases can call it once
    // per case.
    void Start(sim::SimDeviceConfig config = {}, sim::SimFaults faults = {}) {
        // The previous window is destroyed before the previous bench it was built on.
        window.reset();
        bench.reset(); // a bench leaving sets the program's data module aside
        bench = std::make_unique<DeviceBench>(std::move(config), faults);
        // Modems[1] is named "Other" so the write tests can tell from its name whether the
        // database was replaced by the read-back driver or left alone.
        MDMList list;
        list.Modems[0] = TemplateModem();
        list.Modems[1].Name = "Other";
        OpenDatabase(list);
        // The page settings go into the session and then into the page's fields; the first test
        // later reads them back from edt_APN.
        window->Session().ChangeGprs(PageGprs(), "test");
        window->LoadGPRSPage();
        // What a write of the first modem with the page's settings leaves in the device.
        bench->device.SetModem(AsWritten(TemplateModem(), PageGprs()));
        // With the device holding the written driver and the page's own GPRS settings, a plain
        // comparison finds no difference.
        bench->device.SetGprs(PageGprs());
    }
    // Runs the comparison through the menu action, as a user picks it.
    void Compare() { ClickMenu("mnu_Device", {Find<QAction>("act_CompareWithDevice")}); }
    // The device page, opened by a click on its tab, as a user opens it.
    void OpenDevicePage() {
        // Tab 1 is the device page; the click lands on the centre of its tab.
        QTabBar* tabs = Find<QTabWidget>("pgc_MainPrm")->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    }
    // A full write through btn_PutMdmData, after opening the device page.
    void Write() {
        OpenDevicePage();
        QTest::mouseClick(Find<QToolButton>("btn_PutMdmData"), Qt::LeftButton);
    }
    // A quick write through RzToolButton1, after opening the device page.
    void QuickWrite() {
        OpenDevicePage();
        QTest::mouseClick(Find<QToolButton>("RzToolButton1"), Qt::LeftButton);
    }
    // Null when the comparison window was never made or is hidden, so a closed window and an
    // absent one read the same.
    CompareDialog* Shown() {
        CompareDialog* dialog = window->ComparisonWindow();
        return dialog != nullptr && dialog->isVisible() ? dialog : nullptr;
    }
    // Dereferences Shown() unchecked; callers assert the window is shown first.
    QString Summary() { return Shown()->findChild<QLabel*>("lbl_CompareSummary")->text(); }
    QString Activity() { return Find<QLabel>("lbl_Activity")->text(); }
    // The differing rows of the shown table, by key.
    std::vector<std::pair<std::string, DiffStatus>> Differences() {
        std::vector<std::pair<std::string, DiffStatus>> rows;
        const CompareTableModel& table = Shown()->Table();
        for (int row = 0; row < table.rowCount(); ++row) {
            if (table.RowAt(row).status != DiffStatus::Same) {
                rows.emplace_back(table.RowAt(row).key, table.RowAt(row).status);
            }
        }
        return rows;
    }
    // A write whose read-back differs in the one row `key`: a failure in the status bar, the
    // job and the log, and the row in the comparison window.
    void ExpectCheckFailedAt(const std::string& key, const QString& logged) {
        // The count in the verdict is 1, matching the single Changed row this helper expects.
        const QString verdict = QStringLiteral(
            "Проверка: прочитанное из прибора отличается от записанного: 1 различие");
        // The status bar is checked before the ASSERT, so it is reported even when no window
        // appeared.
        EXPECT_EQ(Activity(), verdict);
        ASSERT_NE(Shown(), nullptr);
        EXPECT_EQ(Summary(), verdict);
        EXPECT_EQ(Shown()->windowTitle(), QStringLiteral("Проверка записи"));
        EXPECT_EQ(Differences(),
                  (std::vector<std::pair<std::string, DiffStatus>>{{key, DiffStatus::Changed}}));
        const QString log = LogText(*window);
        EXPECT_TRUE(log.contains(verdict)) << log.toStdString();
        EXPECT_TRUE(log.contains(logged)) << log.toStdString();
        // A failed check makes the job's result -1; a verified write gives 1.
        EXPECT_EQ(bench->module.JobResult(), -1);
    }
    // Read-modify-write of the device's driver: only what `change` touches differs from the
    // written image.
    void SetDeviceModem(const std::function<void(MDMData&)>& change) {
        MDMData modem = bench->device.Modem();
        change(modem);
        bench->device.SetModem(modem);
    }

    std::unique_ptr<DeviceBench> bench;
};

// Snapshots the database, page settings, modified flag and undo/redo state first, so it can show
// afterwards that the comparison changed none of them.
TEST_F(CompareWithDeviceTest, TheSameDriverWithItsPlaceholdersFilledMatchesAndChangesNothing) {
    Start();
    const MDMList database = window->Database();
    const Mdm28_GPRSPrm gprs = window->Session().Gprs();
    const bool modified = window->Session().Modified();
    const std::string undo = window->Session().UndoText();
    const bool canRedo = window->Session().CanRedo();

    Compare();
    // The streamed message is evaluated only when the expectation fails, that is when messages is
    // not empty, so front() is valid there.
    EXPECT_TRUE(prompts.messages.empty()) << prompts.messages.front().toStdString();
    ASSERT_NE(Shown(), nullptr);
    EXPECT_EQ(Summary(), QStringLiteral("Итог: совпадает"));
    EXPECT_EQ(Activity(), QStringLiteral("Сравнение с прибором: совпадает"));
    EXPECT_TRUE(Differences().empty());
    EXPECT_TRUE(LogText(*window).contains(QStringLiteral("Сравнение с прибором: совпадает")));
    // The read went into a copy: the document, its history and its state are as they were.
    EXPECT_TRUE(window->Database().Modems == database.Modems);
    EXPECT_EQ(window->Session().Gprs().APN, gprs.APN);
    EXPECT_EQ(window->Session().Gprs().GPRSPeriod, gprs.GPRSPeriod);
    EXPECT_EQ(window->Session().Modified(), modified);
    EXPECT_EQ(window->Session().UndoText(), undo);
    EXPECT_EQ(window->Session().CanRedo(), canRedo);
    EXPECT_EQ(Find<QLineEdit>("edt_APN")->text(), QString::fromStdString(gprs.APN));
    // The comparison leaves the selection on the first modem.
    EXPECT_EQ(window->SelectedModem(), 0);
    // Only reads went out.
    EXPECT_TRUE(bench->RequestsStartingWith(ModemWrite).empty());
    EXPECT_TRUE(bench->RequestsStartingWith(GprsWrite).empty());

    // Esc closes the window.
    QTest::keyClick(Shown(), Qt::Key_Escape);
    // Esc hides the window, which Shown() reports as null.
    EXPECT_EQ(Shown(), nullptr);
}

// Five differences in the driver and two in the GPRS settings give the seven rows and the
// summary's count of 7.
TEST_F(CompareWithDeviceTest, EachDifferenceShowsAsARowAndNeitherPasswordShowsAnywhere) {
    Start();
    SetDeviceModem([](MDMData& modem) {
        modem.InitDelay = 9;
        modem.Sects[0].Strings[1].Text = "ATE1";                                 // changed
        modem.Sects[0].Strings.push_back({1, "AT&W"});                           // added
        // Clearing the skResult section removes its only string, which shows as "Result 1"
        // Removed.
        modem.Sects[2].Strings.clear();                                          // removed
        // Differs from the written string only by the device's password; its row must still show
        // neither password.
        modem.Sects[1].Strings[1].Text = "AT+CGAUTH=1,1,\"beeline\",\"Dev1ce\""; // password
    });
    Mdm28_GPRSPrm deviceGprs = PageGprs();
    deviceGprs.APN = "internet.mts.ru";
    deviceGprs.Pwd = "Dev1ce";
    bench->device.SetGprs(deviceGprs);

    // Opens the device page directly and uses its own compare button, the second way into the same
    // comparison.
    Find<QTabWidget>("pgc_MainPrm")->setCurrentIndex(1);
    QTest::mouseClick(Find<QToolButton>("btn_CompareWithDevice"), Qt::LeftButton);
    EXPECT_TRUE(prompts.messages.empty()) << prompts.messages.front().toStdString();
    ASSERT_NE(Shown(), nullptr);
    using Row = std::pair<std::string, DiffStatus>;
    // Rows come in order: driver fields, then strings section by section, then GPRS settings.
    EXPECT_EQ(Differences(), (std::vector<Row>{{"InitDelay", DiffStatus::Changed},
                                               {"Init 2", DiffStatus::Changed},
                                               {"Init 3", DiffStatus::Added},
                                               {"Result 1", DiffStatus::Removed},
                                               {"InitGPRS 2", DiffStatus::Changed},
                                               {"GPRS APN", DiffStatus::Changed},
                                               {"GPRS Pwd", DiffStatus::Changed}}));
    EXPECT_EQ(Summary(), QStringLiteral("Итог: 7 различий"));

    // A difference stands out by its mark and its background; an equal row has neither.
    const CompareTableModel& table = Shown()->Table();
    // For every row, the mark column is filled and the left column has a background exactly when
    // the row differs.
    for (int row = 0; row < table.rowCount(); ++row) {
        const bool differs = table.RowAt(row).status != DiffStatus::Same;
        const QModelIndex mark = table.index(row, CompareTableModel::ColMark);
        EXPECT_EQ(table.data(mark, Qt::DisplayRole).toString().isEmpty(), !differs) << row;
        EXPECT_EQ(
            table.data(table.index(row, CompareTableModel::ColLeft), Qt::BackgroundRole).isValid(),
            differs)
            << row;
    }

    const QString shown = AllShownText(*Shown());
    EXPECT_FALSE(shown.contains("Pw4page")) << shown.toStdString();
    EXPECT_FALSE(shown.contains("Dev1ce")) << shown.toStdString();
    // The password string is shown with the user name filled in but the password as its
    // placeholder, followed by its type 3.
    EXPECT_TRUE(shown.contains(QStringLiteral("\"AT+CGAUTH=1,1,\"beeline\",\"<pwd>\"\" 3")))
        << shown.toStdString();
    EXPECT_FALSE(LogText(*window).contains("Pw4page"));
    EXPECT_FALSE(LogText(*window).contains("Dev1ce"));

    // "Только различия" leaves the seven rows.
    auto* only = Shown()->findChild<QCheckBox*>("cb_OnlyDifferences");
    // The click falls at x = 8, mid-height, on the checkbox's left edge. The model's own rowCount
    // drops to 7, so the filtering is done by the model and not by a view.
    QTest::mouseClick(only, Qt::LeftButton, {}, QPoint(8, only->height() / 2));
    EXPECT_EQ(table.rowCount(), 7);
    QTest::keyClick(Shown(), Qt::Key_Escape);
    EXPECT_EQ(Shown(), nullptr);
}

TEST_F(CompareWithDeviceTest, AFailedOrCancelledReadSaysWhyAndShowsNoComparison) {
    struct Case {
        const char* name;
        sim::SimFaults faults;
        bool cancel;
        QString message;
    };
    const Case cases[] = {
        {"no device", {sim::FaultMode::Silent, 1}, false, QStringLiteral("Прибор не подключен")},
        {"cancelled", {}, true, QString::fromUtf8(ReadCancelledMessage)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture and its prompts live across the loop, so the messages of the previous case
        // are cleared.
        prompts.messages.clear();
        Start({}, c.faults);
        const MDMList database = window->Database();
        // The hook captures `c` by reference; each Start replaces the bench and with it this hook.
        bench->answerDelay = [&](std::string_view request) {
            if (c.cancel && StartsWith(request, StringsRead)) {
                QTest::mouseClick(Find<QToolButton>("btn_CancelActivity"), Qt::LeftButton);
                // Once cancel is clicked, the answer is held back far longer than the test waits,
                // so only the cancel can end the read.
                return 10'000'000;
            }
            return 0;
        };
        Compare();
        // The user's own cancel needs no box: the status bar says what it left.
        if (c.cancel) {
            EXPECT_TRUE(prompts.messages.empty());
        } else {
            ASSERT_EQ(prompts.messages.size(), 1u);
            EXPECT_TRUE(prompts.messages[0].startsWith(c.message))
                << prompts.messages[0].toStdString();
        }
        // In both cases the status bar begins with the same text as the message.
        EXPECT_TRUE(Find<QLabel>("lbl_Activity")->text().startsWith(c.message));
        EXPECT_EQ(Shown(), nullptr);
        // After a failure or a cancel, no device command is left running, and the database is as
        // it was.
        EXPECT_FALSE(window->DeviceCommandRunning());
        EXPECT_TRUE(window->Database().Modems == database.Modems);
        // Drops the window at the end of each case; the next Start builds a new one.
        window.reset();
    }
}

// The check runs inside the bench's answer hook, while the first strings read is in progress, and
// only once thanks to `checked`.
TEST_F(CompareWithDeviceTest, WhileItReadsTheOtherDeviceCommandsAreOff) {
    Start();
    bool checked = false;
    bench->answerDelay = [&](std::string_view request) {
        if (!checked && StartsWith(request, StringsRead)) {
            checked = true;
            // Every device command and opening a file are off during the read, and the cancel
            // button is visible.
            for (const char* name : {"act_GetMdmData", "act_PutMdmData", "act_QuickWrite",
                                     "act_CompareWithDevice", "act_OpenFile"}) {
                EXPECT_FALSE(Find<QAction>(name)->isEnabled()) << name;
            }
            EXPECT_FALSE(Find<QToolButton>("btn_CompareWithDevice")->isEnabled());
            EXPECT_TRUE(Find<QToolButton>("btn_CancelActivity")->isVisibleTo(window.get()));
        }
        return 0;
    };
    Compare();
    // Makes sure the hook actually ran; without it the checks inside would prove nothing.
    ASSERT_TRUE(checked);
    // Once the comparison finishes, the commands are enabled again.
    EXPECT_TRUE(Find<QAction>("act_CompareWithDevice")->isEnabled());
    EXPECT_TRUE(Find<QAction>("act_PutMdmData")->isEnabled());
}

// A write reads the driver back and compares it with what was written: a faithful device verifies,
// one that alters a string on write fails the write.
TEST_F(CompareWithDeviceTest, AWriteIsCheckedAgainstItsReadBack) {
    struct Case {
        const char* name;
        sim::ImageFault fault;
        bool verified;
    };
    for (const Case c :
         {Case{"good device", sim::ImageFault::None, true},
          Case{"device alters a string", sim::ImageFault::AlterStringOnWrite, false}}) {
        SCOPED_TRACE(c.name);
        sim::SimDeviceConfig config;
        config.imageFault = c.fault;
        Start(config);
        Write();
        EXPECT_TRUE(prompts.messages.empty()) << prompts.messages.front().toStdString();
        const QString log = LogText(*window);
        if (c.verified) {
            EXPECT_EQ(Activity(), QStringLiteral("Запись в прибор завершена. Проверка: записано "
                                                 "без расхождений"));
            EXPECT_TRUE(log.contains(QStringLiteral("Проверка: записано без расхождений")));
            EXPECT_EQ(Shown(), nullptr);
            // A verified write ends the job with 1.
            EXPECT_EQ(bench->module.JobResult(), 1);
            // The database became the modem read back.
            EXPECT_TRUE(window->Database().Modems[1].Name.empty());
        } else {
            // The altered device returns "AT0" where "ATZ" was written; "~" marks a changed row in
            // the log.
            ExpectCheckFailedAt("Init 1", "~ Init 1: \"ATZ\" 1 -> \"AT0\" 1");
            EXPECT_FALSE(log.contains(QStringLiteral("Запись в прибор завершена")));
            // A failed check logs at least two errors.
            EXPECT_GE(window->LogDock()->View()->ErrorCount(), 2);
            // A write that failed leaves the database as it was.
            EXPECT_EQ(window->Database().Modems[1].Name, "Other");
        }
        EXPECT_FALSE(window->DeviceCommandRunning());
        window.reset();
    }
}

// The device is changed at the moment the write ends, so the read-back after it differs from what
// was written.
TEST_F(CompareWithDeviceTest, AQuickWriteReadsTheWholeDriverBackAndChecksIt) {
    enum class Device { Good, OtherDelay, LosesStrings };
    struct Case {
        const char* name;
        Device device;
    };
    for (const Case c :
         {Case{"good device", Device::Good}, Case{"device keeps another delay", Device::OtherDelay},
          Case{"device loses its strings", Device::LosesStrings}}) {
        SCOPED_TRACE(c.name);
        Start();
        // Fires on each EndWrite request, changing the device's driver before the read-back that
        // follows.
        bench->answerDelay = [&](std::string_view request) {
            if (StartsWith(request, EndWrite)) {
                SetDeviceModem([&c](MDMData& modem) {
                    if (c.device == Device::OtherDelay) {
                        modem.InitDelay = 77;
                    } else if (c.device == Device::LosesStrings) {
                        // Clearing every section loses all five strings, giving five Removed rows.
                        modem.Sects.clear();
                    }
                });
            }
            return 0;
        };
        QuickWrite();
        EXPECT_TRUE(prompts.messages.empty()) << prompts.messages.front().toStdString();
        // Once before the write, once after it.
        EXPECT_EQ(bench->RequestsStartingWith(ParamsRead).size(), 2u);
        const QString log = LogText(*window);
        if (c.device == Device::Good) {
            EXPECT_EQ(Activity(), QStringLiteral("Параметры модема записаны в прибор. Проверка: "
                                                 "записано без расхождений"));
            EXPECT_TRUE(log.contains(QStringLiteral("Проверка: записано без расхождений")));
            EXPECT_EQ(Shown(), nullptr);
            EXPECT_EQ(bench->module.JobResult(), 1);
        } else if (c.device == Device::OtherDelay) {
            ExpectCheckFailedAt("InitDelay", "~ InitDelay: 5 -> 77");
        } else {
            // Only the prefix is checked: the count 5 is followed by the word for the differences.
            EXPECT_TRUE(Activity().startsWith(
                QStringLiteral("Проверка: прочитанное из прибора отличается от записанного: 5 ")))
                << Activity().toStdString();
            ASSERT_NE(Shown(), nullptr);
            const auto rows = Differences();
            EXPECT_EQ(rows.size(), 5u);
            EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](const auto& row) {
                return row.second == DiffStatus::Removed;
            }));
            // "-" marks a removed row in the log.
            EXPECT_TRUE(log.contains(QStringLiteral("- Init 1: \"ATZ\""))) << log.toStdString();
            // The strings held the password; neither the table nor the log shows it.
            EXPECT_FALSE(AllShownText(*Shown()).contains(QStringLiteral("Pw4page")));
            EXPECT_FALSE(log.contains(QStringLiteral("Pw4page")));
            // A failed check ends the job with -1, as with a single difference.
            EXPECT_EQ(bench->module.JobResult(), -1);
        }
        window.reset();
    }
}

// The same check through a real pseudo-terminal, against `mdrv simulate`.
class WriteCheckOnPtyTest : public ::testing::Test {
protected:
    // Clears the window and the data module even when an ASSERT leaves the loop early and skips
    // the per-iteration cleanup.
    void TearDown() override {
        window.reset();
        SetDataModule(nullptr);
    }

    // Holds the simulator's state files, one for the good run and one for the faulty run, so the
    // two runs share no state.
    QTemporaryDir folder;
    FakePrompts prompts;
    std::unique_ptr<Tfm_Main> module;
    std::unique_ptr<Tfm_ModemEdit> window;
};

TEST_F(WriteCheckOnPtyTest, ASimulatorThatAltersAStringFailsTheWriteWithTheStringShown) {
    for (const bool faulty : {false, true}) {
        SCOPED_TRACE(faulty ? "alter-string-on-write" : "good");
        // Each run starts from cleared stored settings.
        ClearStoredSettings();
        QStringList options{"--state", folder.filePath(faulty ? "bad.dmdrv" : "good.dmdrv")};
        if (faulty) {
            options << "--image-fault"
                    << "alter-string-on-write";
        }
        // The simulator process runs for this iteration only; an empty path fails the case before
        // any window is built.
        SimulatorProcess simulator(options);
        ASSERT_FALSE(simulator.Path().isEmpty());
        // The data module is set before the window is built and unset after the window is dropped.
        module = std::make_unique<Tfm_Main>();
        SetDataModule(module.get());
        window = std::make_unique<Tfm_ModemEdit>(prompts);
        // The simulator's terminal path becomes a port the window can use; processEvents lets the
        // shown window settle before the file opens.
        window->AddCommandLinePort(simulator.Path());
        window->show();
        QCoreApplication::processEvents();
        window->OpenDataFile(MDRV_FIXTURES "/ModemData_28.mdrv");
        // Selects modem 1 of the fixture database and starts the write through its action, with no
        // page click.
        window->SelectModem(1);
        window->findChild<QAction*>("act_PutMdmData")->trigger();
        EXPECT_TRUE(prompts.messages.empty()) << prompts.messages.front().toStdString();
        const QString activity = window->findChild<QLabel*>("lbl_Activity")->text();
        CompareDialog* dialog = window->ComparisonWindow();
        if (faulty) {
            EXPECT_TRUE(activity.startsWith(
                QStringLiteral("Проверка: прочитанное из прибора отличается от записанного")))
                << activity.toStdString();
            ASSERT_NE(dialog, nullptr);
            EXPECT_TRUE(dialog->isVisible());
            // Every differing row must be Changed, have unequal sides, and appear in the log as "~
            // key: left -> right"; exactly one such row is expected.
            int changed = 0;
            for (int row = 0; row < dialog->Table().rowCount(); ++row) {
                const DiffRow& shown = dialog->Table().RowAt(row);
                if (shown.status != DiffStatus::Same) {
                    ++changed;
                    EXPECT_EQ(shown.status, DiffStatus::Changed);
                    EXPECT_NE(shown.left, shown.right);
                    EXPECT_TRUE(LogText(*window).contains(QString::fromStdString(
                        "~ " + shown.key + ": " + shown.left + " -> " + shown.right)))
                        << LogText(*window).toStdString();
                }
            }
            EXPECT_EQ(changed, 1);
            EXPECT_EQ(module->JobResult(), -1);
        } else {
            // The verdict, then the backup the write made of the device first.
            EXPECT_TRUE(activity.startsWith(
                QStringLiteral("Запись в прибор завершена. Проверка: записано без расхождений; "
                               "Резервная копия: ")))
                << activity.toStdString();
            // A verified write opens no comparison window.
            EXPECT_EQ(dialog, nullptr);
            EXPECT_EQ(module->JobResult(), 1);
        }
        window.reset();
        SetDataModule(nullptr);
        module.reset();
    }
}

} // namespace

namespace {

// The same light-text-on-dark colours go into the Active and Inactive groups; in the Disabled
// group only the three text roles are set, and its other roles keep QPalette's defaults.
QPalette DarkPalette() {
    QPalette dark;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        dark.setColor(group, QPalette::Window, QColor(0x35, 0x35, 0x35));
        dark.setColor(group, QPalette::WindowText, QColor(0xf0, 0xf0, 0xf0));
        dark.setColor(group, QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
        dark.setColor(group, QPalette::AlternateBase, QColor(0x35, 0x35, 0x35));
        dark.setColor(group, QPalette::Text, QColor(0xf0, 0xf0, 0xf0));
        dark.setColor(group, QPalette::Button, QColor(0x35, 0x35, 0x35));
        dark.setColor(group, QPalette::ButtonText, QColor(0xf0, 0xf0, 0xf0));
        dark.setColor(group, QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
        dark.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    return dark;
}

// Fusion, as the desktops that put pictures on dialog buttons show it, on every system.
class ButtonIconsStyle final : public QProxyStyle {
public:
    // Fusion wrapped so that dialog button boxes always put icons on their buttons; without it the
    // Close button may carry no icon and the icon contrast check could not run.
    ButtonIconsStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* answer) const override {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons) {
            return 1;
        }
        return QProxyStyle::styleHint(hint, option, widget, answer);
    }
};

// The strongest contrast of any pixel of a button's picture, laid on the button's colour.
double IconContrast(const QPushButton& button) {
    // The 16×16 icon is drawn over the button colour, so transparent pixels take that colour. The
    // maximum starts at 1, so an icon with no visible pixel gives 1 and fails the 3.0 check.
    const QColor background = button.palette().color(QPalette::Button);
    QImage shown(16, 16, QImage::Format_ARGB32);
    shown.fill(background);
    QPainter painter(&shown);
    painter.drawPixmap(0, 0, button.icon().pixmap(16));
    painter.end();
    double strongest = 1;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            strongest = std::max(strongest, ContrastRatio(shown.pixelColor(x, y), background));
        }
    }
    return strongest;
}

// One row of each kind: the rows of differences and the rows that agree.
DriverComparison EveryKindOfRow() {
    // One row each of Same, Changed, Added, Removed and Moved; the Added row has an empty left
    // side and the Removed row an empty right side.
    DriverComparison comparison;
    comparison.rows = {{"InitDelay", "Задержка", "5", "5", DiffStatus::Same},
                       {"AnsTimeout", "Тайм-аут", "3", "4", DiffStatus::Changed},
                       {"Init 3", "Строка", "", "ATH", DiffStatus::Added},
                       {"Init 4", "Строка", "ATE0", "", DiffStatus::Removed},
                       {"Init 5", "Строка", "ATZ", "ATZ", DiffStatus::Moved}};
    return comparison;
}

// The comparison window follows the application's palette, also when it changes while the
// window exists: a row of differences is tinted from the palette's base, so that the palette's
// own text still reads on it and the row does not glare on a dark theme; what is drawn on it
// reads; and the picture of "Закрыть" stands out from the button.
TEST(CompareWindowLooks, RowsAndTheCloseButtonReadOnLightAndDarkPalettes) {
    // The style's name and the palette are saved here and restored at the end, so other tests keep
    // the application's look.
    const QString style = QApplication::style()->name();
    const QPalette before = QApplication::palette();
    // QApplication takes ownership of the style passed to setStyle.
    QApplication::setStyle(new ButtonIconsStyle);
    // The light palette is the style's own standard palette.
    const QPalette light = QApplication::style()->standardPalette();
    QApplication::setPalette(light);
    {
        CompareDialog dialog;
        dialog.ShowComparison(EveryKindOfRow(), {"Сравнение", "", "Редактор", "Прибор", ""});
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const auto* close = dialog.findChild<QPushButton*>("btn_Close");
        ASSERT_NE(close, nullptr);
        const struct {
            const char* name;
            QPalette palette;
        } cases[] = {{"dark", DarkPalette()}, {"light", light}, {"dark again", DarkPalette()}};
        for (const auto& [name, palette] : cases) {
            SCOPED_TRACE(name);
            QApplication::setPalette(palette);
            QCoreApplication::processEvents(); // the change reaches the windows as events
            const QColor base = palette.color(QPalette::Base);
            const QColor text = palette.color(QPalette::Text);
            const CompareTableModel& table = dialog.Table();
            for (int row = 0; row < table.rowCount(); ++row) {
                SCOPED_TRACE(table.RowAt(row).key);
                const QModelIndex cell = table.index(row, CompareTableModel::ColLeft);
                const QVariant tinted = table.data(cell, Qt::BackgroundRole);
                const QVariant drawn = table.data(cell, Qt::ForegroundRole);
                // A cell with no background or foreground role is drawn with the palette's base
                // and text, so those stand in for the checks.
                const QColor background = tinted.isValid() ? tinted.value<QColor>() : base;
                const QColor foreground = drawn.isValid() ? drawn.value<QColor>() : text;
                // Only differing rows are tinted, including the Moved row.
                EXPECT_EQ(tinted.isValid(), table.RowAt(row).status != DiffStatus::Same);
                // For an untinted row this compares QColor() with base, which always differs, so
                // the check only holds tinted rows to a colour other than base.
                EXPECT_NE(tinted.isValid() ? background : QColor(), base);
                // Both the palette's own text and any colour the model sets must reach a 4.5
                // contrast ratio on the row's background.
                EXPECT_GE(ContrastRatio(text, background), 4.5) << qPrintable(background.name());
                EXPECT_GE(ContrastRatio(foreground, background), 4.5)
                    << qPrintable(foreground.name()) << " on " << qPrintable(background.name());
            }
            ASSERT_FALSE(close->icon().isNull());
            // The Close icon must reach at least 3.0 against the button colour in every palette.
            EXPECT_GE(IconContrast(*close), 3.0);
        }
    }
    QApplication::setPalette(before);
    QApplication::setStyle(style);
}

// "--compare" among the other options sets compare; a bare database path parses with compare off.
TEST(EditorCommandLine, CompareRunsTheComparisonAtStart) {
    QString error;
    const auto options = ParseEditorOptions(
        {"--port", "/dev/pts/3", "db.mdrv", "--compare", "--screenshot", "out.png"}, error);
    ASSERT_TRUE(options) << error.toStdString();
    EXPECT_TRUE(options->compare);
    EXPECT_FALSE(ParseEditorOptions({"db.mdrv"}, error)->compare);
}

} // namespace
