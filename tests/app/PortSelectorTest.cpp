// The COM port selector: filled at the first show, the stored or given port selected and
// handed to the data module, the choice stored on close.

#include "FakePrompts.h"
#include "app/ExchangeLogDock.h"
#include "app/PortWatcher.h"
#include "support/ViewLogs.h"

#include "link/KxSerialPort.h"
#include "sim/Pty.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace mdrv::test {
namespace {

using PortSelectorWindow = EditorFixture;

// Reading the machine's port list takes a while (every terminal of the system is looked at):
// the first list is read on another thread from the moment the watcher exists, while the
// window is still being built, and the first poll takes it.
TEST(PortWatcher, FirstListIsReadInAdvanceOnAnotherThread) {
    std::promise<std::thread::id> firstListing;
    std::future<std::thread::id> listedOn = firstListing.get_future();
    std::atomic<int> listings = 0;
    PortWatcher watcher([&] {
        if (listings++ == 0) {
            firstListing.set_value(std::this_thread::get_id());
        }
        return std::vector<std::string>{"/dev/ttyUSB0"};
    });
    ASSERT_EQ(listedOn.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(listedOn.get(), std::this_thread::get_id());

    QSignalSpy changed(&watcher, &PortWatcher::PortsChanged);
    watcher.Poll();
    EXPECT_EQ(watcher.Ports(), std::vector<std::string>{"/dev/ttyUSB0"});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(listings, 1);
    // Later polls read the list afresh.
    watcher.Poll();
    EXPECT_EQ(listings, 2);
    EXPECT_EQ(changed.count(), 1);
}

// A list read in advance by a lister that was replaced meanwhile is not taken.
TEST(PortWatcher, ReplacedListerIsAskedAtTheFirstPoll) {
    PortWatcher watcher([] { return std::vector<std::string>{"/dev/ttyS0"}; });
    watcher.SetLister([] { return std::vector<std::string>{"/dev/ttyACM0"}; });
    watcher.Poll();
    EXPECT_EQ(watcher.Ports(), std::vector<std::string>{"/dev/ttyACM0"});
}

QStringList Items(QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) {
        items.append(box->itemText(i));
    }
    return items;
}

TEST_F(PortSelectorWindow, FirstRunSelectsNothingAndCloseKeepsTheStoredPort) {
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

TEST_F(PortSelectorWindow, CommandLinePortIsListedSelectedAndHeldOpen) {
#ifdef _WIN32
    GTEST_SKIP()
        << "the port is a POSIX device path, which the Windows port box does not take as such";
#endif
    Create().AddCommandLinePort("/dev/pts/test-port");
    Show();
    auto* ports = Find<QComboBox>("cbx_COMPort");
    EXPECT_EQ(ports->currentText(), QStringLiteral("/dev/pts/test-port"));
    EXPECT_EQ(module.DevPort().PortName(), "/dev/pts/test-port");
    // The window holds the device port open from its first show.
    EXPECT_TRUE(module.IsDevPortOpen());
    EXPECT_TRUE(ports->toolTip().contains("/dev/pts/test-port"));
}

// A port given on the command line (the simulator's pseudo-terminal) serves that run only;
// the engineer's stored port stays, unless another port was chosen in the box meanwhile.
TEST_F(PortSelectorWindow, ACommandLinePortIsNotKeptForTheNextRun) {
    struct Case {
        const char* name;
        QString typed; // typed into the box and taken with Enter, when not empty
        QString stored;
    };
    const Case cases[] = {{"used as given", {}, "COM3"},
                          {"another port typed", "/tmp/mdrv-typed-port", "/tmp/mdrv-typed-port"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreValue("RSPort", "COM3");
        Create().AddCommandLinePort("/dev/pts/test-port");
        Show();
        if (!c.typed.isEmpty()) {
            auto* ports = Find<QComboBox>("cbx_COMPort");
            ASSERT_TRUE(ports->isEditable());
            ports->lineEdit()->selectAll();
            QTest::keyClicks(ports, c.typed);
            QTest::keyClick(ports, Qt::Key_Return);
        }
        CloseAndDestroy();
        EXPECT_EQ(StoredValue("RSPort").toString(), c.stored);
    }
}

// The box takes a typed path (a pseudo-terminal, a port the system does not list) with Enter
// or when the user leaves it, and its tooltip names the port in full.
TEST_F(PortSelectorWindow, ATypedPathIsUsedOnEnterOrWhenTheBoxIsLeft) {
#ifdef _WIN32
    GTEST_SKIP()
        << "the port is a POSIX device path, which the Windows port box does not take as such";
#endif
    struct Case {
        const char* name;
        QString path;
        Qt::Key finish;
    };
    const Case cases[] = {
        {"Enter", "/tmp/ttyV0", Qt::Key_Return},
        {"Tab to the next field", "/tmp/mdrv-a-rather-long-path-to-a-port/ttyV1", Qt::Key_Tab},
        {"a listed port", "/dev/pts/test-port", Qt::Key_Return}};
    std::vector<std::string> present;
    Create().AddCommandLinePort("/dev/pts/test-port");
    window->PortListWatcher()->SetLister([&] { return present; });
    Show();
    // The width of a small screen; narrower, the full toolbar leaves the box little room.
    window->resize(900, 600);
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* ports = Find<QComboBox>("cbx_COMPort");
    ASSERT_TRUE(ports->isEditable());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ports->setFocus();
        ASSERT_TRUE(ports->hasFocus());
        const std::string before = module.DevPort().PortName();
        ports->lineEdit()->selectAll();
        QTest::keyClicks(ports, c.path);
        EXPECT_EQ(module.DevPort().PortName(), before); // nothing happens while typing
        QTest::keyClick(ports, c.finish);
        EXPECT_EQ(module.DevPort().PortName(), c.path.toStdString());
        EXPECT_EQ(ports->currentText(), c.path);
        EXPECT_TRUE(ports->toolTip().contains(c.path));
        // A path of a usual length is shown whole; longer ones are in the tooltip.
        QCoreApplication::processEvents();
        if (c.path.size() <= 20) {
            EXPECT_GE(ports->lineEdit()->width(), ports->fontMetrics().horizontalAdvance(c.path));
        }
        EXPECT_TRUE(module.IsDevPortOpen());
        EXPECT_EQ(ports->hasFocus(), c.finish != Qt::Key_Tab);
    }
    // The list offers the system's ports, the command line's and the one typed last.
    EXPECT_EQ(ports->count(), 2);
    EXPECT_NE(ports->findText("/dev/pts/test-port"), -1);
    EXPECT_NE(ports->findText("/tmp/mdrv-a-rather-long-path-to-a-port/ttyV1"), -1);
    // Emptying the box keeps the port.
    ports->lineEdit()->selectAll();
    QTest::keyClick(ports, Qt::Key_Delete);
    QTest::keyClick(ports, Qt::Key_Return);
    EXPECT_EQ(module.DevPort().PortName(), "/dev/pts/test-port");
    EXPECT_EQ(ports->currentText(), "/dev/pts/test-port");

    // An adapter plugged in while a path is being typed leaves the typing alone.
    ports->lineEdit()->selectAll();
    QTest::keyClicks(ports, "/tmp/ttyV2");
    present = {"/dev/mdrv-fake-plugged"};
    window->PortListWatcher()->Poll();
    EXPECT_EQ(ports->lineEdit()->text(), "/tmp/ttyV2");
    QTest::keyClick(ports, Qt::Key_Return);
    EXPECT_EQ(module.DevPort().PortName(), "/tmp/ttyV2");
    window->RefreshPortList();
    EXPECT_EQ(Items(ports),
              (QStringList{"/dev/mdrv-fake-plugged", "/dev/pts/test-port", "/tmp/ttyV2"}));
    EXPECT_EQ(ports->currentText(), "/tmp/ttyV2");
    EXPECT_TRUE(prompts.messages.empty());
}

// COM7, com7 and 7 all name port 7. On Windows, where every port is COMn, the box then shows
// the port's own name and finds it among the listed ones; elsewhere the text stays as typed,
// since it may be part of a device path.
TEST_F(PortSelectorWindow, ATypedPortNumberSelectsThatComPort) {
#ifdef Q_OS_WIN
    const bool shownAsPortName = true;
#else
    const bool shownAsPortName = false;
#endif
    const QString typedNames[] = {"7", "com7", "COM7", " Com7 "};
    std::vector<std::string> present{"COM3", "COM7"};
    Create();
    window->PortListWatcher()->SetLister([&] { return present; });
    Show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* ports = Find<QComboBox>("cbx_COMPort");
    for (const QString& typed : typedNames) {
        SCOPED_TRACE(typed.toStdString());
        ports->setFocus();
        ports->setCurrentIndex(ports->findText("COM3"));
        ASSERT_EQ(module.DevPort().PortName(), "COM3");
        ports->lineEdit()->selectAll();
        QTest::keyClicks(ports, typed);
        QTest::keyClick(ports, Qt::Key_Return);
        EXPECT_EQ(module.DevPort().PortName(), "COM7");
        EXPECT_TRUE(module.IsDevPortOpen());
        if (shownAsPortName) {
            EXPECT_EQ(ports->currentText(), "COM7");
            // The listed port is chosen, not a second entry for it.
            EXPECT_EQ(Items(ports), (QStringList{"COM3", "COM7"}));
        } else {
            EXPECT_EQ(ports->currentText(), typed.trimmed());
        }
    }
}

} // namespace
} // namespace mdrv::test

