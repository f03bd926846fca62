// The COM port selector: filled at the first show, the stored or given port selected and
// handed to the data module, the choice stored on close.

#include "app/PortSelector.h"
#include "FakePrompts.h"
#include "app/ExchangeLogDock.h"
#include "app/PortWatcher.h"
#include "support/ViewLogs.h"

#include "common/TempDir.h"
#include "link/KxSerialPort.h"
#include "link/SerialPortList.h"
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
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <thread>

namespace mdrv::test {
namespace {

using PortSelectorWindow = EditorFixture;

// The ports the tests name, as each system names them: Windows takes only COM numbers (above
// those the Wine test machine maps to lines), elsewhere a port is any device path.
struct TestPorts {
    QString commandLine; // the simulator's line, given on the command line
    QString typed;       // typed, not listed by the system
    QString typedLong;   // typed, longer than the box shows where names can be that long
    QString typedLast;
    QString plugged; // adapters the fake port list reports
    QString adapterA;
    QString adapterB;
    QString late;
    QString missing; // nowhere: it will not open
};
#ifdef _WIN32
const bool LongPathsCut = false; // a COM name is never long
const TestPorts Ports{"COM41", "COM42", "COM43", "COM44", "COM45",
                      "COM46", "COM47", "COM48", "COM49"};
#else
const bool LongPathsCut = true;
const TestPorts Ports{"/dev/pts/test-port",
                      "/tmp/ttyV0",
                      "/tmp/mdrv-a-rather-long-path-to-a-port/ttyV1",
                      "/tmp/ttyV2",
                      "/dev/mdrv-fake-plugged",
                      "/dev/mdrv-fake-a",
                      "/dev/mdrv-fake-b",
                      "/dev/mdrv-fake-late",
                      "/dev/mdrv-no-such-port"};
#endif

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
    EXPECT_EQ(Find<QLabel>("lbl_Activity")->text(), QStringLiteral("Порт COM77 не найден"));
    EXPECT_TRUE(prompts.messages.empty());
    CloseAndDestroy();
    EXPECT_EQ(StoredValue("RSPort").toString(), QStringLiteral("COM77"));
}

TEST_F(PortSelectorWindow, CommandLinePortIsListedSelectedAndHeldOpen) {
    Create().AddCommandLinePort(Ports.commandLine);
    Show();
    auto* ports = Find<QComboBox>("cbx_COMPort");
    EXPECT_EQ(ports->currentText(), Ports.commandLine);
    EXPECT_EQ(module.DevPort().PortName(), Ports.commandLine.toStdString());
    // The window holds the device port open from its first show.
    EXPECT_TRUE(module.IsDevPortOpen());
    EXPECT_TRUE(ports->toolTip().contains(Ports.commandLine));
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
                          {"another port typed", Ports.typed, Ports.typed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreValue("RSPort", "COM3");
        Create().AddCommandLinePort(Ports.commandLine);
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
    struct Case {
        const char* name;
        QString path;
        Qt::Key finish;
        bool cut; // longer than the box: shown with its middle cut out once the box is left
    };
    const Case cases[] = {{"Enter", Ports.typed, Qt::Key_Return, false},
                          {"Tab to the next field", Ports.typedLong, Qt::Key_Tab, LongPathsCut},
                          {"a listed port", Ports.commandLine, Qt::Key_Return, false}};
    std::vector<std::string> present;
    Create().AddCommandLinePort(Ports.commandLine);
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
        const QString shown = ShownPortText(*ports);
        if (c.cut) {
            EXPECT_NE(shown, c.path);
            EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
            EXPECT_TRUE(shown.startsWith(c.path.left(5))) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith(c.path.section('/', -1))) << shown.toStdString();
            // Back in the box, the user edits the whole path.
            ports->setFocus();
            EXPECT_EQ(ShownPortText(*ports), c.path);
        } else {
            EXPECT_EQ(shown, c.path);
        }
    }
    // The list offers the system's ports, the command line's and the one typed last.
    EXPECT_EQ(ports->count(), 2);
    EXPECT_NE(ports->findText(Ports.commandLine), -1);
    EXPECT_NE(ports->findText(Ports.typedLong), -1);
    // Emptying the box keeps the port.
    ports->lineEdit()->selectAll();
    QTest::keyClick(ports, Qt::Key_Delete);
    QTest::keyClick(ports, Qt::Key_Return);
    EXPECT_EQ(module.DevPort().PortName(), Ports.commandLine.toStdString());
    EXPECT_EQ(ports->currentText(), Ports.commandLine);

