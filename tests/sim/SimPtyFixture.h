// The real serial port and the engine against `mdrv simulate` on a pseudo-terminal (under Wine,
// behind a COM port).
#pragma once

#include "common/SimulatorProcess.h"
#include "link/KxComPack.h"
#include "link/KxSerialPort.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

namespace mdrv::test {

class SimPtyFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "mdrv_sim_tests";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) {
            new QCoreApplication(argc, argv);
        }
    }

    // A new simulator with `extra` options, and the port opened on its line.
    void StartSimulator(const QStringList& extra = {}) {
        port_.Close();
        sim_.reset();
        sim_ = std::make_unique<SimulatorProcess>(extra);
        path_ = sim_->Path().toStdString();
        ASSERT_FALSE(path_.empty()) << sim_->StandardError().toStdString();
        port_.SetPortName(path_);
        ASSERT_TRUE(port_.Open()) << port_.LastOpenError();
        pack_.StartString = pack_.SendHead = "Data";
        pack_.MaxTxDataLenShort = 245;
        pack_.WaitTimeOut = 400;
        pack_.ComPort = &port_;
    }

    void TearDown() override {
        port_.Close();
        sim_.reset();
    }

    // One request; the answer's bytes go to `answerText` when given.
    bool Exchange(std::string_view payload, std::string* answerText = nullptr) {
        TKxComPackData request;
        TKxComPackData answer;
        pack_.PrepareTxData(request);
        request.Clear();
        request.Flags.Include(KxPackFlag::pfRequest);
        if (!request.WriteText(payload) || !pack_.SendReceive(request, answer)) {
            return false;
        }
        if (answerText != nullptr) {
            answer.ReadRest(*answerText);
        }
        return true;
    }

    std::unique_ptr<SimulatorProcess> sim_;
    std::string path_;
    TKxComPort port_;
    TKxComPack pack_;
};

} // namespace mdrv::test
