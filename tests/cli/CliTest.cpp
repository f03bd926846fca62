/*
 * Runs the mdrv command-line program with argument lists and checks its exit status, standard
 * output, standard error and the files it leaves in a temporary folder of each test. The tests
 * expect status 0 for success, 1 for failed reads, writes and checks, and 2 for wrong usage, with
 * the usage text on standard error. Most runs go through Mdrv; file-name tests start the built
 * executable itself, through QProcess or with raw byte arguments, so names pass through the system
 * as in real use. A man page parser collects the options each command's parts name, and one test
 * compares them with the option lists in cli::Commands.
 */
#include "cli/Commands.h"
#include "cli/ShowText.h"
#include "common/MdrvInProcess.h"
#include "common/TempDir.h"
#ifndef _WIN32 // for the test of names that are not UTF-8, which only POSIX has
#include "common/RawArgumentsProcess.h"
#endif
#include "model/DrvFile.h"
#include "model/FileIO.h"

#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

using namespace mdrv;
namespace fs = std::filesystem;

namespace {

using test::Mdrv;
using test::RunResult;

// Each test gets a fresh temporary folder; At gives a path inside it as text, and Sample the
// fixture database.
class CliTest : public ::testing::Test {
protected:
    std::string At(const std::string& name) const { return PathText(dir_ / name); }
    static std::string Sample() { return std::string(MDRV_FIXTURES) + "/ModemData_28.mdrv"; }

    test::TempDir temp_{"cli"};
    // A reference to the folder's path; declared after temp_, and members are built in declaration
    // order, so temp_ exists before the reference is bound.
    const fs::path& dir_ = temp_.path();
};

} // namespace

TEST_F(CliTest, WrongUsageExitsWithTwoAndTheUsage) {
    // Wrong usage: no command, an unknown one, too few or too many arguments, an unknown option,
    // --modem without a value, with 16, or with a .mdrv output, and a .gpdat output from a driver
    // file. A well-formed --modem 9 (below) fails with 1 instead.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"show"},
        {"show", "a", "b"},
        {"convert", Sample()},
        {"convert", Sample(), At("x.mdrv"), "--bogus"},
        {"convert", Sample(), At("x.dmdrv"), "--modem", "16"},
        {"convert", Sample(), At("x.dmdrv"), "--modem"},
        {"convert", Sample(), At("x.mdrv"), "--modem", "2"},
        {"convert", Sample(), At("x.gpdat")},
    };
    for (const auto& args : cases) {
        const RunResult run = Mdrv(args);
        EXPECT_EQ(run.status, 2) << ::testing::PrintToString(args);
        EXPECT_NE(run.err.find("usage: mdrv"), std::string::npos);
    }
    // The refused conversion must not have created its output.
    EXPECT_FALSE(fs::exists(dir_ / "x.gpdat"));
}

TEST_F(CliTest, ConvertRewritesADriverFileExactly) {
    const RunResult run = Mdrv({"convert", Sample(), At("copy.mdrv")});
    ASSERT_EQ(run.status, 0) << run.err;
    // Reading and writing the sample again gives the same bytes.
    EXPECT_EQ(ReadFileBytes(dir_ / "copy.mdrv"), ReadFileBytes(Sample()));
}

TEST_F(CliTest, ConvertNormalisesAHandWrittenFile) {
    // A comment line, lower-case names, Item2 with no Item1, a trailing blank, a hex value and a
    // quoted string with blanks.
    WriteFileAtomically(dir_ / "hand.mdrv", "; comment\n[modemlist]\nitem2 = M \n[m]\n"
                                            "initdelay=0x0A\n[M.Init]\nString1=\" AT \",3\n");
    ASSERT_EQ(Mdrv({"convert", At("hand.mdrv"), At("out.mdrv")}).status, 0);
    const std::string text = ReadFileBytes(dir_ / "out.mdrv");
    // The first 27 characters: the canonical header with CR LF, an empty Item1 for the free first
    // slot, then Item2.
    EXPECT_EQ(text.substr(0, 27), "[ModemList]\r\nItem1=\r\nItem2=");
    // Section [m] is written as [M]; 0x0A is written as 10, and DataTimeout 60 and AnsTimeout 20
    // are added where the file had none.
    EXPECT_NE(text.find("[M]\r\nInitDelay=10\r\nDataTimeout=60\r\nAnsTimeout=20\r\n"),
              std::string::npos);
    // The string's blanks are trimmed, its wait is written after a comma and blank, and a blank
    // line ends the section.
    EXPECT_NE(text.find("[M.Init]\r\nString1=\"AT\", 3\r\n\r\n"), std::string::npos);
}