namespace mdrv::test {
namespace {

using PortWatch = EditorFixture;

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
#ifdef _WIN32
    GTEST_SKIP()
        << "the port is a POSIX device path, which the Windows port box does not take as such";
#endif
    std::vector<std::string> present{"/dev/mdrv-fake-a"};
    Create().PortListWatcher()->SetLister([&] { return present; });
    Show();
    auto* ports = Find<QComboBox>("cbx_COMPort");
    EXPECT_EQ(Items(ports), QStringList{"/dev/mdrv-fake-a"});
    ports->setCurrentIndex(0);
    ASSERT_EQ(module.DevPort().PortName(), "/dev/mdrv-fake-a");
    const int holds = module.FOpenCount; // choosing another port let go of the first one's hold

    // Plugged in: listed, the choice stays.
    present = {"/dev/mdrv-fake-a", "/dev/mdrv-fake-b"};
    window->PortListWatcher()->Poll();
    EXPECT_EQ(Items(ports), (QStringList{"/dev/mdrv-fake-a", "/dev/mdrv-fake-b"}));
    EXPECT_EQ(ports->currentText(), "/dev/mdrv-fake-a");

    // The chosen one pulled out: gone from the list, still the module's port.
    present = {"/dev/mdrv-fake-b"};
    window->PortListWatcher()->Poll();
    EXPECT_EQ(Items(ports), QStringList{"/dev/mdrv-fake-b"});
    EXPECT_EQ(ports->currentIndex(), -1);
    EXPECT_EQ(module.DevPort().PortName(), "/dev/mdrv-fake-a");

