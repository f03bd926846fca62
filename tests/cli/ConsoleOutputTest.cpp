// What `mdrv` writes when its output goes to a file or a pipe, and on Windows to a console:
// the Russian text whole, with the system's own line ends.
#include "cli/Terminal.h"
#include "common/TempDir.h"
#include "model/FileIO.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace mdrv::test {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr const char* LineEnd = "\r\n";
#else
constexpr const char* LineEnd = "\n";
#endif

// Every line of `text` ends with the system's line end, the last one included.
void ExpectSystemLineEnds(const std::string& text, const std::string& what) {
    ASSERT_FALSE(text.empty()) << what;
    EXPECT_TRUE(text.ends_with(LineEnd)) << what << ": " << text;
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
        const bool afterCr = at > 0 && text[at - 1] == '\r';
        ASSERT_EQ(afterCr, std::string(LineEnd) == "\r\n") << what << ", byte " << at;
    }
#ifndef _WIN32
    EXPECT_EQ(text.find('\r'), std::string::npos) << what;
#endif
}

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// mdrv with both streams redirected to pipes, as a script or another program runs it.
ProgramRun Redirected(const QStringList& args) {
    QProcess process;
    process.start(QString(MDRV_EXE), args);
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitCode(), process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

QString Text(const fs::path& path) {
    return QString::fromStdString(PathText(path));
}

TEST(ConsoleOutput, RedirectedOutputIsUtf8WithTheSystemsLineEnds) {
    TempDir dir("console");
    // Built from UTF-8 as such: on Windows the program must take its words as UTF-16.
    const fs::path driver = dir.path() / fs::path(u8"Драйвер.mdrv");
    WriteFileAtomically(driver, ReadFileBytes(fs::path(MDRV_FIXTURES "/ModemData_28.mdrv")));
    const fs::path missing = dir.path() / fs::path(u8"Нет такого.mdrv");

    struct Case {
        const char* name;
        QStringList args;
        int status;
        bool onError; // the text checked is the error stream's
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"show",
         {"show", Text(driver)},
         0,
         false,
         {"    [Инициализация / Init] 4 string(s)" + std::string(LineEnd) +
          "        1. \"ATZ\"  wait 3 s" + LineEnd}},
        {"version", {"--version"}, 0, false, {"mdrv "}},
        {"error", {"show", Text(missing)}, 1, true, {"Ошибка чтения файла", "Нет такого.mdrv\""}},
    };
    for (const Case& c : cases) {
        const ProgramRun run = Redirected(c.args);
        ASSERT_EQ(run.status, c.status) << c.name << ": " << run.err;
        const std::string& text = c.onError ? run.err : run.out;
        for (const std::string& part : c.expected) {
            EXPECT_NE(text.find(part), std::string::npos) << c.name << ": " << text;
        }
        ExpectSystemLineEnds(text, c.name);
    }
}

#ifdef _WIN32
// The text a stream over `handle` sends, written in the given pieces with a flush after each.
void WriteInPieces(void* handle, const std::vector<std::string>& pieces) {
    cli::WindowsTextOutput buffer(handle);
    std::ostream stream(&buffer);
    for (const std::string& piece : pieces) {
        stream << piece << std::flush;
    }
}

TEST(WindowsTextOutput, AFileGetsUtf8WithEveryLineEndedByCrLf) {
    TempDir dir("console");
    const std::string longText(5000, 'x');
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"plain lines", {"один\nдва\n"}, "один\r\nдва\r\n"},
        {"a line end already there", {"a\r\nb\n"}, "a\r\nb\r\n"},
        {"a return that redraws", {"10%\r20%\r\n"}, "10%\r20%\r\n"},
        {"CR and LF in two pieces", {"a\r", "\nb"}, "a\r\nb"},
        {"LF first in a piece", {"a", "\n\n"}, "a\r\n\r\n"},
        {"more than the buffer holds",
         {longText + "\n" + longText + "\n"},
         longText + "\r\n" + longText + "\r\n"},
    };
    for (const Case& c : cases) {
        const fs::path file = dir / "out.txt";
        const HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE) << c.name;
        WriteInPieces(handle, c.pieces);
        CloseHandle(handle);
        EXPECT_EQ(ReadFileBytes(file), c.expected) << c.name;
    }
}

// The letters on the console's screen from `start` on, as the user sees them.
std::wstring ScreenText(HANDLE console, COORD start, std::size_t length) {
    std::wstring text(length, L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(console, text.data(), static_cast<DWORD>(length), start, &read);
    text.resize(read);
    return text;
}

TEST(WindowsTextOutput, AConsoleShowsEveryLetterWhateverItsCodePage) {
    // The console of the test, or one of its own when the test runs without one.
    const auto openConsole = [] {
        return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    };
    HANDLE console = openConsole();
    if (console == INVALID_HANDLE_VALUE && AllocConsole() != 0) {
        console = openConsole();
    }
    DWORD mode = 0;
    if (console == INVALID_HANDLE_VALUE || GetConsoleMode(console, &mode) == 0) {
        // Wine gives a console only to a program started from a terminal; CTest runs the
        // tests on pipes, and the console Wine then allocates takes no calls at all.
        GTEST_SKIP() << "no console here (Wine without a terminal): run from cmd.exe or a "
                        "terminal to check the console's screen";
    }
    // A code page without Cyrillic: the text must not pass through it.
    const UINT codePage = GetConsoleOutputCP();
    SetConsoleOutputCP(437);
    const std::string word = "Привет"; // "П" is 0xD0 0x9F: the first flush cuts it
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
    };
    const std::vector<Case> cases = {
        {"whole", {word}},
        {"a letter cut by a flush", {word.substr(0, 1), word.substr(1)}},
        {"cut in the middle", {word.substr(0, 5), word.substr(5)}},
    };
    for (const Case& c : cases) {
        {
            cli::WindowsTextOutput probe(console);
            ASSERT_TRUE(probe.IsConsole());
        }
        CONSOLE_SCREEN_BUFFER_INFO info;
        ASSERT_NE(GetConsoleScreenBufferInfo(console, &info), 0);
        WriteInPieces(console, c.pieces);
        EXPECT_EQ(ScreenText(console, info.dwCursorPosition, 6), L"Привет") << c.name;
        WriteInPieces(console, {"\n"});
    }
    SetConsoleOutputCP(codePage);
    CloseHandle(console);
}
#endif

} // namespace
} // namespace mdrv::test
