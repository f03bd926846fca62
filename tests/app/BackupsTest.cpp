// The backup a write makes of the device, "Резервные копии…" and "Сохранить протокол…", as
// the user runs them against the simulated device: what a backup holds, a backup that could
// not be read, the settings that place or stop it, and the list's commands from the keyboard
// and the mouse.
#include "FakePrompts.h"
#include "app/BackupsDialog.h"
#include "app/CompareDialog.h"
#include "app/ExchangeLogDock.h"
#include "device/DeviceBackup.h"
#include "device/DeviceBench.h"
#include "model/DriverDiff.h"
#include "support/ViewLogs.h"

#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QTextBlock>
#include <QTextDocument>
#include <QTreeWidget>

#include <filesystem>
#include <functional>

using namespace mdrv;
using namespace mdrv::test;

namespace {

// The driver the device holds before the test writes: what its backup must hold.
MDMData HeldModem() {
    MDMData modem;
    modem.Name = "Siemens MC35";
    modem.MdmType = 0;
    modem.InitDelay = 7;
    modem.AnsTimeout = 4;
    modem.Sects = {{.Strings = {{1, "AT&F"}, {2, "ATE0V1"}}, .SectType = skInit},
                   {.Strings = {{AnswerTypeToMask(1), "OK"}}, .SectType = skResult}};
    return modem;
}

// The modem the window writes; its strings take the access point and the password.
MDMData PageModem() {
    MDMData modem;
    modem.Name = "Teltonika";
    modem.MdmType = 1;
    modem.InitDelay = 5;
    modem.Sects = {{.Strings = {{1, "ATZ"}}, .SectType = skInit},
                   {.Strings = {{3, "AT+CGAUTH=1,1,\"<uid>\",\"<pwd>\""}}, .SectType = skInitGPRS},
                   {.Strings = {{AnswerTypeToMask(1), "OK"}}, .SectType = skResult}};
    return modem;
}

Mdm28_GPRSPrm PageGprs() {
    Mdm28_GPRSPrm gprs;
    gprs.APN = "internet.beeline.ru";
    gprs.UID = "beeline";
    gprs.Pwd = "Pw4page";
    gprs.IP = "10.1.2.3";
    gprs.Port = "4001";
    return gprs;
}

QString LogText(Tfm_ModemEdit& window) {
    QString text;
    const QTextDocument* document = window.LogDock()->View()->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        text += block.text() + '\n';
    }
    return text;
}

class BackupsTest : public EditorFixture {
protected:
    void Start(sim::SimFaults faults = {}) {
        window.reset();
        bench.reset();
        bench = std::make_unique<DeviceBench>(sim::SimDeviceConfig{}, faults);
        bench->device.SetModem(HeldModem());
        bench->device.SetGprs(DeviceGprs());
        // The test's own folder, so that no test sees another's backups.
        std::filesystem::remove_all(Folder());
        StoreValue("BackupFolder", NameOf(Folder()));
        // A write makes its backup unless the user said otherwise.
        QSettings(PrivateSettingsFile(), QSettings::IniFormat)
            .remove("MdmDrvEdit/BackupBeforeWrite");
        MDMList list;
        list.Modems[0] = PageModem();
        OpenDatabase(list);
        window->Session().ChangeGprs(PageGprs(), "test");
        window->LoadGPRSPage();
    }
    void OpenDevicePage() {
        QTabBar* tabs = Find<QTabWidget>("pgc_MainPrm")->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    }
    void Write() {
        OpenDevicePage();
        QTest::mouseClick(Find<QToolButton>("btn_PutMdmData"), Qt::LeftButton);
    }
    void QuickWrite() {
        OpenDevicePage();
        QTest::mouseClick(Find<QToolButton>("RzToolButton1"), Qt::LeftButton);
    }
    std::filesystem::path Folder() const { return ToPath(TempPath("backups")); }
    BackupsDialog* OpenBackups() {
        ClickMenu("mnu_Device", {Find<QAction>("act_Backups")});
        auto* dialog = window->findChild<BackupsDialog*>("dlg_Backups");
        EXPECT_TRUE(dialog != nullptr && dialog->isVisible());
        if (dialog != nullptr) {
            EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
        }
        return dialog;
    }
    CompareDialog* Comparison() {
        CompareDialog* dialog = window->ComparisonWindow();
        return dialog != nullptr && dialog->isVisible() ? dialog : nullptr;
    }
    void ExpectDeviceHoldsHeldDriver() {
        ExpectSameDriver(bench->device.Modem(), HeldModem());
        EXPECT_EQ(bench->device.Gprs().APN, DeviceGprs().APN);
        EXPECT_EQ(bench->device.Gprs().Pwd, DeviceGprs().Pwd);
    }

    std::unique_ptr<DeviceBench> bench;
};

