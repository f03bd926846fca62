// `mdrv device` against `mdrv simulate` on a pseudo-terminal, as a user runs them.
#include "cli/DeviceBatch.h"
#include "common/LineEnds.h"
#include "common/SimulatorProcess.h"
#include "common/TempDir.h"
#include "device/DeviceBackup.h"
#include "model/FileIO.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

using namespace mdrv;

namespace {

// The exit status, both streams with their line ends turned into "\n", and the milliseconds from
// just before the start to the end, process startup included.
struct Outcome {
    int status;
    std::string out;
    std::string err;
    qint64 ms;
};

// An empty folder leaves the working directory as it is. The run is given up to 30 seconds to
// finish.
Outcome RunTool(const QStringList& args, const QString& folder = {}) {
    QProcess process;
    process.setWorkingDirectory(folder);
    QElapsedTimer timer;
    timer.start();
    process.start(MDRV_EXE, args);
    process.waitForFinished(30000);
    return {process.exitCode(), test::WithUnixLineEnds(process.readAllStandardOutput()),
            test::WithUnixLineEnds(process.readAllStandardError()), timer.elapsed()};
}

// A port no machine here has, named as the system names ports.
#ifdef _WIN32
const QString MissingPort = "COM99";
#else
const QString MissingPort = "/dev/no-such-port-mdrv";
#endif

using Simulator = test::SimulatorProcess;

// The path of a file from the test fixtures folder.
QString Sample(const char* name) {
    return QString(MDRV_FIXTURES) + "/" + name;
}

} // namespace

// Only the sample's modem 2 is written. The read-back is expected to hold it in slot 1, and the
// simulator's state file must name its section, so the write reached the device and not only the
// tool.
TEST(DeviceCli, WriteThenReadGivesTheModemBack) {
    test::TempDir dir("devcli");
    const QString state = QString::fromStdString(PathText(dir / "state.dmdrv"));
    Simulator sim({"--state", state});
    ASSERT_FALSE(sim.Path().isEmpty());

    // The type code and version expected here are the simulator's own, as no --type-code or
    // --version option is given.
    const Outcome info = RunTool({"device", "info", "--port", sim.Path()});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("type code   0.3.1.0"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("version     1.028"), std::string::npos);

    const Outcome write = RunTool(
        {"device", "write", "--port", sim.Path(), Sample("ModemData_28.mdrv"), "--modem", "2"});
    ASSERT_EQ(write.status, 0) << write.err;

    const QString out = QString::fromStdString(PathText(dir / "back.dmdrv"));
    const Outcome read = RunTool({"device", "read", "--port", sim.Path(), out});
    ASSERT_EQ(read.status, 0) << read.err;
    const Outcome shown = RunTool({"show", out});
    EXPECT_EQ(shown.out.find("Slot  1: \"Wavecom Fastrack\""), 0u) << shown.out;
    EXPECT_NE(ReadFileBytes(dir / "state.dmdrv").find("[Wavecom Fastrack.InitGPRS]"),
              std::string::npos);
}

