// mdrv-editor started as a user starts it, in a process of its own.
#ifndef _WIN32 // for the names that are not UTF-8, which only POSIX has
#include "common/RawArgumentsProcess.h"
#endif
#include "common/TempDir.h"
#include "model/FileIO.h"
#include "session/EditorSession.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace mdrv::test {
namespace {

namespace fs = std::filesystem;

struct EditorRun {
    bool finished;
    int status;
    std::string out;
    std::string err;
};

EditorRun Editor(const QStringList& args, const QString& platform = "offscreen",
                 const QString& settingsFolder = QString()) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", platform);
    if (!settingsFolder.isEmpty()) {
        environment.insert("MDRV_SETTINGS_FOLDER", settingsFolder);
    }
    process.setProcessEnvironment(environment);
    process.start(MDRV_EDITOR_EXE, args);
    const bool finished = process.waitForFinished(20000);
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    return {finished, process.exitCode(), process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

QString Text(const fs::path& path) {
    return QString::fromStdString(PathText(path));
}

TEST(EditorStart, VersionAndUsageArePrintedWithoutADisplay) {
    // A platform that cannot start, as on a server without a display.
    for (const char* option : {"--version", "--help"}) {
        const EditorRun run = Editor({option}, "no-such-platform");
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.status, 0) << option << ": " << run.err;
        EXPECT_EQ(run.out.rfind(option == std::string("--help") ? "usage: " : "mdrv-editor ", 0),
                  0u)
            << run.out;
    }
}

TEST(EditorStart, AScreenshotOfAFileThatCannotBeReadFailsWithTheReason) {
    TempDir dir("editor-start");
    const EditorRun run = Editor({Text(dir / "none.mdrv"), "--screenshot", Text(dir / "out.png")});
    ASSERT_TRUE(run.finished) << "the editor waited for an answer no one can give";
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("none.mdrv"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "out.png"));
}

TEST(EditorStart, UnicodeFileNamesAreTaken) {
    TempDir dir("editor-start");
    // Built from UTF-8 as such: on Windows the words must come as UTF-16, not in the code page.
    const fs::path base = dir.path() / fs::path(u8"Драйвер");
    WriteFileAtomically(fs::path(base).replace_extension(".mdrv"),
                        ReadFileBytes(fs::path(MDRV_FIXTURES "/ModemData_28.mdrv")));
    const fs::path png = fs::path(base).replace_extension(".png");
    const EditorRun run =
        Editor({Text(fs::path(base).replace_extension(".mdrv")), "--screenshot", Text(png)});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFileBytes(png).substr(1, 3), "PNG");
}

// What a run shows, rendered: the same picture is the same document on the same pages.
std::string Screenshot(const TempDir& dir, const QStringList& words, const QString& recent,
                       const QVariant& openLastFile, const std::string& png) {
    const QString folder = Text(dir / ("settings-" + png));
    {
        QSettings settings(folder + "/Korvex/ORMI28_Modem.ini", QSettings::IniFormat);
        settings.setValue("MdmDrvEdit/RecentFiles", recent);
        if (openLastFile.isValid()) {
            settings.setValue("MdmDrvEdit/OpenLastFile", openLastFile);
        }
    }
    const EditorRun run =
        Editor(QStringList(words) << "--screenshot" << Text(dir / png), "offscreen", folder);
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.status, 0) << run.err;
    return ReadFileBytes(dir / png);
}

TEST(EditorStart, TheLastFileOpensAtStartUnlessTheCommandLineNamesOneOrTheUserSaidNo) {
    TempDir dir("editor-start");
    const fs::path last = dir / "last.mdrv";
    WriteFileAtomically(last, ReadFileBytes(fs::path(MDRV_FIXTURES "/ModemData_28.mdrv")));
    const std::string opened = Screenshot(dir, {}, Text(last), {}, "fresh.png");
    const std::string named = Screenshot(dir, {Text(last)}, {}, false, "named.png");
    const std::string declined = Screenshot(dir, {}, Text(last), false, "declined.png");
    const std::string empty = Screenshot(dir, {}, {}, {}, "empty.png");
    ASSERT_EQ(opened.substr(1, 3), "PNG");
    EXPECT_TRUE(opened == named) << "fresh settings did not open the last file";
    EXPECT_TRUE(declined == empty) << "the last file opened though the user said no";
    EXPECT_FALSE(opened == empty);
    // A file on the command line opens instead of the last one.
    const fs::path other = dir / "other.mdrv";
    EditorSession maker;
    maker.RenameModem(0, "Other");
    ASSERT_TRUE(maker.SaveDatabase(other).ok);
    EXPECT_FALSE(Screenshot(dir, {Text(other)}, Text(last), {}, "other.png") == opened);
}

#ifndef _WIN32 // Windows names files in UTF-16: there is no name that is not Unicode
TEST(EditorStart, FileNamesThatAreNotUtf8AreTakenByteForByte) {
    TempDir dir("editor-start");
    // "База" in Windows-1251, as an old archive unpacked on Linux names its files.
    const std::string base = PathText(dir.path()) + "/\xc1\xe0\xe7\xe0";
    WriteFileAtomically(fs::path(base + ".mdrv"),
                        ReadFileBytes(fs::path(MDRV_FIXTURES "/ModemData_28.mdrv")));
    ASSERT_EQ(RunWithRawArguments(MDRV_EDITOR_EXE, {base + ".mdrv", "--screenshot", base + ".png"}),
              0);
    EXPECT_EQ(ReadFileBytes(fs::path(base + ".png")).substr(1, 3), "PNG");
}
#endif

} // namespace
} // namespace mdrv::test