    // An adapter plugged in while a path is being typed leaves the typing alone.
    ports->lineEdit()->selectAll();
    QTest::keyClicks(ports, Ports.typedLast);
    present = {Ports.plugged.toStdString()};
    window->PortListWatcher()->Poll();
    EXPECT_EQ(ports->lineEdit()->text(), Ports.typedLast);
    QTest::keyClick(ports, Qt::Key_Return);
    EXPECT_EQ(module.DevPort().PortName(), Ports.typedLast.toStdString());
    window->RefreshPortList();
    EXPECT_EQ(Items(ports), (QStringList{Ports.plugged, Ports.commandLine, Ports.typedLast}));
    EXPECT_EQ(ports->currentText(), Ports.typedLast);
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
    const std::string a = Ports.adapterA.toStdString();
    const std::string b = Ports.adapterB.toStdString();
    std::vector<std::string> present{a};
    Create().PortListWatcher()->SetLister([&] { return present; });
    Show();
    auto* ports = Find<QComboBox>("cbx_COMPort");
    EXPECT_EQ(Items(ports), QStringList{Ports.adapterA});
    ports->setCurrentIndex(0);
    ASSERT_EQ(module.DevPort().PortName(), a);
    const int holds = module.FOpenCount; // choosing another port let go of the first one's hold

    // Plugged in: listed, the choice stays.
    present = {a, b};
    window->PortListWatcher()->Poll();
    EXPECT_EQ(Items(ports), (QStringList{Ports.adapterA, Ports.adapterB}));
    EXPECT_EQ(ports->currentText(), Ports.adapterA);

    // The chosen one pulled out: gone from the list, still the module's port.
    present = {b};
    window->PortListWatcher()->Poll();
    EXPECT_EQ(Items(ports), QStringList{Ports.adapterB});
    EXPECT_EQ(ports->currentIndex(), -1);
    EXPECT_EQ(module.DevPort().PortName(), a);

    // Back again: chosen again.
    present = {a, b};
    window->PortListWatcher()->Poll();
    EXPECT_EQ(ports->currentText(), Ports.adapterA);
    EXPECT_EQ(module.FOpenCount, holds);
    EXPECT_TRUE(prompts.messages.empty());
}

