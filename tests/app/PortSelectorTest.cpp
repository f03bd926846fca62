// The COM port selector: filled at the first show, the stored or given port selected and
// handed to the data module, the choice stored on close.

#include "FakePrompts.h"
#include "app/ExchangeLogDock.h"
#include "app/PortWatcher.h"
#include "support/ViewLogs.h"

#include <QDockWidget>
#include <QLabel>

namespace mdrv::test {
namespace {

using PortSelector = EditorFixture;

TEST_F(PortSelector, FirstRunSelectsNothingAndCloseKeepsTheStoredPort) {
    Show();
    auto* ports = Find<QComboBox>("cbx_COMPort");
    EXPECT_EQ(ports->currentIndex(), -1);
    CloseAndDestroy();
    EXPECT_FALSE(StoredValue("RSPort").isValid());

    StoreValue("RSPort", "COM77"); // no longer present
    Show();
    EXPECT_EQ(Find<QComboBox>("cbx_COMPort")->currentIndex(), -1);
    CloseAndDestroy();
    EXPECT_EQ(StoredValue("RSPort").toString(), QStringLiteral("COM77"));
}

TEST_F(PortSelector, CommandLinePortIsListedSelectedAndStored) {
    Create().AddCommandLinePort("/dev/pts/test-port");
    Show();
    auto* ports = Find<QComboBox>("cbx_COMPort");
    EXPECT_EQ(ports->currentText(), QStringLiteral("/dev/pts/test-port"));
    EXPECT_EQ(module.DevPort().PortName(), "/dev/pts/test-port");
    // The window holds the device port open from its first show.
    EXPECT_TRUE(module.IsDevPortOpen());
    CloseAndDestroy();
    EXPECT_EQ(StoredValue("RSPort").toString(), QStringLiteral("/dev/pts/test-port"));

    // The next run finds the stored port although no one names it.
    Create().AddCommandLinePort("/dev/pts/other");
    Show();
    ports = Find<QComboBox>("cbx_COMPort");
    ports->setCurrentIndex(ports->findText("/dev/pts/other"));
    EXPECT_EQ(module.DevPort().PortName(), "/dev/pts/other");
}

} // namespace
} // namespace mdrv::test

