// The real serial port and the engine against `mdrv simulate` on a pseudo-terminal.
#include "link/KxComPack.h"
#include "link/KxSerialPort.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

#include <ctime>
#include <memory>

using namespace mdrv;

namespace {

class SimPtyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "mdrv_sim_tests";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) {
            new QCoreApplication(argc, argv);
        }
    }

    void StartSimulator(const QStringList& extra = {}) {
        port_.Close();
        sim_ = std::make_unique<QProcess>();
        sim_->start(MDRV_EXE, QStringList{"simulate"} + extra);
        ASSERT_TRUE(sim_->waitForStarted(5000));
        ASSERT_TRUE(sim_->waitForReadyRead(5000));
        path_ = QString::fromUtf8(sim_->readLine()).trimmed().toStdString();
        ASSERT_FALSE(path_.empty());
        port_.SetPortName(path_);
        ASSERT_TRUE(port_.Open()) << port_.LastOpenError();
        pack_.StartString = pack_.SendHead = "Data";
        pack_.MaxTxDataLenShort = 245;
        pack_.WaitTimeOut = 400;
        pack_.ComPort = &port_;
    }

    void TearDown() override {
        port_.Close();
        if (sim_) {
            sim_->terminate();
            sim_->waitForFinished(5000);
        }
    }

    bool Exchange(std::uint8_t command, std::string& answerText) {
        TKxComPackData request;
        TKxComPackData answer;
        pack_.PrepareTxData(request);
        request.Clear();
        request.Flags.Include(TKxPackFlag::pfRequest);
        request.WriteByte(command);
        if (!pack_.SendReceive(request, answer)) {
            return false;
        }
        answer.ReadRest(answerText);
        return true;
    }

    std::unique_ptr<QProcess> sim_;
    std::string path_;
    TKxComPort port_;
    TKxComPack pack_;
};

} // namespace

TEST_F(SimPtyTest, ExchangesFramesOverAPseudoTerminal) {
    StartSimulator({"--version", "1.031"});
    std::string answer;
    ASSERT_TRUE(Exchange(0x02, answer)) << "LastError " << pack_.LastError;
    EXPECT_EQ(answer, std::string("\x00\x03\x01\x00", 4));
    ASSERT_TRUE(Exchange(0x11, answer));
    EXPECT_EQ(answer.substr(0, 6), "1.031\t");
}

TEST_F(SimPtyTest, APeerThatReopensTheLineIsServedAgain) {
    StartSimulator();
    std::string answer;
    ASSERT_TRUE(Exchange(0x02, answer));
    port_.Close();
    ASSERT_TRUE(port_.Open()) << port_.LastOpenError();
    EXPECT_TRUE(Exchange(0x02, answer)) << "LastError " << pack_.LastError;
}

TEST_F(SimPtyTest, ADeviceThatVanishesEndsTheWaitAndThePortOpensAgain) {
    StartSimulator({"--fault", "silent"});
    pack_.WaitTimeOut = 3000;
    QTimer::singleShot(100, [this] { sim_->kill(); });
    QElapsedTimer elapsed;
    elapsed.start();
    std::string answer;
    EXPECT_FALSE(Exchange(0x02, answer));
    EXPECT_LT(elapsed.elapsed(), 4000);
    sim_->waitForFinished(2000);
    StartSimulator();
    EXPECT_TRUE(Exchange(0x02, answer)) << "LastError " << pack_.LastError;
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
    EXPECT_FALSE(Exchange(0x02, answer));
    EXPECT_EQ(pack_.LastError, 1);
    EXPECT_GE(elapsed.elapsed(), 380);
    EXPECT_LT(elapsed.elapsed(), 2000);
    EXPECT_GE(ticks, 5); // the event loop ran while the engine waited
}

TEST_F(SimPtyTest, CancelEndsAWaitAtOnce) {
    StartSimulator({"--fault", "silent"});
    pack_.WaitTimeOut = 5000;
    QTimer::singleShot(50, [this] { port_.SetCancel(true); });
    QElapsedTimer elapsed;
    elapsed.start();
    std::string answer;
    EXPECT_FALSE(Exchange(0x02, answer));
    EXPECT_LT(elapsed.elapsed(), 1000);
}

TEST(SerialPortNames, AMissingPortSaysSo) {
    TKxComPort port;
    port.SetPortName("/dev/does-not-exist-mdrv");
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(port.LastOpenError().rfind("port missing", 0), 0u) << port.LastOpenError();
    TKxComPort unnamed;
    EXPECT_FALSE(unnamed.Open());
}

TEST_F(SimPtyTest, AHangUpEndsTheWaitAtOnceWithoutSpinning) {
    StartSimulator({"--fault", "silent"});
    QString lost;
    QObject::connect(&port_, &TKxComPort::LineLost, [&](const QString& reason) { lost = reason; });
    // The simulator closes its end of the pseudo-terminal when it ends.
    QTimer::singleShot(100, [this] { sim_->terminate(); });
    const std::clock_t cpuBefore = std::clock();
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_FALSE(port_.WaitForCount(1, 3000));
    EXPECT_LT(elapsed.elapsed(), 1500);
    EXPECT_LT(double(std::clock() - cpuBefore) / CLOCKS_PER_SEC, 0.5);
    EXPECT_FALSE(port_.IsOpen());
    EXPECT_FALSE(lost.isEmpty());
}