// What the device holds may be read into the JSON form; the GPRS password goes there only when
// asked for, and then the file is the owner's alone.
TEST(DeviceCli, ReadIntoJsonHoldsThePasswordOnlyWithSecrets) {
    test::TempDir dir("devcli-json");
    Simulator sim({"--state", QString::fromStdString(PathText(dir / "state.dmdrv"))});
    ASSERT_FALSE(sim.Path().isEmpty());
    const QString examples = QString(MDRV_FIXTURES) + "/../../examples/";
    const Outcome write =
        RunTool({"device", "write", "--port", sim.Path(), Sample("ModemData_28.mdrv"), "--gprs",
                 examples + "Settings.gpdat"});
    ASSERT_EQ(write.status, 0) << write.err;

    // Reads the device into a file of the given name with extra options and returns that file's
    // bytes. The ".json" names select the JSON form.
    const auto readInto = [&](const char* name, QStringList extra) {
        const QString out = QString::fromStdString(PathText(dir / name));
        const Outcome read =
            RunTool(QStringList{"device", "read", "--port", sim.Path(), out} + extra);
        EXPECT_EQ(read.status, 0) << read.err;
        return ReadFileBytes(dir / name);
    };
    // Without --with-secrets the "Pwd" key is left out and "PwdOmitted" marks that it was.
    const std::string open = readInto("open.json", {});
    EXPECT_EQ(open.find("\"Pwd\""), std::string::npos) << open;
    EXPECT_NE(open.find("\"PwdOmitted\": true"), std::string::npos) << open;
    // Nor in the strings it was filled into (the sample's password is "mts").
    EXPECT_NE(open.find("passwd,\\\"<pwd>\\\""), std::string::npos) << open;
    EXPECT_EQ(open.find("passwd,\\\"mts"), std::string::npos) << open;
    // With --with-secrets the password itself is written under "Pwd".
    const std::string secret = readInto("secret.json", {"--with-secrets"});
    EXPECT_NE(secret.find("\"Pwd\": \"mts\""), std::string::npos) << secret;
#ifndef _WIN32 // modes are POSIX; the access list Windows gives a secret file is tested in
               // tests/model
    EXPECT_EQ(std::filesystem::status(dir / "secret.json").permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
}

// Each case gives the simulator's options, the command, and the text its error stream must hold.
// Every case must exit with 1 within five seconds, process startup included.
TEST(DeviceCli, FailuresEndWithTheirMessageWithinSeconds) {
    struct Case {
        QStringList simOptions;
        const char* command;
        const char* message;
    };
    const Case cases[] = {
        {{"--fault", "silent"}, "info", "Не подключен счетчик"},
        {{"--fault", "silent"}, "read", "Прибор не подключен"},
        {{"--fault", "silent"}, "write", "Прибор не подключен"},
        {{"--fault", "wrong-pack-id"}, "read", "Прибор не подключен"},
        {{"--fault", "drop-3"}, "read", "Ошибка чтения GPRS параметров из прибора"},
        {{"--type-code", "0.3.2.0"}, "info", "Не тот тип прибора"},
        {{"--type-code", "0.3.1.1"}, "read", "Этот прибор не поддерживает работу с модемами"},
        {{"--version", "1.0279"}, "write", "Этот прибор не поддерживает работу с модемами"},
        {{"--ident-fields", "8"}, "info", "Не подключен счетчик"},
        {{"--image-fault", "sect-stray-byte"},
         "read",
         "Ошибка чтения параметров модемов из прибора"},
        {{"--image-fault", "string-no-zero"},
         "write",
         "Ошибка чтения параметров модемов из прибора"},
    };
    test::TempDir dir("devfail");
    const QString out = QString::fromStdString(PathText(dir / "out.dmdrv"));
    for (const Case& c : cases) {
        Simulator sim(c.simOptions);
        QStringList args{"device", c.command, "--port", sim.Path()};
        // A read needs an output file and a write an input file; info takes neither.
        if (QString(c.command) == "read") {
            args << out;
        } else if (QString(c.command) == "write") {
            args << Sample("ModemData_28.mdrv");
        }
        const Outcome outcome = RunTool(args);
        const std::string what = c.simOptions.join(' ').toStdString() + " " + c.command;
        EXPECT_EQ(outcome.status, 1) << what;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << what << ": " << outcome.err;
        EXPECT_LT(outcome.ms, 5000) << what;
    }
}

// Line faults the tool must ride through: every write must still succeed. --quiet keeps the
// progress out of the output.
TEST(DeviceCli, RobustLinesStillWork) {
    for (const char* fault : {"bad-crc-first", "garbage-prefix", "split-bytes"}) {
        Simulator sim({"--fault", fault});
        const Outcome write = RunTool(
            {"device", "write", "--port", sim.Path(), Sample("ModemData_28.mdrv"), "--quiet"});
        EXPECT_EQ(write.status, 0) << fault << ": " << write.err;
    }
}

TEST(DeviceCli, PortAndUsageProblems) {
    test::TempDir dir("devport");
    const QString log = QString::fromStdString(PathText(dir / "port.log"));
    // The port does not exist, so opening it fails with status 1 before any exchange.
    const Outcome missing = RunTool({"device", "info", "--port", MissingPort, "--log", log});
    EXPECT_EQ(missing.status, 1);
    // The terminal has the reason in words; the log keeps the system's own text beside them.
    const std::string notFound = ": порт не найден: адаптер отключён или имя порта неверно";
    const std::string shown = "Cannot open the port " + MissingPort.toStdString() + notFound;
    // The error stream holds exactly that one line.
    EXPECT_EQ(missing.err, shown + "\n");
    // In the log the same line is followed by " (" and the system's text.
    EXPECT_NE(ReadFileBytes(dir / "port.log").find(shown + " ("), std::string::npos)
        << ReadFileBytes(dir / "port.log");
    // A name that selects no port at all is shown as given, not as an empty name.
    const Outcome nonsense = RunTool({"device", "info", "--port", "nonsense"});
    EXPECT_EQ(nonsense.status, 1);
    EXPECT_EQ(nonsense.err, "Cannot open the port nonsense" + notFound + "\n");
#ifndef _WIN32
    // A bare name is not taken for a file in the current folder, but the message says how to
    // name it.
    WriteFileAtomically(dir / "ttyV0", "");
    // The tool runs with the test folder as its working folder, where a file named ttyV0 exists,
    // yet the bare name is still not opened as that file.
    const Outcome relative = RunTool({"device", "info", "--port", "ttyV0"},
                                     QString::fromStdString(PathText(dir.path())));
    EXPECT_EQ(relative.status, 1);
    EXPECT_EQ(relative.err, "Cannot open the port ttyV0" + notFound +
                                "; the file ttyV0 in the current folder is named ./ttyV0\n");
#endif
    // Usage errors exit with 2: info without --port, and a device command the tool does not know.
    EXPECT_EQ(RunTool({"device", "info"}).status, 2);
    EXPECT_EQ(RunTool({"device", "erase", "--port", "x"}).status, 2);
}

TEST(DeviceCli, TheLogFileHasEveryStepAndExchangeWithoutThePassword) {
    test::TempDir dir("devlog");
    const std::filesystem::path gprs = dir / "link.gpdat";
    // The password "Zq9xW" is five letters, which the log must show only masked.
    WriteFileAtomically(gprs, "[Scheduler]\r\nAPN=internet\r\nPwd=Zq9xW\r\n");
    const QString log = QString::fromStdString(PathText(dir / "write.log"));
    Simulator sim({});
    const Outcome write =
        RunTool({"device", "write", "--port", sim.Path(), Sample("ModemData_28.mdrv"), "--gprs",
                 QString::fromStdString(PathText(gprs)), "--log", log, "--quiet"});
    ASSERT_EQ(write.status, 0) << write.err;
    const std::string text = ReadFileBytes(dir / "write.log");
    // Each step label is followed by ">>" and the bytes sent. "02 ** ** ** ** ** 00" is the GPRS
    // write with five masked bytes, one for each letter of the password.
    for (const char* expected :
         {"идентификация прибора\n", "запись строк с 0: >> ", "завершение записи: >> 3 байта",
          "запись GPRS параметров: >> ", "02 ** ** ** ** ** 00", "Запись в прибор завершена\n"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    EXPECT_EQ(text.find("Zq9xW"), std::string::npos);
    EXPECT_EQ(text.find("5A 71 39 78 57"), std::string::npos); // the password in hex

    // A silent device makes the read's first request fail. The log must keep that request with its
    // error, and end with the failure that names the port; rfind looks for its last occurrence.
    Simulator silent({"--fault", "silent"});
    const QString failedLog = QString::fromStdString(PathText(dir / "read.log"));
    const Outcome read =
        RunTool({"device", "read", "--port", silent.Path(),
                 QString::fromStdString(PathText(dir / "out.dmdrv")), "--log", failedLog});
    EXPECT_EQ(read.status, 1);
    const std::string failed = ReadFileBytes(dir / "read.log");
    EXPECT_NE(failed.find("запрос типа прибора: >> 1 байт [02] — ошибка: нет ответа"),
              std::string::npos)
        << failed;
    EXPECT_NE(failed.rfind("Прибор не подключен (порт " + silent.Path().toStdString() + ")."),
              std::string::npos)
        << failed;

    // A log in a folder that does not exist fails the command with 1 and a message saying the log
    // cannot be written.
    const Outcome badLog =
        RunTool({"device", "info", "--port", sim.Path(), "--log",
                 QString::fromStdString(PathText(dir / "no-such-folder" / "x.log"))});
    EXPECT_EQ(badLog.status, 1);
    EXPECT_NE(badLog.err.find("Cannot write the log file"), std::string::npos) << badLog.err;
}

namespace {

// One modem whose first string carries the password: its bytes fall within what the log
// shows of the string write and of the read-back.
const char* const PasswordDriver = "[ModemList]\r\nItem1=Pwd\r\n[Pwd]\r\nMdmType=1\r\n"
                                   "[Pwd.InitGPRS]\r\nString1=\"AT+P=\"<pwd>\"\", 3\r\n"
                                   "String2=\"AT+APN=\"<apn>\"\", 3\r\n";

// True when the file is absent or has no bytes, which tells whether the simulator logged any
// exchange.
bool EmptyOrMissing(const std::filesystem::path& path) {
    return !std::filesystem::exists(path) || std::filesystem::file_size(path) == 0;
}

} // namespace

// The password is placed into a driver string through "<pwd>", not only sent as a GPRS field.
TEST(DeviceCli, APasswordFilledIntoADriverStringStaysOutOfTheLog) {
    test::TempDir dir("devpwd");
    WriteFileAtomically(dir / "pwd.mdrv", PasswordDriver);
    WriteFileAtomically(dir / "link.gpdat", "[Scheduler]\r\nAPN=internet\r\nPwd=Zq9xW\r\n");
    const QString log = QString::fromStdString(PathText(dir / "write.log"));
    Simulator sim({});
    const Outcome write =
        RunTool({"device", "write", "--port", sim.Path(),
                 QString::fromStdString(PathText(dir / "pwd.mdrv")), "--gprs",
                 QString::fromStdString(PathText(dir / "link.gpdat")), "--log", log, "--quiet"});
    ASSERT_EQ(write.status, 0) << write.err;
    const std::string text = ReadFileBytes(dir / "write.log");
    // `AT+P="` and the five hidden bytes, in the string write and in the read-back.
    const std::string hidden = "41 54 2B 50 3D 22 ** ** ** ** ** 22 00";
    EXPECT_NE(text.find(hidden), std::string::npos) << text;
    // The second search starts after the first match, so the masked string must appear at least
    // twice.
    EXPECT_NE(text.find(hidden, text.find(hidden) + 1), std::string::npos) << text;
    EXPECT_EQ(text.find("5A 71 39 78 57"), std::string::npos) << text;
    EXPECT_EQ(text.find("Zq9xW"), std::string::npos);
    // The access point is no secret.
    EXPECT_NE(text.find("69 6E 74 65 72 6E 65 74"), std::string::npos) << text;

    // Written again, the device's driver holds the password when the backup reads it.
    const QString again = QString::fromStdString(PathText(dir / "again.log"));
    // With --backup-dir the device is read before the write. The masked string must show up before
    // the first "запись параметров модема" step, so it comes from that backup read.
    ASSERT_EQ(RunTool({"device", "write", "--port", sim.Path(),
                       QString::fromStdString(PathText(dir / "pwd.mdrv")), "--gprs",
                       QString::fromStdString(PathText(dir / "link.gpdat")), "--log", again,
                       "--quiet", "--backup-dir", QString::fromStdString(PathText(dir / "b"))})
                  .status,
              0);
    const std::string second = ReadFileBytes(dir / "again.log");
    const std::size_t backupRead = second.find(hidden);
    ASSERT_NE(backupRead, std::string::npos) << second;
    EXPECT_LT(backupRead, second.find("запись параметров модема")) << second;
    EXPECT_EQ(second.find("5A 71 39 78 57"), std::string::npos) << second;
}

// Each case gives the simulator's options, the APN, the expected error text, and whether any
// exchange reached the line. The overlong APN is refused before the port is used, so the
// simulator's log stays empty.
TEST(DeviceCli, WriteExitsWithOneWhenAnyStepFails) {
    struct Case {
        const char* name;
        QStringList simOptions;
        std::string apn;
        const char* message;
        bool lineUsed;
    };
    const Case cases[] = {
        {"the GPRS step hangs up",
         {"--hangup", "gprs"},
         "internet",
         "Ошибка записи GPRS параметров в прибор (порт ",
         true},
        {"an access point one over its limit",
         {},
         std::string(101, 'a'),
         "Ошибка записи GPRS параметров в прибор: поле \"Имя точки доступа\" длиннее 100 "
         "символов (101)\n",
         false},
    };
    test::TempDir dir("devexit");
    const QString input = Sample("ModemData_28.mdrv");
    for (const Case& c : cases) {
        // Each case rewrites the GPRS settings with its own APN.
        WriteFileAtomically(dir / "link.gpdat",
                            "[Scheduler]\r\nAPN=" + c.apn + "\r\nIP=server.example\r\n");
        const std::filesystem::path simLog = dir / (std::string(c.name) + ".log");
        // The simulator logs into a file named after the case, which tells whether the line was
        // used.
        Simulator sim(c.simOptions +
                      QStringList{"--log", QString::fromStdString(PathText(simLog))});
        const Outcome write =
            // Without the backup's read of the GPRS texts, the hang-up meets their write.
            RunTool({"device", "write", "--port", sim.Path(), input, "--gprs",
                     QString::fromStdString(PathText(dir / "link.gpdat")), "--quiet",
                     "--no-backup"});
        EXPECT_EQ(write.status, 1) << c.name << ": " << write.err;
        EXPECT_NE(write.err.find(c.message), std::string::npos) << c.name << ": " << write.err;
        EXPECT_EQ(!EmptyOrMissing(simLog), c.lineUsed) << c.name;
    }
}

namespace {

// The path of a file in the temporary folder, as an argument for the tool.
QString InDir(const test::TempDir& dir, const std::string& name) {
    return QString::fromStdString(PathText(dir / name));
}

// The table's line of a port: the line that starts with its name.
std::string TableLine(const std::string& out, const QString& port) {
    // The match needs a preceding newline and a trailing blank, so it starts a line and skips
    // ports whose names only begin with this one. For "COM3" in "...\nCOM3  2.50 s ...\n" it
    // returns the line without its newline; for a port not found, an empty string.
    const std::string start = port.toStdString() + " ";
    const std::size_t at = out.find("\n" + start);
    return at == std::string::npos ? std::string()
                                   : out.substr(at + 1, out.find('\n', at + 1) - at - 1);
}

} // namespace

TEST(DeviceCliPorts, OneFaultyDeviceAmongFourFailsAloneAndTheOthersAreWritten) {
    test::TempDir dir("devmany");
    std::vector<std::unique_ptr<Simulator>> sims;
    // The index of the simulator given an image fault that alters a string on write.
    constexpr int Faulty = 2;
    // The absent port comes first and the faulty device in the middle: the last port is fine,
    // so the status must come from every port.
    QStringList args{"device",   "write", Sample("ModemData_28.mdrv"), "--modem",
                     "2",        "--log", InDir(dir, "write-%p.log"),  "--port",
                     MissingPort};
    for (int i = 0; i < 4; ++i) {
        QStringList options{"--state", InDir(dir, "state" + std::to_string(i) + ".dmdrv")};
        if (i == Faulty) {
            options << "--image-fault"
                    << "alter-string-on-write";
        }
        // Each simulator is owned through a pointer, so it stays where it is as the vector grows
        // and lives until the test ends.
        sims.push_back(std::make_unique<Simulator>(options));
        ASSERT_FALSE(sims.back()->Path().isEmpty());
        args << "--port" << sims.back()->Path();
    }

    const Outcome write = RunTool(args);
    EXPECT_EQ(write.status, 1) << write.err;
    // The whole batch of five ports must end within ten seconds.
    EXPECT_LT(write.ms, 10000);
    // The result table's header line, starting "port ", comes after other output.
    EXPECT_NE(write.out.find("\nport "), std::string::npos) << write.out;
    // The faulty device's differences, on the error stream under its port's name.
    const std::string faulty = sims[Faulty]->Path().toStdString();
    const std::string differ = "The driver read back differs from the one written:";
    // Each line a port writes to the error stream starts with its name and ": ". The line after
    // the heading holds the first difference, taken up to its newline.
    const std::string before = faulty + ": " + differ + "\n" + faulty + ": ";
    const std::size_t at = write.err.find(before);
    ASSERT_NE(at, std::string::npos) << write.err;
    const std::size_t from = at + before.size();
    const std::string difference = write.err.substr(from, write.err.find('\n', from) - from);
    ASSERT_FALSE(difference.empty()) << write.err;

    for (int i = 0; i < 4; ++i) {
        const QString& port = sims[std::size_t(i)]->Path();
        // Every simulator reports firmware 1.028. Only the faulty one's row gives "read back
        // differs: " and the difference found on the error stream.
        const std::string result =
            i == Faulty ? "1.028     read back differs: " + difference : "1.028     ok";
        EXPECT_NE(TableLine(write.out, port).find(result), std::string::npos) << write.out;
        // The log pattern's "%p" became each port's PortFileName.
        const std::string log =
            ReadFileBytes(dir / ("write-" + PortFileName(port.toStdString()) + ".log"));
        EXPECT_NE(log.find("завершение записи: >> 3 байта"), std::string::npos) << log;
        // The port's log tells how its write ended, the check after it included.
        EXPECT_EQ(log.find(differ + " " + difference) != std::string::npos, i == Faulty) << log;
        // The state file of each good device holds the written modem's section.
        if (i != Faulty) {
            EXPECT_NE(ReadFileBytes(dir / ("state" + std::to_string(i) + ".dmdrv"))
                          .find("[Wavecom Fastrack.InitGPRS]"),
                      std::string::npos)
                << i;
        }
    }
    // The missing port has no firmware, shown as "-", and its row carries the open error.
    EXPECT_NE(TableLine(write.out, MissingPort)
                  .find("-         Cannot open the port " + MissingPort.toStdString() +
                        ": порт не найден"),
              std::string::npos)
        << write.out;
    // Not a terminal: no live lines.
    EXPECT_EQ(write.err.find("\x1b["), std::string::npos) << write.err;
}

// The second simulator reports another version, so each table row shows which device it came from.
TEST(DeviceCliPorts, InfoReadAndWriteOnTwoDevices) {
    test::TempDir dir("devtwo");
    const Simulator first({});
    const Simulator second({"--version", "1.030"});
    const QStringList ports{"--port", first.Path(), "--port", second.Path()};

    const Outcome write = RunTool(
        QStringList{"device", "write", Sample("ModemData_28.mdrv"), "--modem", "2", "--quiet"} +
        ports);
    ASSERT_EQ(write.status, 0) << write.err;
    EXPECT_NE(TableLine(write.out, first.Path()).find("1.028     ok"), std::string::npos)
        << write.out;
    EXPECT_NE(TableLine(write.out, second.Path()).find("1.030     ok"), std::string::npos)
        << write.out;

    const Outcome info = RunTool(QStringList{"device", "info"} + ports);
    ASSERT_EQ(info.status, 0) << info.err;
    // Info prints a section per port, headed by the port's name in brackets.
    EXPECT_NE(info.out.find("[" + first.Path().toStdString() +
                            "]\ntype code   0.3.1.0\n"
                            "version     1.028\n"),
              std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("[" + second.Path().toStdString() +
                            "]\ntype code   0.3.1.0\n"
                            "version     1.030\n"),
              std::string::npos)
        << info.out;

    // "%p" gives each port its own output file, read back with show.
    const Outcome read =
        RunTool(QStringList{"device", "read", InDir(dir, "back-%p.dmdrv")} + ports);
    ASSERT_EQ(read.status, 0) << read.err;
    for (const Simulator* sim : {&first, &second}) {
        const std::string name = "back-" + PortFileName(sim->Path().toStdString()) + ".dmdrv";
        const Outcome shown = RunTool({"show", InDir(dir, name)});
        EXPECT_EQ(shown.out.find("Slot  1: \"Wavecom Fastrack\""), 0u) << name << shown.out;
    }
}

// Two spellings of one port, as the system spells ports: each job would take the line from
// the other.
QStringList OnePortTwice(const std::filesystem::path& dir) {
#ifdef _WIN32
    // The folder is not needed on Windows.
    static_cast<void>(dir);
    return {"--port", "COM7", "--port", "7"};
#else
    // A file and a symbolic link to it: two paths to one file.
    WriteFileAtomically(dir / "port", "");
    std::filesystem::create_symlink(dir / "port", dir / "link");
    return {"--port", QString::fromStdString(PathText(dir / "link")), "--port",
            QString::fromStdString(PathText(dir / "port"))};
#endif
}

TEST(DeviceCliPorts, EveryPortNeedsFilesOfItsOwn) {
    test::TempDir dir("devnames");
    // A port's log would overwrite the input it is named after.
    WriteFileAtomically(dir / "mdrv-a.mdrv",
                        ReadFileBytes(std::string(MDRV_FIXTURES) + "/ModemData_28.mdrv"));
    const QStringList two{"--port", "/dev/mdrv-a", "--port", "/dev/mdrv-b"};
    // Every case must be refused with status 2 before any port is opened, so the two port names
    // need not exist. The log "%p.mdrv" for /dev/mdrv-a expands to mdrv-a.mdrv, the input.
    // "/dev/x/y" and "/dev/x_y" both give "x_y". "%p/../" leaves one name for every port.
    const struct {
        const char* name;
        QStringList args;
        const char* message;
    } cases[] = {
        {"a log without the placeholder",
         QStringList{"device", "write", Sample("ModemData_28.mdrv"), "--log", InDir(dir, "x.log")} +
             two,
         "--log needs %p"},
        {"a read's output without the placeholder",
         QStringList{"device", "read", InDir(dir, "out.dmdrv")} + two, "the output needs %p"},
        {"each log over its port's output",
         QStringList{"device", "read", InDir(dir, "%p.dmdrv"), "--log", InDir(dir, "%p.dmdrv")} +
             two,
         "a file the command reads or writes"},
        {"a port's log over the input",
         QStringList{"device", "write", InDir(dir, "mdrv-a.mdrv"), "--log", InDir(dir, "%p.mdrv")} +
             two,
         "a file the command reads or writes"},
        {"one port twice",
         QStringList{"device", "info", "--port", "/dev/mdrv-a", "--port", "/dev/mdrv-a"},
         "--port /dev/mdrv-a is given twice"},
        {"two ports with one file name",
         QStringList{"device", "info", "--log", InDir(dir, "%p.log"), "--port", "/dev/x/y",
                     "--port", "/dev/x_y"},
         "give the same file"},
        // Different names, one file: the second port's output would replace the first's.
        {"outputs that lead to one file",
         QStringList{"device", "read", InDir(dir, "%p/../both.dmdrv")} + two, "give the same file"},
        {"logs that lead to one file",
         QStringList{"device", "info", "--log", InDir(dir, "%p/../both.log")} + two,
         "give the same file"},
        {"one port under two names", QStringList{"device", "info"} + OnePortTwice(dir.path()),
         "name the same port"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = RunTool(c.args);
        EXPECT_EQ(outcome.status, 2) << c.name << ": " << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.name << ": " << outcome.err;
    }
    // Nothing was written: no log, no shared output, no mdrv-b.mdrv from the second port's log,
    // and the input keeps its bytes.
    EXPECT_FALSE(std::filesystem::exists(dir / "x.log"));
    EXPECT_FALSE(std::filesystem::exists(dir / "both.log"));
    EXPECT_FALSE(std::filesystem::exists(dir / "mdrv-b.mdrv"));
    EXPECT_EQ(ReadFileBytes(dir / "mdrv-a.mdrv"),
              ReadFileBytes(std::string(MDRV_FIXTURES) + "/ModemData_28.mdrv"));
}

TEST(DeviceCli, DiffComparesAFileAsAWriteWouldSendItWithTheDevice) {
    test::TempDir dir("devdiff");
    WriteFileAtomically(dir / "s.gpdat", "[Scheduler]\nAPN=apn.example\nPwd=hunter2\n");
    const QString settings = QString::fromStdString(PathText(dir / "s.gpdat"));
    const QStringList modemTwo = {Sample("ModemData_28.mdrv"), "--modem", "2", "--gprs", settings};
    Simulator sim({"--image-fault", "alter-string-on-write"});
    ASSERT_FALSE(sim.Path().isEmpty());

    // The device keeps the first string with its last byte changed, and says so.
    ASSERT_EQ(RunTool(QStringList{"device", "write", "--port", sim.Path()} + modemTwo).status, 1);
    // Diff is given the same file, modem and GPRS settings as the write. It exits with 1 and
    // prints the file header, the device header, the modem, then each changed string as "old ->
    // new" with its wait.
    const Outcome altered = RunTool(QStringList{"device", "diff", "--port", sim.Path()} + modemTwo);
    EXPECT_EQ(altered.status, 1) << altered.err;
    EXPECT_EQ(altered.out, "--- " + Sample("ModemData_28.mdrv").toStdString() + "\n+++ device on " +
                               sim.Path().toStdString() +
                               "\nmodem 2 \"Wavecom Fastrack\"\n"
                               "  ~ Init 1: \"AT&F\" 3 -> \"AT&0\" 3\n");

    // Modem 1 of the file against modem 2 on the device differs in name. The password from the
    // settings never appears in the output.
    const Outcome other =
        RunTool({"device", "diff", "--port", sim.Path(), Sample("ModemData_28.mdrv"), "--modem",
                 "1", "--gprs", settings});
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.out.find("  ~ Name: \"Siemens MC35i\" -> \"Wavecom Fastrack\"\n"),
              std::string::npos)
        << other.out;
    EXPECT_EQ(other.out.find("hunter2"), std::string::npos) << other.out;

    // A port diff cannot open exits with 2 here, where info exits with 1.
    const Outcome missing =
        RunTool({"device", "diff", "--port", QString::fromStdString(PathText(dir / "none")),
                 Sample("ModemData_28.mdrv")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("Cannot open the port"), std::string::npos) << missing.err;
}

TEST(DeviceCli, DiffFindsNothingAfterAGoodWrite) {
    test::TempDir dir("devdiff");
    WriteFileAtomically(dir / "s.gpdat", "[Scheduler]\nAPN=apn.example\nPwd=hunter2\n");
    const QStringList modemTwo = {Sample("ModemData_28.mdrv"), "--modem", "2", "--gprs",
                                  QString::fromStdString(PathText(dir / "s.gpdat"))};
    Simulator sim({});
    ASSERT_EQ(RunTool(QStringList{"device", "write", "--port", sim.Path()} + modemTwo).status, 0);
    // After a good write of the same inputs, diff exits with 0 and prints nothing.
    const Outcome same = RunTool(QStringList{"device", "diff", "--port", sim.Path()} + modemTwo);
    EXPECT_EQ(same.status, 0) << same.out << same.err;
    EXPECT_EQ(same.out, "");
}

// The device takes empty strings and blanks at a string's edges; a text file cannot hold them,
// so a read into one names them and fails, while the JSON form keeps them.
TEST(DeviceCli, ReadIntoATextFileNamesTheStringsItCannotHold) {
    test::TempDir dir("devcli-strings");
    Simulator sim({});
    ASSERT_FALSE(sim.Path().isEmpty());
    // String 2 is empty and string 3 has blanks at both edges, which the JSON form carries.
    WriteFileAtomically(dir / "in.json",
                        R"({"format": "ormi28-modem-drivers", "version": 1, "modems": [
        {"slot": 1, "Name": "M", "InitDelay": 10, "DataTimeout": 60, "AnsTimeout": 20,
         "MdmType": 0, "ConnectTimeout": 60, "CmdDelay": 5, "GPRSInitDel": 5, "sections": [
           {"kind": "Init", "strings": [{"text": "ATZ", "wait": 2}, {"text": "", "wait": 2},
                                        {"text": " ATE0 ", "wait": 2}]}]}]})");
    const Outcome write = RunTool({"device", "write", "--port", sim.Path(),
                                   QString::fromStdString(PathText(dir / "in.json"))});
    ASSERT_EQ(write.status, 0) << write.err;

    const QString text = QString::fromStdString(PathText(dir / "back.dmdrv"));
    const Outcome read = RunTool({"device", "read", "--port", sim.Path(), text});
    // The text read fails with 1, names string 2, and leaves no output file.
    EXPECT_EQ(read.status, 1);
    EXPECT_NE(read.err.find("строка 2 \"\" пустая"), std::string::npos) << read.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "back.dmdrv"));

    const QString json = QString::fromStdString(PathText(dir / "back.json"));
    // The JSON read of the same device succeeds and keeps the blanks.
    ASSERT_EQ(RunTool({"device", "read", "--port", sim.Path(), json}).status, 0);
    EXPECT_NE(ReadFileBytes(dir / "back.json").find(R"("text": " ATE0 ")"), std::string::npos);
}