namespace mdrv::test {
namespace {

using PortWatch = EditorFixture;

QStringList Items(QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) {
        items.append(box->itemText(i));
    }
    return items;
}

TEST(PortChoice, CommandLinePortIsListedOnceAndTheWantedOneFoundExactly) {
    struct Case {
        std::vector<std::string> found;
        QString commandLine;
        QString wanted;
        QStringList items;
        int selected;
    };
    const Case cases[] = {
        {{"COM1", "COM3"}, "", "COM3", {"COM1", "COM3"}, 1},
        {{"COM1"}, "/dev/pts/4", "/dev/pts/4", {"COM1", "/dev/pts/4"}, 1},
        {{"COM1", "/dev/pts/4"}, "/dev/pts/4", "", {"COM1", "/dev/pts/4"}, -1},
        {{"COM1"}, "", "com1", {"COM1"}, -1},
        {{}, "", "COM7", {}, -1},
    };
    for (const Case& c : cases) {
        const PortChoice choice = ChoosePorts(c.found, c.commandLine, c.wanted);
        EXPECT_EQ(choice.items, c.items) << c.wanted.toStdString();
        EXPECT_EQ(choice.selected, c.selected) << c.wanted.toStdString();
    }
}

TEST_F(PortWatch, AdaptersComingAndGoingKeepTheChoiceAndOpenNothing) {
    std::vector<std::string> present{"/dev/mdrv-fake-a"};
    Create().PortWatcher()->SetLister([&] { return present; });
    Show();
    auto* ports = Find<QComboBox>("cbx_COMPort");
    EXPECT_EQ(Items(ports), QStringList{"/dev/mdrv-fake-a"});
    ports->setCurrentIndex(0);
    ASSERT_EQ(module.DevPort().PortName(), "/dev/mdrv-fake-a");
    const int holds = module.FOpenCount; // choosing another port let go of the first one's hold

    // Plugged in: listed, the choice stays.
    present = {"/dev/mdrv-fake-a", "/dev/mdrv-fake-b"};
    window->PortWatcher()->Poll();
    EXPECT_EQ(Items(ports), (QStringList{"/dev/mdrv-fake-a", "/dev/mdrv-fake-b"}));
    EXPECT_EQ(ports->currentText(), "/dev/mdrv-fake-a");

    // The chosen one pulled out: gone from the list, still the module's port.
    present = {"/dev/mdrv-fake-b"};
    window->PortWatcher()->Poll();
    EXPECT_EQ(Items(ports), QStringList{"/dev/mdrv-fake-b"});
    EXPECT_EQ(ports->currentIndex(), -1);
    EXPECT_EQ(module.DevPort().PortName(), "/dev/mdrv-fake-a");

    // Back again: chosen again.
    present = {"/dev/mdrv-fake-a", "/dev/mdrv-fake-b"};
    window->PortWatcher()->Poll();
    EXPECT_EQ(ports->currentText(), "/dev/mdrv-fake-a");
    EXPECT_EQ(module.FOpenCount, holds);
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(PortWatch, AStoredAdapterPluggedInLaterIsChosen) {
    StoreValue("RSPort", "/dev/mdrv-fake-late");
    std::vector<std::string> present;
    Create().PortWatcher()->SetLister([&] { return present; });
    Show();
    auto* ports = Find<QComboBox>("cbx_COMPort");
    EXPECT_EQ(ports->currentIndex(), -1);
    present = {"/dev/mdrv-fake-late"};
    window->PortWatcher()->Poll();
    EXPECT_EQ(ports->currentText(), "/dev/mdrv-fake-late");
    EXPECT_EQ(module.DevPort().PortName(), "/dev/mdrv-fake-late");
    EXPECT_EQ(module.FOpenCount, 0); // handed over, not opened
}

TEST_F(PortWatch, APortThatWillNotOpenIsExplainedWithoutABox) {
    Tfm_Main serialModule; // on the machine's serial ports
    SetDataModule(&serialModule);
    Create().AddCommandLinePort("/dev/mdrv-no-such-port");
    Show();
    EXPECT_TRUE(prompts.messages.empty());
    auto* connection = Find<QLabel>("lbl_Connection");
    EXPECT_EQ(connection->text(), QStringLiteral("/dev/mdrv-no-such-port: не открыт"));
    EXPECT_TRUE(Find<QLabel>("lbl_Activity")->text().contains("порт не найден"));
    TViewLogs* log = window->LogDock()->View();
    EXPECT_EQ(log->ErrorCount(), 1);
    EXPECT_TRUE(
        log->toPlainText().contains("Порт /dev/mdrv-no-such-port не открыт: порт не найден"));

    // A device command ends as silently as before, and the log says why once more.
    Find<QAction>("act_GetMdmData")->trigger();
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(log->ErrorCount(), 2);
    EXPECT_FALSE(window->DeviceCommandRunning());
    CloseAndDestroy();
}

TEST_F(PortWatch, TheLogDockIsHiddenFirstAndKeepsItsState) {
    Show();
    auto* dock = Find<QDockWidget>("dock_ExchangeLog");
    EXPECT_FALSE(dock->isVisible());
    Find<QAction>("act_ShowLog")->trigger();
    EXPECT_TRUE(dock->isVisible());
    CloseAndDestroy();
    Show();
    EXPECT_TRUE(Find<QDockWidget>("dock_ExchangeLog")->isVisible());
    Find<QAction>("act_ShowLog")->trigger();
    CloseAndDestroy();
    Show();
    EXPECT_FALSE(Find<QDockWidget>("dock_ExchangeLog")->isVisible());
}

} // namespace
} // namespace mdrv::test
