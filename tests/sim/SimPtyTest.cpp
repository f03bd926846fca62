// The real serial port and the engine against `mdrv simulate` on a pseudo-terminal.
#include "SimPtyFixture.h"

#ifdef _WIN32
#include "common/UnderWine.h"
#endif

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <memory>

using namespace mdrv;

namespace {

using SimPtyTest = test::SimPtyFixture;

} // namespace

TEST_F(SimPtyTest, ExchangesFramesOverAPseudoTerminal) {
    StartSimulator({"--version", "1.031"});
    std::string answer;
    ASSERT_TRUE(Exchange("\x02", &answer)) << "LastError " << pack_.LastError;
    EXPECT_EQ(answer, std::string("\x00\x03\x01\x00", 4));
    ASSERT_TRUE(Exchange("\x11", &answer));
    // The answer to this query begins with the version given by --version, followed by a tab.
    EXPECT_EQ(answer.substr(0, 6), "1.031\t");
}

TEST_F(SimPtyTest, ASettingThePtyRefusesIsAWarningInTheUsersWords) {
#ifdef _WIN32
    // The skip comes before StartSimulator, so no simulator is started under Windows.
    GTEST_SKIP() << "Wine's serial driver takes every line setting on a pseudo-terminal and "
                    "drops what the terminal refuses: nothing is refused to warn about. The "
                    "warnings' words are checked in PortTextTest.";
#endif
    StartSimulator();
    // A pseudo-terminal takes no even parity; the port opens all the same.
    const std::vector<QString>& warnings = port_.Warnings();
    // The port keeps the warnings it collected while opening. If the one looked for is missing,
    // all of them are printed, joined by " | ".
    EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                        QStringLiteral("чётность: порт не поддерживает эту настройку")),
              warnings.end())
        << QStringList(warnings.begin(), warnings.end()).join(" | ").toStdString();
}

TEST_F(SimPtyTest, APeerThatReopensTheLineIsServedAgain) {
    StartSimulator();
    std::string answer;
    ASSERT_TRUE(Exchange("\x02", &answer));
    // Only the engine's end closes and reopens; the same simulator must serve the new opening.
    port_.Close();
    ASSERT_TRUE(port_.Open()) << port_.LastOpenError();
    EXPECT_TRUE(Exchange("\x02", &answer)) << "LastError " << pack_.LastError;
}

TEST_F(SimPtyTest, ADeviceThatVanishesEndsTheWaitAndThePortOpensAgain) {
    StartSimulator({"--fault", "silent"});
    pack_.WaitTimeOut = 3000;
    // The kill fires from the event loop while the engine is still waiting for an answer that the
    // silent fault never sends.
    QTimer::singleShot(100, [this] { sim_->Kill(); });
    QElapsedTimer elapsed;
    elapsed.start();
    std::string answer;
    EXPECT_FALSE(Exchange("\x02", &answer));
    EXPECT_LT(elapsed.elapsed(), 4000);
    // The old process is waited for before StartSimulator closes the port and opens it on a new
    // simulator's path.
    sim_->WaitForFinished(2000);
    StartSimulator();
    EXPECT_TRUE(Exchange("\x02", &answer)) << "LastError " << pack_.LastError;
}

TEST_F(SimPtyTest, AWaitKeepsEventsRunningAndEndsOnItsTimeOut) {
    StartSimulator({"--fault", "silent"});
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    QElapsedTimer elapsed;
    elapsed.start();
    std::string answer;
    EXPECT_FALSE(Exchange("\x02", &answer));
    EXPECT_EQ(pack_.LastError, 1);
    // With WaitTimeOut at the 400 ms that StartSimulator sets, the lower bound leaves 20 ms of
    // slack for timers.
    EXPECT_GE(elapsed.elapsed(), 380);
    EXPECT_LT(elapsed.elapsed(), 2000);
    // A 20 ms timer would tick about 20 times in 400 ms; at least 5 ticks show that the wait did
    // not block the loop.
    EXPECT_GE(ticks, 5); // the event loop ran while the engine waited
}

TEST_F(SimPtyTest, CancelEndsAWaitAtOnce) {
    StartSimulator({"--fault", "silent"});
    pack_.WaitTimeOut = 5000;
    // The cancel comes from the event loop during the wait and must end it long before the 5000 ms
    // time-out.
    QTimer::singleShot(50, [this] { port_.SetCancel(true); });
    QElapsedTimer elapsed;
    elapsed.start();
    std::string answer;
    EXPECT_FALSE(Exchange("\x02", &answer));
    EXPECT_LT(elapsed.elapsed(), 1000);
}

TEST(SerialPortNames, AMissingPortSaysSoInTheUsersWordsAndKeepsTheSystemsText) {
    TKxComPort port;
#ifdef _WIN32 // ports are COM numbers there
    port.SetPortName("COM99");
#else
    port.SetPortName("/dev/does-not-exist-mdrv");
#endif
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(port.LastOpenError(), "порт не найден: адаптер отключён или имя порта неверно");
    EXPECT_FALSE(port.LastOpenSystemError().empty());
    // A port with no name set fails to open with its own message, different from the one for a
    // missing port.
    TKxComPort unnamed;
    EXPECT_FALSE(unnamed.Open());
    EXPECT_EQ(unnamed.LastOpenError(), "порт не выбран");
}

#ifdef _WIN32
// The Wine prefix of ./test --windows lists COM4 with a terminal behind it that never exists,
// as Windows lists a port whose device is out of reach.
TEST(SerialPortNames, AListedPortWithoutItsDeviceIsNotFound) {
    if (!test::UnderWine()) {
        GTEST_SKIP() << "COM4 is the Wine prefix's port without a device; here it may be real";
    }
    TKxComPort port;
    port.SetPortName("COM4");
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(port.LastOpenError(), "порт не найден: адаптер отключён или имя порта неверно");
    EXPECT_FALSE(port.LastOpenSystemError().empty());
}
#endif

TEST_F(SimPtyTest, AHangUpEndsTheWaitAtOnceWithoutSpinning) {
    StartSimulator({"--fault", "silent"});
    QString lost;
    // The reason the port reports when it loses the line is captured so the test can check that
    // one was given.
    QObject::connect(&port_, &TKxComPort::LineLost, [&](const QString& reason) { lost = reason; });
    // The simulator closes its end of the pseudo-terminal when it ends.
    QTimer::singleShot(100, [this] { sim_->Terminate(); });
    const std::clock_t cpuBefore = std::clock();
    QElapsedTimer elapsed;
    elapsed.start();
    // The hang-up must end this wait of up to 3000 ms within 1500 ms. Under 0.5 s of CPU time
    // shows the wait did not poll in a loop, and the port ends up closed by itself.
    EXPECT_FALSE(port_.WaitForCount(1, 3000));
    EXPECT_LT(elapsed.elapsed(), 1500);
    EXPECT_LT(double(std::clock() - cpuBefore) / CLOCKS_PER_SEC, 0.5);
    EXPECT_FALSE(port_.IsOpen());
    EXPECT_FALSE(lost.isEmpty());
}
