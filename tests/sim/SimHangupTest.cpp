// `mdrv simulate --hangup PHASE`: the device answers every request until the first one of
// the phase, then drops the line without answering it and ends, as when the USB adapter is
// pulled out in the middle of an exchange.
#include "SimPtyFixture.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace mdrv;

namespace {

std::string Bytes(std::initializer_list<int> bytes) {
    std::string text;
    for (const int byte : bytes) {
        text += static_cast<char>(byte);
    }
    return text;
}

const std::string TypeQuery = Bytes({0x02});
const std::string Identification = Bytes({0x11});
const std::string ReadParams = Bytes({0x3A, 0x03, 0x00});
const std::string ReadSects = Bytes({0x3A, 0x03, 0x01});
const std::string ReadStrings = Bytes({0x3A, 0x03, 0x02, 0x00});
const std::string WriteParams =
    Bytes({0x3A, 0x04, 0x00, 10, 0, 60, 0, 60, 0, 60, 0, 60, 0, 5, 0, 5, 0, 0, 0, 0, 0, 'M', 0});
const std::string WriteSects = Bytes({0x3A, 0x04, 0x01, 0, 1, 1});
const std::string WriteStrings = Bytes({0x3A, 0x04, 0x02, 0, 3, 0, 0, 0, 4, 'A', 'T', 'Z', 0});
const std::string WriteEnd = Bytes({0x3A, 0x04, 0x03});
const std::string GprsRead = Bytes({0x3A, 0x05});
const std::string GprsWrite = Bytes({0x3A, 0x06, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0});

class SimHangupTest : public test::SimPtyFixture {
protected:
    void SetUp() override {
        QObject::connect(&port_, &TKxComPort::LineLost, [this] { lineLost_ = true; });
    }

    // The simulator ended by itself; it may have done so while the exchange still waited.
    bool Finished() { return sim_->WaitForFinished(3000); }

    bool lineLost_ = false;
};

struct HangupCase {
    const char* phase;
    std::vector<std::string> answered; // requests of other phases, all answered
    std::string trigger;               // the first request of the phase
};

} // namespace

TEST_F(SimHangupTest, TheFirstRequestOfThePhaseDropsTheLineAndEndsTheSimulator) {
    const HangupCase cases[] = {
        {"ident", {GprsRead, ReadParams}, TypeQuery},
        {"ident", {WriteParams, WriteEnd}, Identification},
        {"params", {TypeQuery, Identification, GprsRead, ReadSects, ReadStrings}, ReadParams},
        {"params", {WriteSects, WriteStrings, WriteEnd}, WriteParams},
        {"sects", {TypeQuery, ReadParams, WriteParams}, ReadSects},
        {"sects", {WriteParams}, WriteSects},
        {"strings", {ReadParams, ReadSects, WriteSects}, ReadStrings},
        {"strings", {WriteParams, WriteSects}, WriteStrings},
        {"end", {TypeQuery, WriteParams, WriteSects, WriteStrings, ReadParams}, WriteEnd},
        {"gprs", {TypeQuery, Identification, ReadParams, WriteEnd}, GprsRead},
        {"gprs", {WriteParams, WriteEnd}, GprsWrite},
    };
    for (const HangupCase& c : cases) {
        char request[16];
        std::snprintf(request, sizeof request, "%02X %02X", unsigned(std::uint8_t(c.trigger[0])),
                      c.trigger.size() > 1 ? unsigned(std::uint8_t(c.trigger[1])) : 0u);
        SCOPED_TRACE(std::string(c.phase) + " at request " + request);
#ifdef _WIN32
        // The broker names the line: the one Wine's COM port leads to.
        StartSimulator({"--hangup", c.phase});
#else
        QTemporaryDir folder;
        const QString link = folder.filePath("line");
        StartSimulator({"--hangup", c.phase, "--link", link});
#endif
        for (const std::string& request : c.answered) {
            ASSERT_TRUE(Exchange(request)) << "LastError " << pack_.LastError;
        }
        EXPECT_FALSE(Exchange(c.trigger));
        EXPECT_TRUE(Finished());
        EXPECT_FALSE(sim_->Crashed());
        EXPECT_EQ(sim_->ExitCode(), 0) << sim_->StandardError().toStdString();
        // The line is gone for the PC: nothing answers any more, and the port notices.
        EXPECT_FALSE(Exchange(TypeQuery));
        EXPECT_TRUE(lineLost_);
        EXPECT_FALSE(port_.IsOpen());
#ifndef _WIN32 // the broker's own link, which it removes when the connection ends
        EXPECT_FALSE(QFileInfo(link).isSymLink());
#endif
        port_.Close();
        lineLost_ = false;
    }
}

TEST_F(SimHangupTest, ADriverWriteCutBeforeItsEndIsNotStored) {
    // The device stores a written driver when the end request arrives, not before.
    for (const auto& [phase, stored] : {std::pair{"end", false}, std::pair{"gprs", true}}) {
        SCOPED_TRACE(phase);
        QTemporaryDir folder;
        const QString state = folder.filePath("state.dmdrv");
        StartSimulator({"--hangup", phase, "--state", state});
        for (const std::string& request : {WriteParams, WriteSects, WriteStrings}) {
            ASSERT_TRUE(Exchange(request)) << "LastError " << pack_.LastError;
        }
        EXPECT_EQ(Exchange(WriteEnd), stored);
        EXPECT_EQ(QFileInfo::exists(state), stored);
        TearDown();
    }
}

TEST_F(SimHangupTest, WithoutTheOptionOrWithAPhaseNeverReachedEveryRequestIsAnswered) {
    for (const QStringList& options : {QStringList{}, QStringList{"--hangup", "gprs"}}) {
        StartSimulator(options);
        for (const std::string& request :
             {TypeQuery, Identification, WriteParams, WriteSects, WriteStrings, WriteEnd,
              ReadParams, ReadSects, ReadStrings}) {
            EXPECT_TRUE(Exchange(request)) << options.join(' ').toStdString();
        }
        EXPECT_FALSE(lineLost_);
        EXPECT_TRUE(sim_->Running());
        port_.Close();
        TearDown();
    }
}

TEST(SimHangupOption, AnUnknownPhaseIsAUsageError) {
    QProcess process;
    process.start(MDRV_EXE, {"simulate", "--hangup", "write"});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_NE(process.readAllStandardError().indexOf("--hangup takes ident"), -1);
}