// The list shows each adapter's description beside its name, as the system's tty class
// folder gives it; the box, the chosen port and the stored one stay the name alone.
TEST_F(PortWatch, TheListShowsTheAdaptersDescriptionsAndTheBoxTheNameAlone) {
#ifdef _WIN32
    // The device manager's friendly name carries the port, which the row does not repeat.
    const QStringList names{"COM46", "COM47"};
    const PortWatcher::Lister lister = [] { return std::vector<std::string>{"COM46", "COM47"}; };
    const PortWatcher::Describer describer = [] {
        return std::map<std::string, std::string>{{"COM46", "USB-Serial CH340 (COM46)"}};
    };
#else
    // A tty class folder as sysfs has it: an ACM adapter that names itself, and a UART.
    TempDir root("ttyclass");
    const std::filesystem::path ttyClass = root.path() / "class" / "tty";
    for (const char* name : {"ttyACM0", "ttyS0"}) {
        std::filesystem::create_directories(ttyClass / name / "device");
    }
    std::ofstream(ttyClass / "ttyACM0" / "device" / "interface") << "USB-Serial CH340\n";
    const QStringList names{"/dev/ttyACM0", "/dev/ttyS0"};
    const PortWatcher::Lister lister = [&ttyClass] {
        std::vector<std::string> found = PortsInTtyClass(ttyClass);
        std::sort(found.begin(), found.end());
        return found;
    };
    const PortWatcher::Describer describer = [&ttyClass] {
        return DescriptionsInTtyClass(ttyClass);
    };
#endif
    Create().PortListWatcher()->SetLister(lister);
    window->PortListWatcher()->SetDescriber(describer);
    Show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* ports = Find<QComboBox>("cbx_COMPort");
    ASSERT_EQ(Items(ports), names);
    EXPECT_EQ(ShownPortRow(*ports, 0), names[0] + QStringLiteral(" — USB-Serial CH340"));
    EXPECT_EQ(ShownPortRow(*ports, 1), names[1]);
    // Chosen from the dropped-down list by the keyboard.
    ports->setFocus();
    QTest::keyClick(ports, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([ports] { return ports->view()->isVisible(); }));
    EXPECT_GE(ports->view()->width(),
              ports->fontMetrics().horizontalAdvance(ShownPortRow(*ports, 0)));
    QTest::keyClick(ports->view(), Qt::Key_Down);
    QTest::keyClick(ports->view(), Qt::Key_Up);
    QTest::keyClick(ports->view(), Qt::Key_Return);
    EXPECT_EQ(ports->currentText(), names[0]);
    EXPECT_EQ(module.DevPort().PortName(), names[0].toStdString());
    CloseAndDestroy();
    EXPECT_EQ(StoredValue("RSPort").toString(), names[0]);
}

TEST_F(PortWatch, AStoredAdapterPluggedInLaterIsChosen) {
    StoreValue("RSPort", Ports.late);
    std::vector<std::string> present;
    Create().PortListWatcher()->SetLister([&] { return present; });
    Show();
    auto* ports = Find<QComboBox>("cbx_COMPort");
    EXPECT_EQ(ports->currentIndex(), -1);
    present = {Ports.late.toStdString()};
    window->PortListWatcher()->Poll();
    EXPECT_EQ(ports->currentText(), Ports.late);
    EXPECT_EQ(module.DevPort().PortName(), Ports.late.toStdString());
    EXPECT_EQ(module.FOpenCount, 0); // handed over, not opened
}

TEST_F(PortWatch, APortThatWillNotOpenIsExplainedWithoutABox) {
    Tfm_Main serialModule; // on the machine's serial ports
    SetDataModule(&serialModule);
    Create().AddCommandLinePort(Ports.missing);
    Show();
    EXPECT_TRUE(prompts.messages.empty());
    auto* connection = Find<QLabel>("lbl_Connection");
    EXPECT_EQ(connection->text(), Ports.missing + QStringLiteral(": не открыт"));
    EXPECT_TRUE(Find<QLabel>("lbl_Activity")->text().contains("порт не найден"));
    TViewLogs* log = window->LogDock()->View();
    EXPECT_EQ(log->ErrorCount(), 1);
    EXPECT_TRUE(log->toPlainText().contains(
        QStringLiteral("Порт %1 не открыт: порт не найден").arg(Ports.missing)));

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
    Tfm_Main serialModule; // on the machine's serial ports
    SetDataModule(&serialModule);
    const std::vector<std::string> present{Ports.adapterA.toStdString()};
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
    const Case cases[] = {{"from the list", {}, Ports.adapterA},
                          {"typed", Ports.missing, Ports.missing}};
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
    GTEST_SKIP() << "Wine's serial driver takes every line setting on a pseudo-terminal and "
                    "drops what the terminal refuses: nothing is refused to show. The "
                    "warnings' words are checked in PortTextTest.";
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