// A control character in a string would leave the device unreadable: the write is refused
// before anything is sent, naming the text, and the device keeps what it held.
TEST(DeviceCli, AWriteOfAControlCharacterIsRefusedBeforeAnythingIsSent) {
    test::TempDir dir("devcli-control");
    Simulator sim({});
    ASSERT_FALSE(sim.Path().isEmpty());
    // The sample is written first, so the device holds known content: Siemens MC35i in slot 1.
    ASSERT_EQ(
        RunTool({"device", "write", "--port", sim.Path(), Sample("ModemData_28.mdrv")}).status, 0);
    WriteFileAtomically(dir / "in.json",
                        R"({"format": "ormi28-modem-drivers", "version": 1, "modems": [
        {"slot": 1, "Name": "M", "InitDelay": 10, "DataTimeout": 60, "AnsTimeout": 20,
         "MdmType": 0, "ConnectTimeout": 60, "CmdDelay": 5, "GPRSInitDel": 5, "sections": [
           {"kind": "Init", "strings": [{"text": "ATZ\r\nATH", "wait": 2}]}]}]})");
    const Outcome write = RunTool({"device", "write", "--port", sim.Path(),
                                   QString::fromStdString(PathText(dir / "in.json"))});
    EXPECT_EQ(write.status, 1);
    // The message shows the text with its control characters escaped as \r and \n.
    EXPECT_NE(write.err.find("строка 1 \"ATZ\\r\\nATH\" содержит управляющий символ"),
              std::string::npos)
        << write.err;

    const QString back = QString::fromStdString(PathText(dir / "back.dmdrv"));
    ASSERT_EQ(RunTool({"device", "read", "--port", sim.Path(), back}).status, 0);
    // The device still holds what the first write put there.
    EXPECT_EQ(RunTool({"show", back}).out.find("Slot  1: \"Siemens MC35i\""), 0u);
}

