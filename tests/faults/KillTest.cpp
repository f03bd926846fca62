// Nothing is lost on disk when a save is killed: `mdrv convert` and the editor's save command
// are stopped with SIGKILL at random moments over the length of a save of a large database,
// over an existing target. Afterwards the target holds either its old bytes or the complete
// new ones; a save that ends normally leaves nothing but the target in its folder.
#include "common/TempDir.h"

#include "model/DrvFile.h"
#include "model/FileIO.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace mdrv;
using namespace mdrv::test;
namespace fs = std::filesystem;

namespace {

constexpr int TrialsPerScenario = 50;
constexpr std::uint32_t Seed = 20240917;
// As many strings as a section read from a file can hold, each near the editor's limit of
// 200 characters: about two megabytes of text.
constexpr std::size_t StringsPerSection = 100;
constexpr std::size_t TextLength = 190;

// A database as large as the file format allows: fifteen modems, each a fixture modem under
// a new name with every section filled with long strings of varied text.
MDMList BigDatabase() {
    MDMList fixture;
    std::string messages;
    if (!LoadDrvFile(MDRV_FIXTURES "/ModemData_28.mdrv", fixture, nullptr, messages)) {
        throw std::runtime_error(messages);
    }
    std::mt19937 random(Seed);
    std::uniform_int_distribution<int> digit('0', '9');
    MDMList list;
    for (std::size_t slot = 0; slot < list.Modems.size(); ++slot) {
        MDMData modem = fixture.Modems[slot % 3];
        modem.Name = "Modem " + std::to_string(slot + 1) + " " + modem.Name;
        for (MDMSect& sect : modem.Sects) {
            const std::vector<MDMStr> base =
                sect.Strings.empty() ? std::vector<MDMStr>{{3, "AT"}} : sect.Strings;
            for (int i = 0; sect.Strings.size() < StringsPerSection; ++i) {
                MDMStr str = base[std::size_t(i) % base.size()];
                str.Text += "+X" + std::to_string(i) + "=";
                while (str.Text.size() < TextLength) {
                    str.Text += static_cast<char>(digit(random));
                }
                sect.Strings.push_back(std::move(str));
            }
        }
        list.Modems[slot] = std::move(modem);
    }
    return list;
}

struct Inputs {
    TempDir folder{"kill-inputs"};
    fs::path mdrv = folder / "BIG.mdrv";
    fs::path cmdrv = folder / "BIG.cmdrv";
    fs::path config = folder / "config";
    std::string oldMdrv;
    std::string oldCmdrv;

    Inputs() {
        MDMList big = BigDatabase();
        MDMList small;
        std::string messages;
        if (!SaveDrvFile(mdrv, big, nullptr, messages) ||
            !SaveDrvFile(cmdrv, big, nullptr, messages) ||
            !LoadDrvFile(MDRV_FIXTURES "/ModemData_28.mdrv", small, nullptr, messages) ||
            !SaveDrvFile(folder / "old.mdrv", small, nullptr, messages) ||
            !SaveDrvFile(folder / "old.cmdrv", small, nullptr, messages)) {
            throw std::runtime_error(messages);
        }
        oldMdrv = ReadFileBytes(folder / "old.mdrv");
        oldCmdrv = ReadFileBytes(folder / "old.cmdrv");
        fs::create_directories(config);
    }
};

const Inputs& TheInputs() {
    static const Inputs inputs;
    return inputs;
}

struct Scenario {
    const char* name;
    bool editor; // the editor's save command, else `mdrv convert`
    bool toCompressed;
    std::uint32_t seed; // of the kill delays
};

const Scenario Scenarios[] = {
    {"mdrv_convert_mdrv_to_cmdrv", false, true, Seed},
    {"mdrv_convert_cmdrv_to_mdrv", false, false, Seed + 1},
    {"editor_save_mdrv_to_cmdrv", true, true, Seed + 2},
    {"editor_save_cmdrv_to_mdrv", true, false, Seed + 3},
};

struct Tally {
    std::string scenario;
    qint64 normalMs = 0;
    std::size_t bytes = 0;
    int trials = 0;
    int killedOld = 0;  // killed, the target still old
    int killedNew = 0;  // killed after the target was replaced
    int endedFirst = 0; // ended before its kill was due: the target new
    int otherContent = 0;
    int leftTemp = 0;
    std::string tempExample;
};

std::vector<Tally>& Tallies() {
    static std::vector<Tally> tallies;
    return tallies;
}

class KillSummary final : public ::testing::Environment {
public:
    void TearDown() override {
        if (Tallies().empty()) {
            return;
        }
        std::printf("\nKill test (seed %u); killed:old and killed:new count the kills after "
                    "which the target held its old or its new content\n",
                    Seed);
        std::printf("%-28s %7s %9s %6s %10s %10s %6s %6s %9s  %s\n", "scenario", "save ms",
                    "new bytes", "trials", "killed:old", "killed:new", "ended", "other",
                    "temp left", "e.g.");
        for (const Tally& t : Tallies()) {
            std::printf("%-28s %7lld %9zu %6d %10d %10d %6d %6d %9d  %s\n", t.scenario.c_str(),
                        static_cast<long long>(t.normalMs), t.bytes, t.trials, t.killedOld,
                        t.killedNew, t.endedFirst, t.otherContent, t.leftTemp,
                        t.tempExample.c_str());
        }
        std::fflush(stdout);
    }
};

const auto* const summary = ::testing::AddGlobalTestEnvironment(new KillSummary);

class KillTest : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override {
        ASSERT_NO_THROW(TheInputs());
        const Scenario& s = GetParam();
        const Inputs& in = TheInputs();
        input_ = s.toCompressed ? in.mdrv : in.cmdrv;
        target_ = out_ / (s.toCompressed ? "OUT.cmdrv" : "OUT.mdrv");
        old_ = s.toCompressed ? in.oldCmdrv : in.oldMdrv;
        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert("QT_QPA_PLATFORM", "offscreen");
        environment_.insert("XDG_CONFIG_HOME", QString::fromStdString(PathText(in.config)));
        environment_.insert("XDG_RUNTIME_DIR", QString::fromStdString(PathText(in.folder.path())));
    }

