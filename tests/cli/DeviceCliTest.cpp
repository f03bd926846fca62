// `mdrv device` against `mdrv simulate` on a pseudo-terminal, as a user runs them.
#include "common/SimulatorProcess.h"
#include "common/TempDir.h"
#include "model/FileIO.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

#include <memory>

using namespace mdrv;

namespace {

struct Outcome {
    int status;
    std::string out;
    std::string err;
    qint64 ms;
};

Outcome RunTool(const QStringList& args) {
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(MDRV_EXE, args);
    process.waitForFinished(30000);
    return {process.exitCode(), process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString(), timer.elapsed()};
}

using Simulator = test::SimulatorProcess;

QString Sample(const char* name) {
    return QString(MDRV_FIXTURES) + "/" + name;
}

} // namespace

TEST(DeviceCli, WriteThenReadGivesTheModemBack) {
    test::TempDir dir("devcli");
    const QString state = QString::fromStdString(PathText(dir / "state.dmdrv"));
    Simulator sim({"--state", state});
    ASSERT_FALSE(sim.Path().isEmpty());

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

TEST(DeviceCli, RobustLinesStillWork) {
    for (const char* fault : {"bad-crc-first", "garbage-prefix", "split-bytes"}) {
        Simulator sim({"--fault", fault});
        const Outcome write = RunTool(
            {"device", "write", "--port", sim.Path(), Sample("ModemData_28.mdrv"), "--quiet"});
        EXPECT_EQ(write.status, 0) << fault << ": " << write.err;
    }
}

TEST(DeviceCli, PortAndUsageProblems) {
    const Outcome missing = RunTool({"device", "info", "--port", "/dev/no-such-port-mdrv"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("port missing"), std::string::npos) << missing.err;
    EXPECT_EQ(RunTool({"device", "info"}).status, 2);
    EXPECT_EQ(RunTool({"device", "erase", "--port", "x"}).status, 2);
}

TEST(DeviceCli, TheLogFileHasEveryStepAndExchangeWithoutThePassword) {
    test::TempDir dir("devlog");
    const std::filesystem::path gprs = dir / "link.gpdat";
    WriteFileAtomically(gprs, "[Scheduler]\r\nAPN=internet\r\nPwd=Zq9xW\r\n");
    const QString log = QString::fromStdString(PathText(dir / "write.log"));
    Simulator sim({});
    const Outcome write =
        RunTool({"device", "write", "--port", sim.Path(), Sample("ModemData_28.mdrv"), "--gprs",
                 QString::fromStdString(PathText(gprs)), "--log", log, "--quiet"});
    ASSERT_EQ(write.status, 0) << write.err;
    const std::string text = ReadFileBytes(dir / "write.log");
    for (const char* expected :
         {"идентификация прибора\n", "запись строк с 0: >> ", "завершение записи: >> 3 байта",
          "запись GPRS параметров: >> ", "02 ** ** ** ** ** 00", "Запись в прибор завершена\n"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    EXPECT_EQ(text.find("Zq9xW"), std::string::npos);
    EXPECT_EQ(text.find("5A 71 39 78 57"), std::string::npos); // the password in hex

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
    EXPECT_NE(failed.rfind("Прибор не подключен\n"), std::string::npos) << failed;

    const Outcome badLog =
        RunTool({"device", "info", "--port", sim.Path(), "--log",
                 QString::fromStdString(PathText(dir / "no-such-folder" / "x.log"))});
    EXPECT_EQ(badLog.status, 1);
    EXPECT_NE(badLog.err.find("Cannot write the log file"), std::string::npos) << badLog.err;
}
