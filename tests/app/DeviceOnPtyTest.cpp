// The window on the real serial port, served by `mdrv simulate` on a pseudo-terminal: read,
// write and quick write as the user runs them, and what happens when the user acts while an
// exchange runs at the device's line speed.
#include "FakePrompts.h"
#include "common/SimulatorProcess.h"

#include "device/Common.h"
#include "device/DmMain.h"
#include "link/KxSerialPort.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>

using namespace mdrv;
using namespace mdrv::test;

namespace {

using Simulator = test::SimulatorProcess;

class DeviceOnPtyTest : public ::testing::Test {
protected:
    void Open(const QStringList& simulatorOptions) {
        ClearStoredSettings();
        simulator = std::make_unique<Simulator>(
            QStringList{"--state", folder.filePath("state.dmdrv")} + simulatorOptions);
        ASSERT_FALSE(simulator->Path().isEmpty());
        module = std::make_unique<Tfm_Main>();
        SetDataModule(module.get());
        window = std::make_unique<Tfm_ModemEdit>(prompts);
        window->AddCommandLinePort(simulator->Path());
        window->show();
        QCoreApplication::processEvents();
        window->OpenDataFile(MDRV_FIXTURES "/ModemData_28.mdrv");
        ASSERT_TRUE(prompts.messages.empty());
        openCount = module->FOpenCount;
    }
    void TearDown() override {
        window.reset();
        SetDataModule(nullptr);
        module.reset();
        simulator.reset();
    }
    template <typename T> T* Find(const char* name) {
        T* child = window->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    void ExpectSettled() {
        EXPECT_EQ(module->FOpenCount, openCount);
        EXPECT_FALSE(module->JobActive());
        EXPECT_FALSE(window->DeviceCommandRunning());
        EXPECT_FALSE(window->Reloading());
        EXPECT_EQ(CurrentCursor(), crDefault);
    }

    QTemporaryDir folder;
    FakePrompts prompts;
    std::unique_ptr<Simulator> simulator;
    std::unique_ptr<Tfm_Main> module;
    std::unique_ptr<Tfm_ModemEdit> window;
    int openCount = 0;
};

TEST_F(DeviceOnPtyTest, WriteReadAndQuickWriteThroughTheWindow) {
    Open({});
    const std::string wavecom = window->Database().Modems[1].Name;
    window->findChild<QLineEdit*>("edt_APN")->setText("internet.mts.ru");
    Find<QComboBox>("cbb_GPRSPeriod")->setCurrentIndex(4);
    Find<QComboBox>("cbb_GPRSPData")->setCurrentIndex(9);

    window->SelectModem(1);
    Find<QAction>("act_PutMdmData")->trigger();
    ASSERT_TRUE(prompts.messages.empty()) << prompts.messages.front().toStdString();
    ExpectSettled();
    EXPECT_EQ(window->Database().Modems[0].Name, wavecom);
    EXPECT_TRUE(window->Database().Modems[1].Name.empty());
    // The window holds the port from its first show, and the device answered.
    EXPECT_EQ(Find<QLabel>("lbl_Connection")->text(),
              simulator->Path() + QStringLiteral(": открыт, прибор v1.028"));

    // A fresh database, then the device's driver and settings back into it.
    window->OpenDataFile(MDRV_FIXTURES "/ModemData_28.mdrv");
    window->Session().ChangeGprs(Mdm28_GPRSPrm{}, "test");
    window->LoadGPRSPage();
    Find<QAction>("act_GetMdmData")->trigger();
    ASSERT_TRUE(prompts.messages.empty()) << prompts.messages.front().toStdString();
    ExpectSettled();
    EXPECT_EQ(window->Database().Modems[0].Name, wavecom);
    EXPECT_TRUE(window->Database().Modems[2].Name.empty());
    EXPECT_EQ(window->findChild<QLineEdit*>("edt_APN")->text(), "internet.mts.ru");
    EXPECT_EQ(Find<QComboBox>("cbb_GPRSPeriod")->currentIndex(), 4);
    EXPECT_EQ(Find<QComboBox>("cbb_GPRSPData")->currentText(), "10");

    // The quick write changes the schedule only; a read shows it.
    Find<QComboBox>("cbb_GPRSPeriod")->setCurrentIndex(3);
    Find<QComboBox>("cbb_GPRSPData")->setCurrentIndex(2);
    Find<QToolButton>("RzToolButton1")->click();
    ASSERT_TRUE(prompts.messages.empty());
    ExpectSettled();
    EXPECT_EQ(module->JobResult(), 1);
    Find<QAction>("act_GetMdmData")->trigger();
    ASSERT_TRUE(prompts.messages.empty());
    EXPECT_EQ(window->Database().Modems[0].Name, wavecom);
    EXPECT_EQ(Find<QComboBox>("cbb_GPRSPeriod")->currentIndex(), 3);
    EXPECT_EQ(Find<QComboBox>("cbb_GPRSPData")->currentText(), QStringLiteral("Среда"));
}

TEST_F(DeviceOnPtyTest, TheWindowStaysUsableDuringAnExchangeAndClosesCleanlyMidway) {
    Open({"--baud-emulate"});
    int ticks = 0;
    bool runningSeen = false;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (!window->DeviceCommandRunning()) {
            return;
        }
        ++ticks;
        if (!runningSeen) {
            runningSeen = true;
            // Another device command and a change of modem while the first one waits.
            Find<QAction>("act_PutMdmData")->trigger();
            window->SelectModem(2);
            Find<QComboBox>("cbx_MdmList")->showPopup();
            Find<QComboBox>("cbx_MdmList")->hidePopup();
        } else if (ticks == 5) {
            window->close();
        }
    });
    ticker.start(10);
    QElapsedTimer timer;
    timer.start();
    window->SelectModem(1);
    Find<QAction>("act_PutMdmData")->trigger();
    const qint64 elapsed = timer.elapsed();
    ticker.stop();

    EXPECT_TRUE(runningSeen);
    EXPECT_GE(ticks, 5); // the window's timers ran while the command waited
    EXPECT_LT(elapsed, 20000);
    // The refused command said nothing, the cancelled one neither.
    EXPECT_TRUE(prompts.messages.empty()) << prompts.messages.front().toStdString();
    ExpectSettled();
    EXPECT_FALSE(module->DevPort().Cancelled());
    // Cancelled before its read-back: the database was not replaced.
    EXPECT_FALSE(window->Database().Modems[2].Name.empty());
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    window.reset();
    SetDataModule(nullptr);
    module.reset();
}

} // namespace
