// mdrv's reading and saving against what sits at the paths: inputs that are not files,
// outputs and logs behind links or that are not files, and a save stopped by a signal.
#include "cli/Commands.h"
#include "common/SimulatorProcess.h"
#include "common/TempDir.h"
#include "model/FileIO.h"

#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace mdrv;
namespace fs = std::filesystem;

namespace {

struct RunResult {
    int status;
    std::string err;
};

RunResult Mdrv(std::vector<std::string> args) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = cli::RunMdrv(args, out, err);
    return {status, err.str()};
}

class SaveCliTest : public ::testing::Test {
protected:
    std::string At(const std::string& name) const { return PathText(dir_ / name); }
    static std::string Sample() { return std::string(MDRV_FIXTURES) + "/ModemData_28.mdrv"; }

    test::TempDir temp_{"save-cli"};
    const fs::path& dir_ = temp_.path();
};

bool IsFifo(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

} // namespace

// Each command reads through the one document reader, so each refuses at once; a read that
// blocked would hang here, so the FIFO has no writer on purpose.
TEST_F(SaveCliTest, CommandsRefuseInputsThatAreNotFiles) {
    ASSERT_EQ(::mkfifo((dir_ / "in.mdrv").c_str(), 0644), 0);
    for (const char* command : {"show", "check"}) {
        for (const std::string& input : {At("in.mdrv"), std::string("/dev/zero")}) {
            const RunResult run = Mdrv({command, input});
            EXPECT_EQ(run.status, 1) << command << ' ' << input;
            EXPECT_NE(run.err.find("\"" + input + "\": это не обычный файл"), std::string::npos)
                << run.err;
        }
    }
    const RunResult unpack = Mdrv({"unpack", At("in.mdrv"), At("out")});
    EXPECT_EQ(unpack.status, 1);
    EXPECT_NE(unpack.err.find(At("in.mdrv")), std::string::npos) << unpack.err;
    EXPECT_FALSE(fs::exists(dir_ / "out"));
}

// The outputs of convert, pack and unpack: the link is followed, a FIFO is left alone, and a
// failure names the file it is about.
TEST_F(SaveCliTest, OutputsKeepWhatIsThereAndFailuresNameTheFile) {
    ASSERT_EQ(Mdrv({"pack", Sample(), At("packed")}).status, 0);
    ASSERT_EQ(::mkfifo((dir_ / "fifo.cmdrv").c_str(), 0644), 0);
    struct Case {
        std::vector<std::string> args;
        std::string output;
    };
    const std::vector<Case> cases = {
        {{"convert", Sample(), At("fifo.cmdrv")}, At("fifo.cmdrv")},
        {{"pack", Sample(), At("fifo.cmdrv")}, At("fifo.cmdrv")},
        {{"unpack", At("packed"), At("fifo.cmdrv")}, At("fifo.cmdrv")},
        {{"pack", Sample(), At("no/such/out")}, At("no/such/out")},
        {{"unpack", At("packed"), At("no/such/out")}, At("no/such/out")},
    };
    for (const Case& c : cases) {
        const RunResult run = Mdrv(c.args);
        EXPECT_EQ(run.status, 1) << c.args[0] << ' ' << c.output;
        EXPECT_NE(run.err.find(c.output), std::string::npos) << run.err;
    }
    EXPECT_TRUE(IsFifo(dir_ / "fifo.cmdrv"));

    fs::create_symlink("real", dir_ / "link");
    std::ofstream(dir_ / "real") << "old";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"pack", Sample(), At("link")},
          std::vector<std::string>{"unpack", At("packed"), At("link")}}) {
        ASSERT_EQ(Mdrv(args).status, 0) << args[0];
        EXPECT_TRUE(fs::is_symlink(dir_ / "link")) << args[0];
    }
    EXPECT_EQ(ReadFileBytes(dir_ / "real"), ReadFileBytes(Sample()));

    ASSERT_EQ(Mdrv({"pack", Sample(), At("new.cgpdat")}).status, 0);
    EXPECT_EQ(fs::status(dir_ / "new.cgpdat").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// A pack stopped by SIGINT or SIGTERM while it waits for its input: it ends by that signal
// and its temporary file is gone. The input is a FIFO the test holds open, so the signal
// always lands while the temporary file exists.
TEST_F(SaveCliTest, PackRemovesItsTemporaryFileWhenStoppedBySignal) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const fs::path fifo = dir_ / "data";
        fs::remove(fifo);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        const fs::path out = dir_ / "out" / "x.cmdrv";
        fs::create_directories(out.parent_path());
        std::ofstream(out) << "old";

        QProcess process;
        process.start(QString(MDRV_EXE), {"pack", QString::fromStdString(PathText(fifo)),
                                          QString::fromStdString(PathText(out))});
        ASSERT_TRUE(process.waitForStarted());
        const int writer = ::open(fifo.c_str(), O_WRONLY); // waits for mdrv to open it
        ASSERT_GE(writer, 0);
        ASSERT_EQ(::write(writer, "AT", 2), 2);
        auto others = [&] {
            return std::distance(fs::directory_iterator(out.parent_path()),
                                 fs::directory_iterator()) -
                   1;
        };
        for (int wait = 0; wait < 500 && others() == 0; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(others(), 1) << "no temporary file beside the output";
        ::kill(static_cast<pid_t>(process.processId()), signal);
        ASSERT_TRUE(process.waitForFinished(10000));
        ::close(writer);
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(others(), 0) << "the temporary file was left";
        EXPECT_EQ(ReadFileBytes(out), "old");
    }
}