TEST_F(CliTest, ConvertToDeviceDataAppliesTheSettingsToTheChosenModem) {
    WriteFileAtomically(dir_ / "s.gpdat", "[Scheduler]\nAPN=apn.example\n[Link]\nGPRSPeriod=2\n");
    const RunResult run =
        Mdrv({"convert", Sample(), At("d.dmdrv"), "--modem", "2", "--gprs", At("s.gpdat")});
    ASSERT_EQ(run.status, 0) << run.err;
    const RunResult shown = Mdrv({"show", At("d.dmdrv")});
    ASSERT_EQ(shown.status, 0);
    // Position 0: the output starts with slot 1, which now holds the chosen modem; slot 2 is free.
    EXPECT_EQ(shown.out.find("Slot  1: \"Wavecom Fastrack\""), 0u) << shown.out;
    EXPECT_NE(shown.out.find("\"apn.example\""), std::string::npos);
    EXPECT_NE(shown.out.find("period 2"), std::string::npos);
    EXPECT_NE(shown.out.find("Slot  2: (free)"), std::string::npos);

    // Device data converted to a settings file gives back the APN, written with CR LF.
    ASSERT_EQ(Mdrv({"convert", At("d.dmdrv"), At("back.gpdat")}).status, 0);
    EXPECT_NE(ReadFileBytes(dir_ / "back.gpdat").find("APN=apn.example\r\n"), std::string::npos);
    // The arguments are well formed, so slot 9 fails at run time with status 1, not 2.
    EXPECT_EQ(Mdrv({"convert", Sample(), At("e.dmdrv"), "--modem", "9"}).status, 1);
}

TEST_F(CliTest, ShowMasksThePassword) {
    WriteFileAtomically(dir_ / "s.gpdat", "[Scheduler]\nPwd=hunter2\n");
    // The password must not be printed; asterisks are shown in its place.
    const RunResult run = Mdrv({"show", At("s.gpdat")});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out.find("hunter2"), std::string::npos);
    EXPECT_NE(run.out.find("*******"), std::string::npos);
}