namespace {

// The start of the output line that names a backup file.
constexpr const char* BackupLine = "Резервная копия: ";

// The backups a command's output names, in order.
std::vector<std::filesystem::path> BackupsNamed(const std::string& out) {
    // Each occurrence gives the path from after the prefix to the end of its line. The next search
    // starts one byte past the last match.
    std::vector<std::filesystem::path> files;
    for (std::size_t at = out.find(BackupLine); at != std::string::npos;
         at = out.find(BackupLine, at + 1)) {
        const std::size_t from = at + std::string_view(BackupLine).size();
        files.emplace_back(out.substr(from, out.find('\n', from) - from));
    }
    return files;
}

#ifndef _WIN32 // modes are POSIX; the access list Windows gives a secret file is tested in
               // tests/model
void ExpectPrivate(const std::filesystem::path& file) {
    // The file's mode must be read and write for its owner only.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << PathText(file);
}
#else
// On Windows the file's access is not checked here.
void ExpectPrivate(const std::filesystem::path&) {}
#endif

// Whether the simulated device's log shows a request that writes into it: a driver or GPRS
// write (0x3A 0x04 / 0x3A 0x06 as the request's first payload bytes).
bool LogHasWriteRequest(const std::string& log) {
    // Each line is read as a time, a direction, then the bytes as words. A write is a line marked
    // "<" with at least ten bytes whose ninth and tenth are "3a" and "04" or "06", in lower-case
    // hex.
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string time;
        std::string direction;
        words >> time >> direction;
        std::vector<std::string> bytes{std::istream_iterator<std::string>(words), {}};
        if (direction == "<" && bytes.size() > 9 && bytes[8] == "3a" &&
            (bytes[9] == "04" || bytes[9] == "06")) {
            return true;
        }
    }
    return false;
}

} // namespace