    // Back again: chosen again.
    present = {"/dev/mdrv-fake-a", "/dev/mdrv-fake-b"};
    window->PortListWatcher()->Poll();
    EXPECT_EQ(ports->currentText(), "/dev/mdrv-fake-a");
    EXPECT_EQ(module.FOpenCount, holds);
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(PortWatch, AStoredAdapterPluggedInLaterIsChosen) {
#ifdef _WIN32
    GTEST_SKIP()
        << "the port is a POSIX device path, which the Windows port box does not take as such";
#endif
    StoreValue("RSPort", "/dev/mdrv-fake-late");
    std::vector<std::string> present;
    Create().PortListWatcher()->SetLister([&] { return present; });
    Show();
    auto* ports = Find<QComboBox>("cbx_COMPort");
    EXPECT_EQ(ports->currentIndex(), -1);
    present = {"/dev/mdrv-fake-late"};
    window->PortListWatcher()->Poll();
    EXPECT_EQ(ports->currentText(), "/dev/mdrv-fake-late");
    EXPECT_EQ(module.DevPort().PortName(), "/dev/mdrv-fake-late");
    EXPECT_EQ(module.FOpenCount, 0); // handed over, not opened
}

TEST_F(PortWatch, APortThatWillNotOpenIsExplainedWithoutABox) {
#ifdef _WIN32
    GTEST_SKIP()
        << "the port is a POSIX device path, which the Windows port box does not take as such";
#endif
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

// A port that will not open says so as soon as the user chooses it, from the list or typed,
// with the reason, in the status bar and the log, and without a box.
TEST_F(PortWatch, APortThatWillNotOpenSaysSoWhenChosen) {
#ifdef _WIN32
    GTEST_SKIP()
        << "the port is a POSIX device path, which the Windows port box does not take as such";
#endif
    Tfm_Main serialModule; // on the machine's serial ports
    SetDataModule(&serialModule);
    const std::vector<std::string> present{"/dev/mdrv-fake-a"};
    Create().PortListWatcher()->SetLister([&] { return present; });
    Show();
    auto* ports = Find<QComboBox>("cbx_COMPort");
    TViewLogs* log = window->LogDock()->View();
    EXPECT_EQ(log->ErrorCount(), 0); // nothing chosen yet, nothing tried

    struct Case {
        const char* name;
        QString typed; // empty: the next entry of the list, by the arrow key
        QString port;
    };
    const Case cases[] = {{"from the list", {}, "/dev/mdrv-fake-a"},
                          {"typed", "/dev/mdrv-no-such-port", "/dev/mdrv-no-such-port"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int errorsBefore = log->ErrorCount();
        if (c.typed.isEmpty()) {
            QTest::keyClick(ports, Qt::Key_Down);
        } else {
            ASSERT_TRUE(ports->isEditable());
            ports->lineEdit()->selectAll();
            QTest::keyClicks(ports, c.typed);
            QTest::keyClick(ports, Qt::Key_Return);
        }
        ASSERT_EQ(DevPortName(), c.port.toStdString());
        const QString reason = QString::fromStdString(LastDevPortError());
        EXPECT_FALSE(reason.isEmpty());
        const QString said = QStringLiteral("Порт %1 не открыт: %2").arg(c.port, reason);
        EXPECT_EQ(Find<QLabel>("lbl_Activity")->text(), said);
        EXPECT_EQ(Find<QLabel>("lbl_Connection")->text(), c.port + QStringLiteral(": не открыт"));
        EXPECT_EQ(log->ErrorCount(), errorsBefore + 1);
        EXPECT_TRUE(log->toPlainText().contains(said));
        // The system's own words stay in the log, for support.
        ASSERT_FALSE(LastDevPortSystemError().empty());
        EXPECT_TRUE(log->toPlainText().contains(QStringLiteral("Причина (текст системы): ") +
                                                QString::fromStdString(LastDevPortSystemError())));
    }
    EXPECT_TRUE(prompts.messages.empty());
    CloseAndDestroy();
}

// The settings a port refuses when it opens (a pseudo-terminal takes no even parity) are
// said in the status bar and the log; the port is open all the same.
TEST_F(PortWatch, LineSettingsThePortRefusesAreShownWhenItOpens) {
#ifdef _WIN32
    GTEST_SKIP() << "it needs a pseudo-terminal, which Windows does not have";
#endif
    sim::PtyPair pty;
    std::string error;
    ASSERT_TRUE(sim::OpenPty(pty, error)) << error;
    Tfm_Main serialModule;
    SetDataModule(&serialModule);
    Create().AddCommandLinePort(QString::fromStdString(pty.slavePath));
    Show();
    EXPECT_TRUE(DevPortIsOpen());
    ASSERT_NE(DevSerialPort(), nullptr);
    const std::vector<QString> refused = DevSerialPort()->Warnings();
    ASSERT_FALSE(refused.empty());
    const QString shown = Find<QLabel>("lbl_Activity")->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Порт %1 открыт, но не принял настройки линии: ")
                                     .arg(QString::fromStdString(pty.slavePath))))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(refused.front())) << shown.toStdString();
    TViewLogs* log = window->LogDock()->View();
    EXPECT_EQ(log->WarningCount(), 1);
    EXPECT_TRUE(log->toPlainText().contains(shown));
    EXPECT_TRUE(prompts.messages.empty());
    CloseAndDestroy();
    sim::ClosePty(pty);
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
