// Nothing is lost on disk when a save stops halfway: `mdrv convert`, `pack`, `unpack` and the
// editor's save command write a large database over an existing target with a file size limit
// (RLIMIT_FSIZE) that stops the new file at a chosen byte. With SIGXFSZ at its default the
// process is killed right there, as by a crash or a power cut; with SIGXFSZ ignored the write
// fails there and the save must say so. Either way the target keeps its old bytes; a save
// that ends normally leaves nothing but the target in its folder.
#include "common/TempDir.h"

#include "model/DrvFile.h"
#include "model/FileIO.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace mdrv;
using namespace mdrv::test;
namespace fs = std::filesystem;

namespace {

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
    const char* command; // mdrv's command, or nullptr for the editor's save command
    bool toCompressed;
};

const Scenario Scenarios[] = {
    {"mdrv_convert_mdrv_to_cmdrv", "convert", true},
    {"mdrv_convert_cmdrv_to_mdrv", "convert", false},
    {"mdrv_pack", "pack", true},
    {"mdrv_unpack", "unpack", false},
    {"editor_save_mdrv_to_cmdrv", nullptr, true},
    {"editor_save_cmdrv_to_mdrv", nullptr, false},
};

// How the file size limit stops the writing process.
enum class Stop {
    None,   // no limit
    Killed, // SIGXFSZ at its default: the process dies at the limit
    Failed, // SIGXFSZ ignored: the write that crosses the limit fails with EFBIG
};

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

    // Runs the save over the old target with the new file limited to `limit` bytes.
    void Run(QProcess& process, Stop stop, rlim_t limit) {
        PutOldContent();
        process.setProcessEnvironment(environment_);
        process.setChildProcessModifier([stop, limit] {
            if (stop == Stop::None) {
                return;
            }
            const rlimit size{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &size);
            std::signal(SIGXFSZ, stop == Stop::Failed ? SIG_IGN : SIG_DFL);
        });
        const QString in = QString::fromStdString(PathText(input_));
        const QString out = QString::fromStdString(PathText(target_));
        if (GetParam().command == nullptr) {
            process.start(MDRV_EDITOR_SAVE_EXE, {in, out});
        } else {
            process.start(MDRV_EXE, {GetParam().command, in, out});
        }
        ASSERT_TRUE(process.waitForFinished(60000));
    }

    void PutOldContent() { WriteFileAtomically(target_, old_); }

    // The files in the output folder other than the target.
    std::vector<fs::path> Others() const {
        std::vector<fs::path> others;
        for (const auto& entry : fs::directory_iterator(out_.path())) {
            if (entry.path() != target_) {
                others.push_back(entry.path());
            }
        }
        return others;
    }

    fs::path input_;
    fs::path target_;
    std::string old_;
    QProcessEnvironment environment_;
    TempDir out_{"kill-out"};
};

TEST_P(KillTest, TheTargetKeepsItsOldBytesWhereverTheWriteStops) {
    QProcess normal;
    Run(normal, Stop::None, 0);
    ASSERT_EQ(normal.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(normal.exitCode(), 0) << normal.readAllStandardError().toStdString();
    const std::string reference = ReadFileBytes(target_);
    ASSERT_NE(reference, old_);
    ASSERT_TRUE(Others().empty()) << Others().front();
    MDMList back;
    std::string messages;
    ASSERT_TRUE(LoadDrvFile(target_, back, nullptr, messages)) << messages;
    EXPECT_EQ(back.Modems[14].Sects.front().Strings.size(), StringsPerSection);

    const rlim_t size = reference.size();
    for (const rlim_t cut : {rlim_t{1}, size / 4, size / 2, size * 3 / 4, size - 1}) {
        SCOPED_TRACE("the new file stopped at byte " + std::to_string(cut) + " of " +
                     std::to_string(size));
        QProcess killed;
        Run(killed, Stop::Killed, cut);
        EXPECT_EQ(killed.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(ReadFileBytes(target_), old_);
        // The process died writing the new file, with just `cut` bytes of it on disk.
        const std::vector<fs::path> left = Others();
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(fs::file_size(left.front()), cut);
        fs::remove(left.front());

        QProcess failed;
        Run(failed, Stop::Failed, cut);
        EXPECT_EQ(failed.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(failed.exitCode(), 1);
        const std::string error = failed.readAllStandardError().toStdString();
        EXPECT_NE(error.find(PathText(target_)), std::string::npos) << error;
        EXPECT_EQ(ReadFileBytes(target_), old_);
        EXPECT_TRUE(Others().empty()) << Others().front();
    }
}

INSTANTIATE_TEST_SUITE_P(Saves, KillTest, ::testing::ValuesIn(Scenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