// The backup is what a read just before the write gives, and restoring it brings the device
// back; the restore makes a backup of its own first.
TEST(DeviceCliBackup, TheBackupIsWhatTheDeviceHeldAndARestoreBringsItBack) {
    test::TempDir dir("devbackup");
    Simulator sim({"--state", InDir(dir, "state.dmdrv")});
    ASSERT_FALSE(sim.Path().isEmpty());
    const QStringList port{"--port", sim.Path()};
    const QString backups = InDir(dir, "backups");
    // A write with --no-backup makes no backup folder.
    ASSERT_EQ(RunTool(QStringList{"device", "write", Sample("ModemData_28.mdrv"), "--modem", "2",
                                  "--no-backup"} +
                      port)
                  .status,
              0);
    EXPECT_FALSE(std::filesystem::exists(dir / "backups"));
    // before.dmdrv keeps what the device holds before the write with a backup.
    ASSERT_EQ(RunTool(QStringList{"device", "read", InDir(dir, "before.dmdrv")} + port).status, 0);

    const Outcome write = RunTool(QStringList{"device", "write", Sample("ModemData_28.mdrv"),
                                              "--modem", "1", "--backup-dir", backups} +
                                  port);
    ASSERT_EQ(write.status, 0) << write.err;
    // The write's output is only the one backup line.
    const std::vector<std::filesystem::path> written = BackupsNamed(write.out);
    ASSERT_EQ(written.size(), 1u) << write.out;
    EXPECT_EQ(write.out, BackupLine + PathText(written[0]) + "\n");
    EXPECT_EQ(written[0].parent_path(), dir / "backups");
    ExpectPrivate(written[0]);
    // A file diff of before.dmdrv against the backup finds nothing. A diff of before.dmdrv against
    // the device finds the modem 1 write.
    const Outcome same =
        RunTool({"diff", InDir(dir, "before.dmdrv"), QString::fromStdString(PathText(written[0]))});
    EXPECT_EQ(same.status, 0) << same.out << same.err;
    EXPECT_EQ(RunTool(QStringList{"device", "diff", InDir(dir, "before.dmdrv")} + port).status, 1);

    // The restore first makes a backup of its own into the same folder, a file other than the one
    // restored. Afterwards the device matches before.dmdrv again.
    const Outcome restore =
        RunTool(QStringList{"device", "restore", QString::fromStdString(PathText(written[0])),
                            "--backup-dir", backups} +
                port);
    ASSERT_EQ(restore.status, 0) << restore.err;
    const std::vector<std::filesystem::path> own = BackupsNamed(restore.out);
    ASSERT_EQ(own.size(), 1u) << restore.out;
    EXPECT_NE(own[0], written[0]);
    const Outcome back = RunTool(QStringList{"device", "diff", InDir(dir, "before.dmdrv")} + port);
    EXPECT_EQ(back.status, 0) << back.out << back.err;
    // The restore's own backup holds what the write before it had put in.
    const Outcome ownHolds = RunTool({"show", QString::fromStdString(PathText(own[0]))});
    const Outcome firstSlot = RunTool({"show", Sample("ModemData_28.mdrv")});
    // The first line of show is the sample's slot 1, which the --modem 1 write had put into slot
    // 1.
    const std::string slotOne = firstSlot.out.substr(0, firstSlot.out.find('\n'));
    EXPECT_EQ(ownHolds.out.substr(0, ownHolds.out.find('\n')), slotOne) << ownHolds.out;
}