// Names and texts come from files and devices: their control characters are shown escaped,
// so that no escape sequence reaches the terminal.
TEST(ShowText, ControlCharactersAreShownEscaped) {
    // CR and LF; an escape sequence with ESC and BEL; TAB and DEL; and a name of non-ASCII bytes,
    // converted for display, whose backslash is not doubled.
    const std::pair<std::string, std::string> cases[] = {
        {"A\r\nB", "\"A\\r\\nB\""},
        {"\x1b]0;title\x07", "\"\\x1b]0;title\\x07\""},
        {"A\tB\x7f", "\"A\\tB\\x7f\""},
        {"\xCC\xEE\xE4\xE5\xEC \\Q3", "\"Модем \\Q3\""},
    };
    for (const auto& [raw, shown] : cases) {
        MDMList list;
        list.Modems[0].Name = raw;
        // The same text as an Init string with wait 3, so both the name line and the string line
        // are checked.
        list.Modems[0].Sects = {MDMSect{0, 0, {{3, raw}}, skInit}};
        const std::string out = cli::ShowDatabase(list);
        EXPECT_NE(out.find("Slot  1: " + shown + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find("  1. " + shown + "  wait 3 s"), std::string::npos) << out;
        // No raw CR, ESC, BEL, DEL or TAB anywhere in the output.
        EXPECT_EQ(out.find_first_of("\r\x1b\x07\x7f\t"), std::string::npos) << out;
    }
}

TEST_F(CliTest, ShowEscapesWhatAFileHoldsAndStillMasksThePassword) {
    // Every text field holds ESC sequences, the password too; LF line ends.
    WriteFileAtomically(dir_ / "e.dmdrv",
                        "[ModemList]\nItem1=Red\x1b[31m\n[Red\x1b[31m.Init]\n"
                        "String1=\"AT\x1b[2J\", 2\n[Scheduler]\nAPN=apn\x1b[0m\nPwd=se\x1b"
                        "cret\n");
    const RunResult run = Mdrv({"show", At("e.dmdrv")});
    ASSERT_EQ(run.status, 0) << run.err;
    // No ESC byte reaches the output, yet the password is still masked.
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Slot  1: \"Red\\x1b[31m\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"AT\\x1b[2J\"  wait 2 s"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("APN \"apn\\x1b[0m\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("password *******\n"), std::string::npos) << run.out;
}

TEST_F(CliTest, FailuresExitWithOneAndTheSystemsText) {
    const RunResult missing = Mdrv({"show", At("missing.mdrv")});
    EXPECT_EQ(missing.status, 1);
    // The whole error text is compared: the path in quotes, then the system's text for a missing
    // file.
    EXPECT_EQ(missing.err,
              "Ошибка чтения файла \"" + At("missing.mdrv") + "\": файл или папка не найдены\n");
    // The folder no/dir does not exist, so the write fails.
    const RunResult unwritable = Mdrv({"convert", Sample(), At("no/dir/x.mdrv")});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("Ошибка записи файла"), std::string::npos);
}

TEST_F(CliTest, CheckReportsWhatTheDeviceCannotTake) {
    // String 1 of Long has 236 characters and string 2 has 235; Dup names two slots.
    std::string text = "[ModemList]\nItem1=Ok\nItem2=Long\nItem3=Dup\nItem4=Dup\n[Ok.Init]\n"
                       "String1=\"AT\"\n[Long.Init]\nString1=\"" +
                       std::string(236, 'A') + "\"\nString2=\"" + std::string(235, 'B') + "\"\n";
    WriteFileAtomically(dir_ / "c.mdrv", text);
    const RunResult run = Mdrv({"check", At("c.mdrv")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Совпадение имен модемов не допускается."), std::string::npos);
    // 236 is reported and 235 is not, matching the limit of 235 shown further down.
    EXPECT_NE(run.out.find("Slot 2 \"Long\": section Init, string 1 is 236 characters long"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("string 2"), std::string::npos);
    // Slot 1 is fine and is not named at all.
    EXPECT_EQ(run.out.find("Slot 1"), std::string::npos);

    const RunResult clean = Mdrv({"check", Sample()});
    EXPECT_EQ(clean.status, 0) << clean.out;
}

TEST_F(CliTest, CheckReportsNamesAndGprsTextsTheRequestsCannotCarry) {
    // 223 characters fit a name and 230 do not, so the output is exactly the one line for slot 2.
    const std::string a(223, 'A');
    const std::string b(230, 'B');
    WriteFileAtomically(dir_ / "names.mdrv", "[ModemList]\nItem1=" + a + "\nItem2=" + b + "\n[" +
                                                 a + "]\n[" + b + "]\n");
    const RunResult names = Mdrv({"check", At("names.mdrv")});
    EXPECT_EQ(names.status, 1);
    EXPECT_EQ(names.out, "Slot 2 \"" + std::string(230, 'B') +
                             "\": the name is 230 characters long (the device takes 223)\n");

    struct Case {
        const char* key;
        std::size_t limit;
        const char* word;
    };
    const Case cases[] = {
        {"APN", 100, "APN"},  {"UID", 32, "user"}, {"Pwd", 32, "password"},
        {"IP", 61, "server"}, {"Port", 8, "port"},
    };
    for (const Case& c : cases) {
        // Each key at its limit and one over: the limit passes, one more is reported with the
        // key's word.
        for (const std::size_t length : {c.limit, c.limit + 1}) {
            // The value follows a blank after "=", and a value of exactly the limit still passes,
            // so that blank is not counted.
            WriteFileAtomically(dir_ / "g.gpdat", "[Scheduler]\n" + std::string(c.key) + "= " +
                                                      std::string(length, 'x') + "\n");
            // check with only --gprs checks the settings file alone.
            const RunResult run = Mdrv({"check", "--gprs", At("g.gpdat")});
            const std::string where = std::string(c.key) + " " + std::to_string(length);
            if (length == c.limit) {
                EXPECT_EQ(run.status, 0) << where;
                EXPECT_EQ(run.out, "OK: the GPRS settings fit the device\n") << where;
            } else {
                EXPECT_EQ(run.status, 1) << where;
                EXPECT_EQ(run.out, "GPRS " + std::string(c.word) + ": " + std::to_string(length) +
                                       " characters (the device takes " + std::to_string(c.limit) +
                                       ")\n")
                    << where;
            }
        }
    }

    // With the settings, a driver is checked as the write would send it: a 200-character
    // string whose placeholder brings in a 60-character access point is too long.
    WriteFileAtomically(dir_ / "apn.gpdat", "[Scheduler]\nAPN=" + std::string(60, 'n') + "\n");
    // "<apn>" is 5 characters plus 195, 200 in all, which fits 235; with a 60-character APN in its
    // place it becomes 60 + 195 = 255, which does not.
    WriteFileAtomically(dir_ / "p.mdrv", "[ModemList]\nItem1=P\n[P.Init]\nString1=\"<apn>" +
                                             std::string(195, 'x') + "\", 3\n");
    EXPECT_EQ(Mdrv({"check", At("p.mdrv")}).status, 0);
    const RunResult filled = Mdrv({"check", At("p.mdrv"), "--gprs", At("apn.gpdat")});
    EXPECT_EQ(filled.status, 1);
    EXPECT_EQ(filled.out, "Slot 1 \"P\": section Init, string 1 is 255 characters long (the device "
                          "takes 235)\n");

    // check with no file, or with two files, is wrong usage.
    EXPECT_EQ(Mdrv({"check"}).status, 2);
    EXPECT_EQ(Mdrv({"check", At("p.mdrv"), At("p.mdrv")}).status, 2);
}

TEST_F(CliTest, TheProgramTakesUnicodeFileNames) {
    // The name is built from UTF-8 as such: a narrow string would be the ANSI code page on
    // Windows, which has no Cyrillic letters on an English system.
    const fs::path name = dir_ / fs::path(u8"база данных.mdrv");
    // The built executable is started as a separate process, so the name reaches it as the system
    // passes arguments.
    QProcess process;
    process.start(QString(MDRV_EXE), {"convert", QString::fromStdString(Sample()),
                                      QString::fromStdString(PathText(name))});
    // Waits at most 20 seconds for the program to end.
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_TRUE(fs::exists(name));
    EXPECT_EQ(ReadFileBytes(name), ReadFileBytes(Sample()));
}

#ifndef _WIN32 // Windows names files in UTF-16: there is no name that is not Unicode
TEST_F(CliTest, FileNamesThatAreNotUtf8AreTakenByteForByte) {
    // "База.mdrv" in Windows-1251, as an old archive unpacked on Linux names it.
    const std::string name = "\xc1\xe0\xe7\xe0.mdrv";
    const std::string path = PathText(dir_) + "/" + name;
    // The name's bytes are passed unchanged; the output must exist under exactly those bytes, hold
    // the sample's bytes, and be readable back from that name.
    ASSERT_EQ(test::RunWithRawArguments(MDRV_EXE, {"convert", Sample(), path}), 0);
    ASSERT_TRUE(fs::exists(fs::path(path)));
    EXPECT_EQ(ReadFileBytes(fs::path(path)), ReadFileBytes(Sample()));
    EXPECT_EQ(test::RunWithRawArguments(MDRV_EXE, {"convert", path, At("back.mdrv")}), 0);
    EXPECT_EQ(ReadFileBytes(dir_ / "back.mdrv"), ReadFileBytes(Sample()));
}
#endif

// Each way of asking for help, with a text of the command asked about that another
// command's help lacks, and one of another command.
TEST_F(CliTest, HelpOfACommandIsItsOwnUsage) {
    struct Case {
        std::vector<std::string> args;
        const char* shown;
        const char* notShown;
    };
    // Each case: the arguments, a text its help shows, and a text of another command it must not
    // show; nullptr where the help is the whole usage.
    const std::vector<Case> cases = {
        {{"device", "--help"}, "device write --port P IN", "convert IN OUT"},
        {{"device", "info", "--help"}, "device restore --port P BACKUP", "simulate [--port P]"},
        {{"help", "device"}, "device diff --port P IN", "convert IN OUT"},
        {{"convert", "--help"}, "convert IN OUT", "device info"},
        {{"simulate", "--help"}, "--hangup PHASE", "pack [--level N]"},
        {{"--help", "pack"}, "pack [--level N] IN OUT", "unpack IN OUT"},
        {{"--help"}, "device write --port P IN", nullptr},
        {{"-h"}, "convert IN OUT", nullptr},
    };
    for (const Case& c : cases) {
        const std::string name = ::testing::PrintToString(c.args);
        const RunResult run = Mdrv(c.args);
        EXPECT_EQ(run.status, 0) << name << ": " << run.err;
        // rfind at position 0 checks that the output starts with the usage.
        EXPECT_EQ(run.out.rfind("usage: mdrv", 0), 0u) << name;
        EXPECT_NE(run.out.find(c.shown), std::string::npos) << name;
        if (c.notShown != nullptr) {
            EXPECT_EQ(run.out.find(c.notShown), std::string::npos) << name;
        }
        // Help is printed to standard output only.
        EXPECT_EQ(run.err, "") << name;
    }
    // The whole usage lists every command, from the first to the last.
    const std::string all = Mdrv({"help"}).out;
    for (const char* text : {"show FILE", "convert IN OUT", "device info", "simulate [--port P]"}) {
        EXPECT_NE(all.find(text), std::string::npos) << text;
    }
}

// An unknown command after help is wrong usage: status 2, the error on standard error, nothing on
// standard output.
TEST_F(CliTest, HelpOfAnUnknownCommandIsWrongUsage) {
    const RunResult run = Mdrv({"help", "frobnicate"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("unknown command frobnicate"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

namespace {

// The options the man page names in each command's parts: its synopsis lines, its entries
// under COMMANDS ("device read ..." belongs to device) and its subsection under OPTIONS
// ("Device commands" too).
std::map<std::string, std::set<std::string>> ManPageOptions(const std::string& page) {
    // Walks the page line by line: ".SH" sets the section and clears the command; lines of other
    // sections are skipped.
    std::map<std::string, std::set<std::string>> options;
    // Needs a lower-case word right after "mdrv ", so a SYNOPSIS line such as "mdrv --help" gives
    // an empty command and adds no options.
    static const std::regex synopsisLine(R"(^\\fBmdrv ([a-z]+))");
    static const std::regex commandEntry(R"(^\\fB([a-z]+))");
    static const std::regex subsection(R"(^\.SS "([A-Za-z]+))");
    // A bold run of "\-" escapes, lower-case letters and digits, closed by \fR.
    static const std::regex option(R"(\\fB((?:\\-|[a-z0-9])+)\\fR)");
    static const std::regex optionName("--[a-z][-a-z0-9]*");
    std::string section;
    std::string command;
    bool entryHeading = false;
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (line.rfind(".SH ", 0) == 0) {
            section = line.substr(4);
            command.clear();
            continue;
        }
        if (section == "SYNOPSIS" && line.rfind("\\fBmdrv ", 0) == 0) {
            // "mdrv --help" starts a line of no command.
            command = std::regex_search(line, match, synopsisLine) ? match[1].str() : "";
        } else if (section == "COMMANDS" && line == ".TP") {
            entryHeading = true;
            continue;
        } else if (section == "COMMANDS" && entryHeading) {
            command = std::regex_search(line, match, commandEntry) ? match[1].str() : "";
        } else if (section == "OPTIONS" && std::regex_search(line, match, subsection)) {
            command = match[1];
            std::transform(command.begin(), command.end(), command.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
        } else if (section != "SYNOPSIS" && section != "COMMANDS" && section != "OPTIONS") {
            continue;
        }
        // Only the one line after ".TP" is read as a heading.
        entryHeading = false;
        // With no current command, the line adds no option.
        for (auto it = std::sregex_iterator(line.begin(), line.end(), option);
             !command.empty() && it != std::sregex_iterator(); ++it) {
            // "\-" is the page's escaped hyphen: "\-\-log" becomes "--log".
            std::string word = std::regex_replace((*it)[1].str(), std::regex(R"(\\-)"), "-");
            // "\-\-\-" is the first line of a diff, not an option.
            if (std::regex_match(word, optionName)) {
                options[command].insert(word);
            }
        }
    }
    return options;
}

} // namespace

// The man page names each command's options, and no option the command does not take.
TEST_F(CliTest, TheManPageNamesTheOptionsEachCommandTakes) {
    const std::map<std::string, std::set<std::string>> documented =
        ManPageOptions(ReadFileBytes(fs::path(MDRV_SOURCE_ROOT) / "packaging" / "mdrv.1"));
    // A command's options, with a value or as flags, must equal those its parts of the page name;
    // a command the page never names must take none.
    for (const cli::Command& command : cli::Commands()) {
        std::set<std::string> taken(command.options.withValue);
        taken.insert(command.options.flags.begin(), command.options.flags.end());
        const auto found = documented.find(command.name);
        const std::set<std::string> inPage =
            found == documented.end() ? std::set<std::string>() : found->second;
        EXPECT_EQ(inPage, taken) << command.name;
    }
}

// A log that names a file the command reads or writes would destroy that file.
TEST_F(CliTest, ALogOverAFileOfTheCommandIsRefused) {
    // Each file the commands below read or write; state and out hold device data made from the
    // sample.
    const fs::path in = dir_ / "in.mdrv";
    const fs::path gprs = dir_ / "link.gpdat";
    const fs::path state = dir_ / "state.dmdrv";
    const fs::path out = dir_ / "out.dmdrv";
    WriteFileAtomically(in, ReadFileBytes(Sample()));
    WriteFileAtomically(gprs, "[Scheduler]\r\nAPN=internet\r\n");
    ASSERT_EQ(Mdrv({"convert", Sample(), PathText(state)}).status, 0);
    WriteFileAtomically(out, ReadFileBytes(state));
    // Another name of the same file: only the file's identity shows it.
    fs::create_hard_link(in, dir_ / "same-as-in.mdrv");
    const std::string port = At("no-such-port");
    // Each case names a file of the command as its log, by the same path, by a hard link, or
    // through "sub/../"; the port does not exist, so only the refusal can stop the command first.
    const std::vector<std::vector<std::string>> cases = {
        {"device", "write", "--port", port, PathText(in), "--log", PathText(in)},
        {"device", "write", "--port", port, PathText(in), "--log", At("same-as-in.mdrv")},
        {"device", "write", "--port", port, PathText(in), "--gprs", PathText(gprs), "--log",
         PathText(gprs)},
        {"device", "read", "--port", port, PathText(out), "--log", PathText(out)},
        {"device", "read", "--port", port, At("new.dmdrv"), "--log", At("sub/../new.dmdrv")},
        {"simulate", "--state", PathText(state), "--log", PathText(state)},
    };
    // The bytes of every file before the runs, compared after each run.
    const std::map<fs::path, std::string> before = {{in, ReadFileBytes(in)},
                                                    {gprs, ReadFileBytes(gprs)},
                                                    {state, ReadFileBytes(state)},
                                                    {out, ReadFileBytes(out)}};
    // Created so that "sub/../new.dmdrv" resolves to new.dmdrv.
    fs::create_directory(dir_ / "sub");
    for (const auto& args : cases) {
        const RunResult run = Mdrv(args);
        EXPECT_EQ(run.status, 2) << ::testing::PrintToString(args) << "\n" << run.err;
        EXPECT_NE(run.err.find("--log"), std::string::npos) << run.err;
        for (const auto& [path, bytes] : before) {
            // Compared with == so a difference prints the path and the arguments rather than both
            // files' bytes.
            EXPECT_TRUE(ReadFileBytes(path) == bytes)
                << PathText(path) << " changed by " << ::testing::PrintToString(args);
        }
    }
    // The refused read must not have created its output either.
    EXPECT_FALSE(fs::exists(dir_ / "new.dmdrv"));
}

TEST_F(CliTest, TheLogIsOpenedOnlyOnceTheInputsAreRead) {
    // A missing input ends the command before its log is created.
    const RunResult run = Mdrv({"device", "write", "--port", At("no-such-port"), At("none.mdrv"),
                                "--log", At("write.log")});
    // The missing input gives status 1, and no log file was made.
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(fs::exists(dir_ / "write.log"));
}

TEST_F(CliTest, CompressedKindsConvertBothWays) {
    ASSERT_EQ(Mdrv({"convert", Sample(), At("db.cmdrv")}).status, 0);
    // The compressed output starts with the four bytes "AACS".
    EXPECT_EQ(ReadFileBytes(dir_ / "db.cmdrv").substr(0, 4), "AACS");
    ASSERT_EQ(Mdrv({"convert", At("db.cmdrv"), At("back.mdrv")}).status, 0);
    EXPECT_EQ(ReadFileBytes(dir_ / "back.mdrv"), ReadFileBytes(Sample()));
    // show reads the compressed file directly.
    const RunResult shown = Mdrv({"show", At("db.cmdrv")});
    EXPECT_EQ(shown.out.find("Slot  1: \"Siemens MC35i\""), 0u);
    // A compressed database gives compressed device data for slot 3, which check accepts.
    ASSERT_EQ(Mdrv({"convert", At("db.cmdrv"), At("d.cdmdrv"), "--modem", "3"}).status, 0);
    EXPECT_EQ(Mdrv({"check", At("d.cdmdrv")}).status, 0);
}

TEST_F(CliTest, PackAndUnpackEveryWritableLevel) {
    // Each of these levels packs and unpacks back to the sample's bytes.
    for (const char* level : {"1", "2", "5", "7", "8", "9"}) {
        const std::string packed = At(std::string("p") + level);
        ASSERT_EQ(Mdrv({"pack", "--level", level, Sample(), packed}).status, 0) << level;
        ASSERT_EQ(Mdrv({"unpack", packed, At("u")}).status, 0) << level;
        EXPECT_EQ(ReadFileBytes(dir_ / "u"), ReadFileBytes(Sample())) << level;
    }
    // Levels 3, 4, 6, 10 and 0 are refused as wrong usage.
    for (const char* level : {"3", "4", "6", "10", "0"}) {
        EXPECT_EQ(Mdrv({"pack", "--level", level, Sample(), At("x")}).status, 2) << level;
    }
}

TEST_F(CliTest, ADamagedContainerLeavesNoOutputBehind) {
    ASSERT_EQ(Mdrv({"pack", Sample(), At("good.c")}).status, 0);
    std::string damaged = ReadFileBytes(dir_ / "good.c");
    // Flips bit 6 of the fifth byte from the end.
    damaged[damaged.size() - 5] = static_cast<char>(damaged[damaged.size() - 5] ^ 0x40);
    WriteFileAtomically(dir_ / "bad.cmdrv", damaged);
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"unpack", At("bad.cmdrv"), At("out")},
                                               {"convert", At("bad.cmdrv"), At("out.mdrv")}}) {
        const RunResult run = Mdrv(args);
        EXPECT_EQ(run.status, 1) << args[0];
        EXPECT_NE(run.err.find("TCmpStream"), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(dir_ / "out"));
    EXPECT_FALSE(fs::exists(dir_ / "out.mdrv"));
    // Only good.c and bad.cmdrv remain: neither command left a partial output.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

// A file the reader cannot take whole: check reports what it left, convert writes nothing
// rather than a copy without it, show tells on standard error.
TEST_F(CliTest, WhatAReadLeavesBehindIsReportedByEveryCommand) {
    std::string strings;
    // 101 Init strings in one section, one more than the reader takes.
    for (int i = 1; i <= 101; ++i) {
        strings += "String" + std::to_string(i) + "=\"AT\", 1\r\n";
    }
    struct Case {
        std::string text;
        std::string warning;
    };
    const std::vector<Case> cases = {
        {"[ModemList]\r\nItem1=M\r\n[M]\r\nInitDelay=10\r\n[M.Init]\r\n" + strings,
         "секция \"M.Init\": строки после 100-й не прочитаны"},
        {ReadFileBytes(Sample()).substr(0, 900),
         "файл обрывается посреди строки: его конец потерян\nслот 2: нет секций модема "
         "\"Wavecom Fastrack\""},
    };
    for (const Case& c : cases) {
        WriteFileAtomically(dir_ / "in.mdrv", c.text);
        // check prints this line, naming the file, before what the read left.
        const std::string told = "Файл \"" + At("in.mdrv") + "\" прочитан не полностью:\n";
        const RunResult check = Mdrv({"check", At("in.mdrv")});
        EXPECT_EQ(check.status, 1) << c.warning;
        EXPECT_NE(check.out.find(told), std::string::npos) << check.out;
        EXPECT_NE(check.out.find(c.warning), std::string::npos) << check.out;

        // convert refuses rather than write a file without what was lost: status 1, the warning on
        // standard error, no output.
        const RunResult convert = Mdrv({"convert", At("in.mdrv"), At("out.mdrv")});
        EXPECT_EQ(convert.status, 1) << c.warning;
        EXPECT_NE(convert.err.find(c.warning), std::string::npos) << convert.err;
        EXPECT_FALSE(fs::exists(dir_ / "out.mdrv"));

        // show still succeeds, with the warning on standard error.
        const RunResult show = Mdrv({"show", At("in.mdrv")});
        EXPECT_EQ(show.status, 0) << c.warning;
        EXPECT_NE(show.err.find(c.warning), std::string::npos) << show.err;
    }
    // Plain text with no database sections: check refuses it, with its error on standard error.
    WriteFileAtomically(dir_ / "notes.mdrv", "Modems to order:\r\nSiemens MC35i\r\n");
    const RunResult notes = Mdrv({"check", At("notes.mdrv")});
    EXPECT_EQ(notes.status, 1);
    EXPECT_NE(notes.err.find("это не база драйверов модемов"), std::string::npos) << notes.err;
}

// A control character (NUL, CR, ESC) in a name or a string would leave the device holding
// what no read takes back: check reports where it is, without printing the text.
TEST_F(CliTest, CheckReportsControlCharactersInNamesAndStrings) {
    struct Case {
        const char* name;   // JSON string bodies
        const char* string; // the one Init string
        const char* report;
    };
    const Case cases[] = {
        {"M\\u0000X", "ATZ",
         "Slot 1 \"M\\x00X\": the name holds a control character at position 2 (the device "
         "takes none)\n"},
        {"M", "AT\\rATH",
         "Slot 1 \"M\": section Init, string 1 holds a control character at position 3 (the "
         "device takes none)\n"},
        {"M", "AT\\u001bc",
         "Slot 1 \"M\": section Init, string 1 holds a control character at "
         "position 3 (the device takes none)\n"},
        {"M", "AT\\tZ", nullptr}, // TAB is a blank, and comes back
    };
    for (const Case& c : cases) {
        WriteFileAtomically(dir_ / "in.json",
                            std::string(R"({"format": "ormi28-modem-drivers", "version": 1,
            "modems": [{"slot": 1, "Name": ")") +
                                c.name + R"(", "InitDelay": 10, "DataTimeout": 60,
            "AnsTimeout": 20, "MdmType": 0, "ConnectTimeout": 60, "CmdDelay": 5,
            "GPRSInitDel": 5, "sections": [{"kind": "Init", "strings": [{"text": ")" +
                                c.string + R"(", "wait": 2}]}]}]})");
        const RunResult check = Mdrv({"check", At("in.json")});
        // Positions count from 1: in "M", NUL, "X" the NUL is at 2, and in "AT\r..." the CR is at
        // 3; the report escapes the name and leaves out the string's text.
        EXPECT_EQ(check.status, c.report == nullptr ? 0 : 1) << c.string << check.err;
        EXPECT_EQ(check.out, c.report == nullptr ? "OK: every modem fits the device\n" : c.report);
    }
}