TEST_F(BackupsTest, AWriteKeepsWhatTheDeviceHeldAndSaysWhere) {
    Start();
    Write();
    ASSERT_TRUE(prompts.messages.empty()) << prompts.messages.front().toStdString();
    EXPECT_EQ(bench->device.Modem().Name, PageModem().Name);

    const std::vector<BackupInfo> backups = ListBackups(Folder());
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(backups[0].modemName, HeldModem().Name);
    EXPECT_EQ(backups[0].firmware, "1.028");
    MDMList saved;
    Mdm28_GPRSPrm savedGprs;
    std::string messages;
    ASSERT_TRUE(LoadDrvFile(backups[0].file, saved, &savedGprs, messages)) << messages;
    ExpectSameDriver(saved.Modems[0], HeldModem());
    EXPECT_EQ(savedGprs.APN, DeviceGprs().APN);
    EXPECT_EQ(savedGprs.Pwd, DeviceGprs().Pwd);

    const QString where = QStringLiteral("Резервная копия: ") + NameOf(backups[0].file);
    EXPECT_TRUE(StatusText().contains(where)) << StatusText().toStdString();
    EXPECT_TRUE(LogText(*window).contains(where)) << LogText(*window).toStdString();
}

// A backup that cannot be read stops either write before it sends anything, and says how
// to write without one.
TEST_F(BackupsTest, ABackupThatCannotBeReadSendsNothing) {
    const struct {
        const char* name;
        bool quick; // the full write shows its failure in a box, the quick write in the bar
    } cases[] = {{"write", false}, {"quick write", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.messages.clear();
        Start({sim::FaultMode::DropFirstRead, 1});
        if (c.quick) {
            QuickWrite();
        } else {
            Write();
        }
        EXPECT_TRUE(bench->RequestsStartingWith(ModemWrite).empty());
        EXPECT_TRUE(bench->RequestsStartingWith(GprsWrite).empty());
        ExpectDeviceHoldsHeldDriver();
        const QString said = QStringLiteral("Резервная копия прибора не сделана");
        EXPECT_TRUE(StatusText().contains(said)) << StatusText().toStdString();
        ASSERT_EQ(prompts.messages.size(), c.quick ? 0u : 1u);
        if (!c.quick) {
            EXPECT_TRUE(prompts.messages[0].startsWith(said));
            EXPECT_TRUE(
                prompts.messages[0].contains(QStringLiteral("Резервная копия перед записью")));
        }
        EXPECT_TRUE(ListBackups(Folder()).empty());
    }
}

TEST_F(BackupsTest, TheSettingsPlaceTheBackupsOrTurnThemOff) {
    Start();
    const QString mine = TempPath("mine");
    const struct {
        const char* name;
        QString folder;
        bool on;
        std::filesystem::path expected; // where the one backup goes; empty for none
    } cases[] = {{"a folder of the user's", mine, true, ToPath(mine)},
                 {"turned off", mine, false, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(ToPath(mine));
        EditorSettings answer;
        answer.backupFolder = c.folder;
        answer.backupBeforeWrite = c.on;
        prompts.settingsAnswers.push_back(answer);
        ClickMenu("mnu_Edit", {Find<QAction>("act_Settings")});
        ASSERT_FALSE(prompts.settingsQuestions.empty());
        Write();
        ASSERT_TRUE(prompts.messages.empty()) << prompts.messages.front().toStdString();
        EXPECT_EQ(ListBackups(ToPath(mine)).size(), c.on ? 1u : 0u);
        EXPECT_TRUE(ListBackups(Folder()).empty());
        EXPECT_EQ(StatusText().contains(QStringLiteral("Резервная копия: ")), c.on);
    }
    // The settings dialog is asked with what was stored.
    EXPECT_EQ(prompts.settingsQuestions.back().backupFolder, mine);
    EXPECT_TRUE(prompts.settingsQuestions.back().backupBeforeWrite);
}

TEST_F(BackupsTest, TheBackupsWindowListsComparesRestoresAndOpens) {
    Start();
    Write(); // the first backup holds the driver the device held
    ASSERT_TRUE(prompts.messages.empty()) << prompts.messages.front().toStdString();
    const std::filesystem::path first = ListBackups(Folder()).at(0).file;

    BackupsDialog* dialog = OpenBackups();
    ASSERT_NE(dialog, nullptr);
    auto* list = dialog->findChild<QTreeWidget*>("lst_Backups");
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(1),
              QString::fromStdString(ListBackups(Folder())[0].port));
    EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("1.028"));
    EXPECT_EQ(list->topLevelItem(0)->text(3), QString::fromStdString(HeldModem().Name));
    EXPECT_TRUE(list->hasFocus());

    // The device now holds the page's modem: the comparison shows it differs.
    QTest::mouseClick(dialog->findChild<QPushButton*>("btn_Compare"), Qt::LeftButton);
    ASSERT_NE(Comparison(), nullptr);
    EXPECT_EQ(Comparison()->windowTitle(), QStringLiteral("Сравнение резервной копии с прибором"));
    EXPECT_NE(Comparison()->findChild<QLabel*>("lbl_CompareSummary")->text(),
              QStringLiteral("Итог: совпадает"));
    QTest::keyClick(Comparison(), Qt::Key_Escape);

    // The question names the port and the backup; "Отмена" keeps the device as it is.
    const std::size_t writesBefore = bench->RequestsStartingWith(ModemWrite).size();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    QTest::mouseClick(dialog->findChild<QPushButton*>("btn_Restore"), Qt::LeftButton);
    ASSERT_EQ(prompts.questions.size(), 1u);
    EXPECT_TRUE(prompts.questions[0].contains(QString::fromStdString(DevPortName())));
    EXPECT_TRUE(prompts.questions[0].contains(NameOf(first.filename())));
    EXPECT_EQ(prompts.yesVerbs.back(), QStringLiteral("Вернуть"));
    EXPECT_EQ(bench->RequestsStartingWith(ModemWrite).size(), writesBefore);

    const MDMList document = window->Database();
    prompts.yesNo.push_back(true);
    QTest::mouseClick(dialog->findChild<QPushButton*>("btn_Restore"), Qt::LeftButton);
    ASSERT_TRUE(prompts.messages.empty()) << prompts.messages.front().toStdString();
    ExpectDeviceHoldsHeldDriver();
    EXPECT_TRUE(window->Database().Modems == document.Modems);
    // The restore made its own backup first, of the page's modem, which the list shows first.
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(3), QString::fromStdString(PageModem().Name));

    // A read of the device against the restored backup: the same.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_End);
    EXPECT_EQ(dialog->Selected(), first);
    QTest::mouseClick(dialog->findChild<QPushButton*>("btn_Compare"), Qt::LeftButton);
    ASSERT_NE(Comparison(), nullptr);
    EXPECT_EQ(Comparison()->findChild<QLabel*>("lbl_CompareSummary")->text(),
              QStringLiteral("Итог: совпадает"));
    QTest::keyClick(Comparison(), Qt::Key_Escape);

    // Enter in the list opens the backup as device data, asking about unsaved work first.
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    list->setFocus();
    prompts.saveAnswers.push_back(SaveAnswer::Discard);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(prompts.messages.empty()) << prompts.messages.front().toStdString();
    EXPECT_EQ(window->Database().Modems[0].Name, HeldModem().Name);
    EXPECT_EQ(window->Session().Gprs().Pwd, DeviceGprs().Pwd);
}