// With no folder named, the backup goes to the user's data folder (the test's own here).
TEST(DeviceCliBackup, TheDefaultFolderIsTheUsersDataFolder) {
    Simulator sim({});
    const Outcome write =
        RunTool({"device", "write", "--port", sim.Path(), Sample("ModemData_28.mdrv")});
    ASSERT_EQ(write.status, 0) << write.err;
    const std::vector<std::filesystem::path> written = BackupsNamed(write.out);
    ASSERT_EQ(written.size(), 1u) << write.out;
    EXPECT_EQ(written[0].parent_path(), DefaultBackupFolder());
    // The backup exists as a regular file in the default folder.
    EXPECT_TRUE(std::filesystem::is_regular_file(written[0]));
    ExpectPrivate(written[0]);
}

// A backup read that fails sends nothing: the device's log shows no write request and its
// state is as it was; the user is told how to write without a backup.
TEST(DeviceCliBackup, AFailedBackupReadSendsNothing) {
    test::TempDir dir("devbackup-fail");
    // The simulator drops its first read, so the backup read before the write fails.
    Simulator sim({"--state", InDir(dir, "state.dmdrv"), "--fault", "drop-first-read", "--log",
                   InDir(dir, "sim.log")});
    ASSERT_FALSE(sim.Path().isEmpty());
    const Outcome write =
        RunTool({"device", "write", "--port", sim.Path(), Sample("ModemData_28.mdrv"),
                 "--backup-dir", InDir(dir, "backups")});
    EXPECT_EQ(write.status, 1);
    // The error stream starts with the reason the backup was not made.
    EXPECT_EQ(write.err.find("Резервная копия прибора не сделана: Ошибка чтения GPRS параметров "
                             "из прибора"),
              0u)
        << write.err;
    EXPECT_NE(write.err.find("Запись не начата"), std::string::npos) << write.err;
    EXPECT_NE(write.err.find("--no-backup"), std::string::npos) << write.err;
    EXPECT_EQ(write.out.find(BackupLine), std::string::npos) << write.out;
    // No backup is listed in the folder.
    EXPECT_TRUE(ListBackups(dir / "backups").empty());
    // The device keeps its state file from the end of a write on.
    EXPECT_FALSE(std::filesystem::exists(dir / "state.dmdrv"));
    const std::string log = ReadFileBytes(dir / "sim.log");
    // Requests did reach the device, but none of them was a write.
    EXPECT_NE(log.find(" < "), std::string::npos) << log;
    EXPECT_FALSE(LogHasWriteRequest(log)) << log;
    // The check of the log itself: a write that goes through shows its requests there.
    EXPECT_EQ(RunTool({"device", "write", "--port", sim.Path(), Sample("ModemData_28.mdrv"),
                       "--backup-dir", InDir(dir, "backups")})
                  .status,
              0);
    // A write that goes through does show its requests in that log.
    EXPECT_TRUE(LogHasWriteRequest(ReadFileBytes(dir / "sim.log")));
    EXPECT_TRUE(std::filesystem::exists(dir / "state.dmdrv"));
}