    void Start(QProcess& process) {
        process.setProcessEnvironment(environment_);
        const QString in = QString::fromStdString(PathText(input_));
        const QString out = QString::fromStdString(PathText(target_));
        if (GetParam().editor) {
            process.start(MDRV_EDITOR_SAVE_EXE, {in, out});
        } else {
            process.start(MDRV_EXE, {"convert", in, out});
        }
    }

    void PutOldContent() { WriteFileAtomically(target_, old_); }

    // The names in the output folder other than the target.
    std::vector<std::string> Others() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(out_.path())) {
            if (entry.path() != target_) {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }

    fs::path input_;
    fs::path target_;
    std::string old_;
    QProcessEnvironment environment_;
    TempDir out_{"kill-out"};
};

TEST_P(KillTest, TheTargetIsOldOrNewWheneverTheSaveIsKilled) {
    Tally tally;
    tally.scenario = GetParam().name;

    // Normal runs: the reference output, the same every time, and the duration of a save.
    std::string reference;
    std::vector<qint64> durations;
    for (int run = 0; run < 3; ++run) {
        PutOldContent();
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        Start(process);
        ASSERT_TRUE(process.waitForFinished(60000));
        durations.push_back(timer.elapsed());
        ASSERT_EQ(process.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        const std::string saved = ReadFileBytes(target_);
        if (run == 0) {
            reference = saved;
        }
        ASSERT_EQ(saved, reference) << "the same save gave other bytes in run " << run;
        EXPECT_TRUE(Others().empty()) << Others().front();
    }
    ASSERT_NE(reference, old_);
    // The output reads back as the large database.
    MDMList back;
    std::string messages;
    ASSERT_TRUE(LoadDrvFile(target_, back, nullptr, messages)) << messages;
    EXPECT_EQ(back.Modems[14].Sects.front().Strings.size(), StringsPerSection);
    std::sort(durations.begin(), durations.end());
    tally.normalMs = durations[1];
    tally.bytes = reference.size();

    std::mt19937 random(GetParam().seed);
    std::uniform_int_distribution<qint64> delayUs(0, tally.normalMs * 1000);
    for (int trial = 0; trial < TrialsPerScenario; ++trial) {
        PutOldContent();
        const auto delay = std::chrono::microseconds(delayUs(random));
        QProcess process;
        const auto started = std::chrono::steady_clock::now();
        Start(process);
        std::this_thread::sleep_until(started + delay);
        const bool endedFirst =
            process.waitForFinished(0) || process.state() == QProcess::NotRunning;
        if (!endedFirst) {
            process.kill(); // SIGKILL
        }
        ASSERT_TRUE(process.state() == QProcess::NotRunning || process.waitForFinished(30000));
        ++tally.trials;
        const bool killed = process.exitStatus() == QProcess::CrashExit;
        tally.endedFirst += killed ? 0 : 1;

        const std::string content = ReadFileBytes(target_);
        if (content == old_) {
            tally.killedOld += killed ? 1 : 0;
        } else if (content == reference) {
            tally.killedNew += killed ? 1 : 0;
        } else {
            ++tally.otherContent;
            ADD_FAILURE() << "trial " << trial << " after " << delay.count()
                          << " us: the target holds " << content.size()
                          << " bytes that are neither the old nor the new content";
        }
        const std::vector<std::string> others = Others();
        if (!killed) {
            EXPECT_EQ(process.exitCode(), 0) << "trial " << trial;
            EXPECT_EQ(content, reference) << "trial " << trial;
            EXPECT_TRUE(others.empty()) << "trial " << trial << ": " << others.front();
        }
        if (!others.empty()) {
            ++tally.leftTemp;
            tally.tempExample = others.front();
            for (const std::string& name : others) {
                fs::remove(out_.path() / name);
            }
        }
    }
    // The kills did land inside the save.
    EXPECT_GT(tally.killedOld + tally.killedNew, 0);
    Tallies().push_back(tally);
}

INSTANTIATE_TEST_SUITE_P(Saves, KillTest, ::testing::ValuesIn(Scenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