TEST_F(BackupsTest, TheBackupsWindowIsRunFromTheKeyboard) {
    Start();
    Write();
    BackupsDialog* dialog = OpenBackups();
    ASSERT_NE(dialog, nullptr);
    // Tab from the list reaches every button.
    std::vector<QString> reached;
    for (int press = 0; press < 8; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget())) {
            reached.push_back(button->objectName());
        }
    }
    for (const char* name :
         {"btn_Restore", "btn_Compare", "btn_Open", "btn_ShowFolder", "btn_Close"}) {
        EXPECT_NE(std::find(reached.begin(), reached.end(), QString::fromLatin1(name)),
                  reached.end())
            << name;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(BackupsTest, TheRecordOfACheckedWriteIsSavedWithoutThePassword) {
    Start();
    QAction* save = Find<QAction>("act_SaveRecord");
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(Find<QToolButton>("btn_SaveRecord")->isVisible());
    Write();
    ASSERT_TRUE(prompts.messages.empty()) << prompts.messages.front().toStdString();
    ASSERT_TRUE(save->isEnabled());

    const QString file = TempPath("record");
    prompts.saves.push_back(FileDialogAnswer{file, 1});
    ClickMenu("mnu_Device", {save});
    ASSERT_TRUE(prompts.messages.empty()) << prompts.messages.front().toStdString();
    ASSERT_EQ(prompts.saveRequests.size(), 1u);
    EXPECT_EQ(prompts.saveRequests[0].filter,
              QStringLiteral("Протокол HTML (*.html)|*.html|Протокол PDF (*.pdf)|*.pdf"));
    QFile html(file + ".html");
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(html.readAll());
    EXPECT_TRUE(text.contains(QString::fromStdString(PageModem().Name)));
    EXPECT_TRUE(text.contains(QStringLiteral("Проверка: записано без расхождений")));
    EXPECT_TRUE(text.contains(NameOf(ListBackups(Folder()).at(0).file.filename())));
    EXPECT_FALSE(text.contains(QString::fromStdString(PageGprs().Pwd)));
    EXPECT_FALSE(text.contains(QString::fromStdString(DeviceGprs().Pwd)));

    // The same record as PDF, from the status bar's button.
    auto* button = Find<QToolButton>("btn_SaveRecord");
    ASSERT_TRUE(button->isVisible());
    prompts.saves.push_back(FileDialogAnswer{file, 2});
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(prompts.messages.empty()) << prompts.messages.front().toStdString();
    QFile pdf(file + ".pdf");
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");

    // A write that fails before its check withdraws the record of the one before.
    bench->answerDelay = [](std::string_view) { return 600000; }; // the device falls silent
    Write();
    EXPECT_FALSE(prompts.messages.empty());
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(button->isVisible());
}

} // namespace