TEST(DeviceCliBackup, SeveralPortsEachGetTheirOwn) {
    test::TempDir dir("devbackup-ports");
    const Simulator first({});
    const Simulator second({"--version", "1.030"});
    const Outcome write =
        RunTool({"device", "write", Sample("ModemData_28.mdrv"), "--quiet", "--backup-dir",
                 InDir(dir, "backups"), "--port", first.Path(), "--port", second.Path()});
    ASSERT_EQ(write.status, 0) << write.err;
    // One backup per port.
    const std::vector<BackupInfo> listed = ListBackups(dir / "backups");
    ASSERT_EQ(listed.size(), 2u);
    for (const auto& [sim, firmware] : {std::pair{&first, "1.028"}, std::pair{&second, "1.030"}}) {
        const std::string port = sim->Path().toStdString();
        const std::string section = "[" + port + "]\n" + BackupLine;
        // With several ports the output has a section per port, "[port]" and then its backup line.
        // That line's path must be one of the listed backups.
        const std::size_t at = write.out.find(section);
        ASSERT_NE(at, std::string::npos) << write.out;
        const std::size_t from = at + section.size();
        const std::filesystem::path file =
            write.out.substr(from, write.out.find('\n', from) - from);
        const auto info = std::find_if(listed.begin(), listed.end(),
                                       [&](const BackupInfo& b) { return b.file == file; });
        ASSERT_NE(info, listed.end()) << write.out;
        // The backup records the port's file name and the firmware of its device.
        EXPECT_EQ(info->port, PortFileName(port));
        EXPECT_EQ(info->firmware, firmware);
        ExpectPrivate(file);
    }
}