// The exchange log is opened as every output is: what is not a regular file is refused at once
// (a FIFO without a reader would block the open for ever), and a log the system stops taking
// midway fails the command with the reason, as the trail asked for is not there.
TEST_F(SaveCliTest, LogsThatCannotBeWrittenFailTheCommand) {
    test::SimulatorProcess sim({});
    ASSERT_FALSE(sim.Path().isEmpty());
    ASSERT_EQ(::mkfifo((dir_ / "fifo.log").c_str(), 0644), 0);
    struct Case {
        std::string log;
        rlim_t sizeLimit;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {At("fifo.log"), RLIM_INFINITY, "это не обычный файл (канал FIFO)"},
        {"/dev/full", RLIM_INFINITY, "это не обычный файл (символьное устройство)"},
        // The first lines fit, the rest do not (a full disk, a quota).
        {At("short.log"), 64, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        QProcess process;
        process.setChildProcessModifier([limit = c.sizeLimit] {
            const rlimit size{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &size);
            ::signal(SIGXFSZ, SIG_IGN); // a write beyond the limit then fails with EFBIG
        });
        process.start(QString(MDRV_EXE), {"device", "info", "--port", sim.Path(), "--log",
                                          QString::fromStdString(c.log)});
        ASSERT_TRUE(process.waitForFinished(10000)) << "the log's open blocked";
        const std::string err = process.readAllStandardError().toStdString();
        EXPECT_EQ(process.exitCode(), 1) << err;
        EXPECT_NE(err.find("Cannot write the log file \"" + c.log + "\": " + c.reason),
                  std::string::npos)
            << err;
    }
    // The simulated device opens its frame log the same way, and ends at once when it cannot.
    for (const Case& c : {cases[0], cases[1]}) {
        SCOPED_TRACE("simulate --log " + c.log);
        QProcess process;
        process.start(QString(MDRV_EXE), {"simulate", "--log", QString::fromStdString(c.log)});
        ASSERT_TRUE(process.waitForFinished(10000)) << "the log's open blocked";
        const std::string err = process.readAllStandardError().toStdString();
        EXPECT_EQ(process.exitCode(), 1) << err;
        EXPECT_NE(err.find("cannot write the log " + c.log + ": " + c.reason), std::string::npos)
            << err;
    }
    EXPECT_TRUE(IsFifo(dir_ / "fifo.log"));
    EXPECT_EQ(fs::file_size(dir_ / "short.log"), 64u);
}

namespace {

// Whether the running process catches the signal, as /proc/PID/status shows it.
bool Catches(qint64 pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) == 0) {
            return (std::strtoull(line.c_str() + 7, nullptr, 16) >> (signal - 1) & 1u) != 0;
        }
    }
    return false;
}

} // namespace

// The saves of a device read and of a download take the pack's clean-up on SIGINT and SIGTERM
// (tested above), which is in place for the whole command: the save itself is too short to be
// hit on purpose, so each is checked while it waits for what it saves, from a device that does
// not answer and from a server that does not answer.
TEST_F(SaveCliTest, ReadAndDownloadRemoveTheirTemporaryFileOnSignals) {
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    QTcpServer server; // the system takes the connection; nothing ever answers it
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const std::vector<QStringList> commands = {
        {"device", "read", "--port", ::ptsname(terminal), QString::fromStdString(At("r.dmdrv"))},
        {"download", "--url", "http://127.0.0.1:" + QString::number(server.serverPort()) + "/d",
         QString::fromStdString(At("d.mdrv"))},
    };
    for (const QStringList& command : commands) {
        SCOPED_TRACE(command.front().toStdString());
        QProcess process;
        process.start(QString(MDRV_EXE), command);
        ASSERT_TRUE(process.waitForStarted());
        bool caught = false;
        for (int wait = 0; wait < 300 && !caught && process.state() == QProcess::Running; ++wait) {
            caught = Catches(process.processId(), SIGINT) && Catches(process.processId(), SIGTERM);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(caught) << "the temporary file would be left on a signal";
        process.kill();
        process.waitForFinished(5000);
    }
    ::close(terminal);
}