TEST(DeviceCliBackup, UsageProblems) {
    test::TempDir dir("devbackup-usage");
    const QString mdrv = Sample("ModemData_28.mdrv");
    const struct {
        QStringList args;
        const char* message;
    } cases[] = {
        {{"device", "write", "--port", "x", mdrv, "--no-backup", "--backup-dir", "b"},
         "--no-backup and --backup-dir exclude each other"},
        {{"device", "read", "--port", "x", "out.dmdrv", "--no-backup"},
         "--no-backup and --backup-dir apply to device write and restore only"},
        {{"device", "restore", "--port", "x", mdrv}, "device restore takes a device-data file"},
        {{"device", "restore", "--port", "x", mdrv, "--modem", "2"},
         "--modem does not apply to device restore"},
    };
    for (const auto& c : cases) {
        // Each case runs in the temporary folder, so a relative name such as "out.dmdrv" would
        // land there. The port "x" is never opened, as the usage check ends the run first.
        const Outcome outcome = RunTool(c.args, InDir(dir, ""));
        EXPECT_EQ(outcome.status, 2) << c.message;
        // The message starts the error stream, after the program's name.
        EXPECT_EQ(outcome.err.find(std::string("mdrv: ") + c.message), 0u) << outcome.err;
    }
}

// The commissioning record of `device write --report`: written after a checked write, one per
// port with %p, none after a write that failed, and never with the password.
TEST(DeviceCliReport, ACheckedWriteLeavesItsRecord) {
    test::TempDir dir("devreport");
    WriteFileAtomically(dir / "s.gpdat", "[Scheduler]\nAPN=apn.example\nPwd=hunter2\n");
    const QStringList modemTwo = {Sample("ModemData_28.mdrv"),
                                  "--modem",
                                  "2",
                                  "--gprs",
                                  InDir(dir, "s.gpdat"),
                                  "--backup-dir",
                                  InDir(dir, "backups")};
    const Simulator first({});
    const Simulator second({});
    // The HTML record holds the modem, the check's result, the APN and the name of the backup
    // file, but not the password.
    const Outcome html = RunTool(QStringList{"device", "write", "--port", first.Path(), "--report",
                                             InDir(dir, "record.html")} +
                                 modemTwo);
    ASSERT_EQ(html.status, 0) << html.err;
    const std::string text = ReadFileBytes(dir / "record.html");
    EXPECT_NE(text.find("Wavecom Fastrack"), std::string::npos) << text;
    EXPECT_NE(text.find("Проверка: записано без расхождений"), std::string::npos) << text;
    EXPECT_NE(text.find("apn.example"), std::string::npos) << text;
    EXPECT_NE(text.find(BackupsNamed(html.out).at(0).filename().string()), std::string::npos);
    EXPECT_EQ(text.find("hunter2"), std::string::npos);

    // With "%p" each port gets its own record. The ".pdf" name makes it a PDF, starting with
    // "%PDF-".
    const Outcome pdfs =
        RunTool(QStringList{"device", "write", "--port", first.Path(), "--port", second.Path(),
                            "--quiet", "--report", InDir(dir, "record-%p.pdf")} +
                modemTwo);
    ASSERT_EQ(pdfs.status, 0) << pdfs.err;
    for (const Simulator* sim : {&first, &second}) {
        const std::string name = "record-" + PortFileName(sim->Path().toStdString()) + ".pdf";
        EXPECT_EQ(ReadFileBytes(dir / name).substr(0, 5), "%PDF-") << name;
    }

    // The backup read fails, so nothing is written to the device and no record is left.
    Simulator failing({"--fault", "drop-first-read"});
    const Outcome failed = RunTool(QStringList{"device", "write", "--port", failing.Path(),
                                               "--report", InDir(dir, "failed.html")} +
                                   modemTwo);
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("No report written"), std::string::npos) << failed.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "failed.html"));

    // A report name other than .html, .htm or .pdf is a usage error with 2.
    const Outcome wrongForm = RunTool(QStringList{"device", "write", "--port", first.Path(),
                                                  "--report", InDir(dir, "record.txt")} +
                                      modemTwo);
    EXPECT_EQ(wrongForm.status, 2);
    EXPECT_EQ(wrongForm.err.find("mdrv: --report takes a file named .html, .htm or .pdf"), 0u)
        << wrongForm.err;
}
