/*
 * Tests for the driver-database and GPRS files that save through the real filesystem. Each fixture
 * test gets a fresh folder, builds an MDMList or Mdm28_GPRSPrm, saves it with SaveDrvFile or
 * SaveGprsFile, and then loads it back or compares the bytes on disk. A refused call is checked
 * two ways: its exact text in the messages string, and that both the file on disk and the list in
 * memory are left as they were. The file extension alone picks the kind and whether the container
 * is used. The tests that save and load without clearing messages show that a successful call adds
 * nothing to it.
 */
#include "model/DrvFile.h"
#include "common/TempDir.h"
#include "model/FileIO.h"
#include "model/MdmText.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace mdrv;
namespace fs = std::filesystem;

namespace {

// Gives each test its own empty folder and removes it afterwards, so the tests that count entries
// or compare bytes see only what that test made.
class DrvFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name joins the run's random seed and the test name, so two tests never share
        // a folder and runs under different seeds do not either.
        dir_ =
            fs::temp_directory_path() /
            ("mdrv-drvfile-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left from an earlier run with the same seed and test name before the
        // folder is made again.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

// Slot index 0 holds a named modem with one skInitGPRS section whose string carries the "<apn>"
// placeholder, which the device-data test expects to be replaced by the APN. Slot index 2 holds
// "Third" with InitDelay 33, and every other slot is empty. Several tests check "Third" afterwards
// to prove a refused load did not touch the list.
MDMList SampleList() {
    MDMList list;
    list.Modems[0].Name = "First";
    list.Modems[0].Sects = {MDMSect{0, 0, {{2, "AT+CGDCONT=1,\"IP\",\"<apn>\""}}, skInitGPRS}};
    list.Modems[2].Name = "Third";
    list.Modems[2].InitDelay = 33;
    return list;
}

} // namespace

// Only the last path component's extension counts, and it must match exactly. "a.CMDRV" is a plain
// uncompressed database. An unknown extension or none falls back to an uncompressed database, and
// "dir.cmdrv/a" is not compressed because ".cmdrv" belongs to the folder.
TEST(DataFileKinds, FollowTheExtensionExactly) {
    struct Case {
        const char* name;
        DataFileKind kind;
        bool compressed;
    };
    const Case cases[] = {
        {"a.mdrv", DataFileKind::Database, false},
        {"a.cmdrv", DataFileKind::Database, true},
        {"a.CMDRV", DataFileKind::Database, false},
        {"a.dmdrv", DataFileKind::DeviceData, false},
        {"a.cdmdrv", DataFileKind::DeviceData, true},
        {"a.gpdat", DataFileKind::Gprs, false},
        {"a.cgpdat", DataFileKind::Gprs, true},
        {"a.txt", DataFileKind::Database, false},
        {"noext", DataFileKind::Database, false},
        {"dir.cmdrv/a", DataFileKind::Database, false},
    };
    for (const Case& c : cases) {
        const DataFileType type = ClassifyDataFile(c.name);
        EXPECT_EQ(type.kind, c.kind) << c.name;
        EXPECT_EQ(type.compressed, c.compressed) << c.name;
    }
}

TEST_F(DrvFileTest, SaveThenLoadKeepsTheDatabase) {
    MDMList list = SampleList();
    std::string messages;
    ASSERT_TRUE(SaveDrvFile(dir_ / "db.mdrv", list, nullptr, messages)) << messages;
    MDMList back;
    ASSERT_TRUE(LoadDrvFile(dir_ / "db.mdrv", back, nullptr, messages)) << messages;
    EXPECT_EQ(back.Modems[2].Name, "Third");
    EXPECT_EQ(back.Modems[2].InitDelay, 33);
    EXPECT_TRUE(messages.empty());
}

// The second save must replace the whole file. Its bytes must equal the serialized INI of the
// small list alone, with no tail of the longer first file. The folder must hold exactly one entry,
// so no temporary file is left beside the target.
TEST_F(DrvFileTest, SavingOverALongerFileLeavesNothingOfItAndNoTemporaryFile) {
    const fs::path target = dir_ / "db.mdrv";
    MDMList big = SampleList();
    // Padding the section to 50 strings with copies of {1, "AT&F"} makes the first file far longer
    // than the second.
    big.Modems[0].Sects[0].Strings.resize(50, MDMStr{1, "AT&F"});
    std::string messages;
    ASSERT_TRUE(SaveDrvFile(target, big, nullptr, messages));
    MDMList small;
    small.Modems[0].Name = "Only";
    ASSERT_TRUE(SaveDrvFile(target, small, nullptr, messages));
    IniDocument expected;
    WriteModemList(small, expected);
    EXPECT_EQ(ReadFileBytes(target), expected.Serialize());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// A read failure takes the form: the fixed prefix, the path in quotes as PathText prints it, a
// colon, then the reason.
TEST_F(DrvFileTest, AMissingFileGivesTheReadMessageWithTheReason) {
    MDMList list = SampleList();
    std::string messages;
    EXPECT_FALSE(LoadDrvFile(dir_ / "missing.mdrv", list, nullptr, messages));
    EXPECT_EQ(messages, "Ошибка чтения файла \"" + PathText(dir_ / "missing.mdrv") +
                            "\": файл или папка не найдены");
    EXPECT_EQ(list.Modems[0].Name, "First"); // untouched when the file could not be read
}

// Two refusals are tested. A missing parent folder gives the write-failure prefix. A folder under
// the target name is refused on save and left in place, and a load of it names it as not a regular
// file (a folder).
TEST_F(DrvFileTest, AnUnwritableTargetGivesTheWriteMessageAndKeepsTheOldFile) {
    MDMList list = SampleList();
    std::string messages;
    EXPECT_FALSE(SaveDrvFile(dir_ / "no" / "such" / "x.mdrv", list, nullptr, messages));
    EXPECT_EQ(messages.rfind("Ошибка записи файла \"", 0), 0u) << messages;

    const fs::path directory = dir_ / "adir.mdrv";
    fs::create_directory(directory);
    messages.clear();
    EXPECT_FALSE(SaveDrvFile(directory, list, nullptr, messages));
    EXPECT_TRUE(fs::is_directory(directory));
    messages.clear();
    EXPECT_FALSE(LoadDrvFile(directory, list, nullptr, messages));
    EXPECT_NE(messages.find("это не обычный файл (папка)"), std::string::npos) << messages;
}

// MakeDeviceData with slot 1 leaves the modem that was at index 0 as the only one. The APN is
// substituted into its init string, and the GPRS settings travel in the same file and fill
// backGprs on load.
TEST_F(DrvFileTest, DeviceDataHoldsTheModemWithSettingsAppliedInSlotOne) {
    MDMList list = SampleList();
    Mdm28_GPRSPrm gprs;
    gprs.APN = "internet";
    gprs.GPRSPeriod = 2;
    MakeDeviceData(list, 1, gprs);
    std::string messages;
    ASSERT_TRUE(SaveDrvFile(dir_ / "dev.dmdrv", list, &gprs, messages)) << messages;

    MDMList back;
    Mdm28_GPRSPrm backGprs;
    ASSERT_TRUE(LoadDrvFile(dir_ / "dev.dmdrv", back, &backGprs, messages)) << messages;
    EXPECT_EQ(back.Modems[0].Name, "First");
    // After loading, the GPRS init string sits in the section at index 1, so the device data
    // carries one section before it.
    EXPECT_EQ(back.Modems[0].Sects.at(1).Strings.at(0).Text, "AT+CGDCONT=1,\"IP\",\"internet\"");
    // Every slot after the first must come back with an empty name.
    for (int slot = 1; slot < ModemSlotCount; ++slot) {
        EXPECT_TRUE(back.Modems[slot].Name.empty()) << slot;
    }
    EXPECT_EQ(backGprs.APN, "internet");
    EXPECT_EQ(backGprs.GPRSPeriod, 2);
}

TEST_F(DrvFileTest, GprsFilesRoundTrip) {
    Mdm28_GPRSPrm gprs;
    gprs.UID = "user";
    gprs.GPRSConnTimeMin = 45;
    std::string messages;
    ASSERT_TRUE(SaveGprsFile(dir_ / "g.gpdat", gprs, messages));
    Mdm28_GPRSPrm back;
    ASSERT_TRUE(LoadGprsFile(dir_ / "g.gpdat", back, messages));
    EXPECT_EQ(back.UID, "user");
    EXPECT_EQ(back.GPRSConnTimeMin, 45);
}

// Both compressed kinds start with the four bytes "AACS" on disk and still load back. For the
// plain database, backGprs keeps its default, so its APN stays empty.
TEST_F(DrvFileTest, CompressedKindsGoThroughTheContainer) {
    MDMList list = SampleList();
    Mdm28_GPRSPrm gprs;
    gprs.APN = "apn";
    std::string messages;
    for (const char* name : {"db.cmdrv", "dev.cdmdrv"}) {
        // The device-data case is told apart by the "cdmdrv" substring of its name.
        const bool device = std::string(name).find("cdmdrv") != std::string::npos;
        ASSERT_TRUE(SaveDrvFile(dir_ / name, list, device ? &gprs : nullptr, messages)) << messages;
        EXPECT_EQ(ReadFileBytes(dir_ / name).substr(0, 4), "AACS") << name;
        MDMList back;
        Mdm28_GPRSPrm backGprs;
        ASSERT_TRUE(LoadDrvFile(dir_ / name, back, device ? &backGprs : nullptr, messages));
        EXPECT_EQ(back.Modems[2].Name, "Third") << name;
        EXPECT_EQ(backGprs.APN, device ? "apn" : "") << name;
    }
    ASSERT_TRUE(SaveGprsFile(dir_ / "g.cgpdat", gprs, messages));
    Mdm28_GPRSPrm backGprs;
    ASSERT_TRUE(LoadGprsFile(dir_ / "g.cgpdat", backGprs, messages));
    EXPECT_EQ(backGprs.APN, "apn");
}

// Taken as text, a container is no database: refused, and the database stays as it was.
TEST_F(DrvFileTest, ACompressedFileUnderACapitalExtensionIsReadAsTextAndRefused) {
    // After the rename, the extension no longer matches ".cmdrv", so the container is read as
    // text. The load fails because that text is not a database, and the list keeps "Third".
    MDMList list = SampleList();
    std::string messages;
    ASSERT_TRUE(SaveDrvFile(dir_ / "db.cmdrv", list, nullptr, messages));
    fs::rename(dir_ / "db.cmdrv", dir_ / "db.CMDRV");
    MDMList back = SampleList();
    EXPECT_FALSE(LoadDrvFile(dir_ / "db.CMDRV", back, nullptr, messages));
    EXPECT_NE(messages.find("это не база драйверов модемов"), std::string::npos) << messages;
    EXPECT_EQ(back.Modems[2].Name, "Third");
}

TEST_F(DrvFileTest, ADamagedContainerGivesTheContainersTextAndKeepsTheDatabase) {
    // A valid "AACS" header followed by filler cannot decode. The message starts with the
    // read-failure prefix and carries the container's own error text, which names TCmpStream.
    WriteFileAtomically(dir_ / "bad.cmdrv", std::string("AACS") + std::string(200, '\x01'));
    MDMList list = SampleList();
    std::string messages;
    EXPECT_FALSE(LoadDrvFile(dir_ / "bad.cmdrv", list, nullptr, messages));
    EXPECT_EQ(messages.rfind("Ошибка чтения файла \"", 0), 0u) << messages;
    EXPECT_NE(messages.find("TCmpStream"), std::string::npos) << messages;
    EXPECT_EQ(list.Modems[0].Name, "First");
}

// Text from outside (a device, a hand-edited file, a paste) that the line format cannot
// carry: a control character would split its line into other lines, sections and slots, and
// a name of blanks only would read back as a free slot. Such a save is refused with the
// modem and the string named, and the file on disk is left as it was.
TEST_F(DrvFileTest, TextTheFormatCannotCarryIsRefusedAndTheFileKept) {
    struct Case {
        const char* what;
        int slot; // 1-based
        std::string name;
        std::string text; // one string of the slot's Answer section, after "ATA"
        std::string message;
    };
    // If the CR LF pairs here were written unchanged, they would start a new section and add an
    // item line of their own.
    const std::string injected = "Evil\r\n[ModemList]\r\nItem2=Injected";
    // "Модем" in Windows-1251: the message shows the name as the user reads it.
    const std::string cyrillic = "\xCC\xEE\xE4\xE5\xEC";
    // The messages escape control characters as \r, \n or \xNN, so each refusal stays on one line.
    // Blank-only names, including ones with a TAB, get a separate message from names with control
    // characters.
    const Case cases[] = {
        {"CR LF injecting a slot", 1, injected, "",
         "Слот 1: имя модема \"Evil\\r\\n[ModemList]\\r\\nItem2=Injected\" содержит управляющий "
         "символ"},
        {"LF alone", 2, "A\nB", "", "Слот 2: имя модема \"A\\nB\" содержит управляющий символ"},
        {"ESC", 3, cyrillic + "\x1b[31m", "",
         "Слот 3: имя модема \"Модем\\x1b[31m\" содержит управляющий символ"},
        {"DEL", 5, "A\x7f", "", "Слот 5: имя модема \"A\\x7f\" содержит управляющий символ"},
        {"blanks only", 6, "   ", "", "Слот 6: имя модема \"   \" состоит из одних пробелов"},
        {"spaces and tabs", 7, " \t ", "",
         "Слот 7: имя модема \" \\t \" состоит из одних пробелов"},
        {"NUL in the name", 4, std::string("A\0B", 3), "",
         "Слот 4: имя модема \"A\\x00B\" содержит управляющий символ"},
        {"CR in a string", 8, "M", "AT\rATH",
         "Слот 8: модем \"M\", секция \"Ответ на звонок\", строка 2 \"AT\\rATH\" содержит "
         "управляющий символ"},
        {"ESC in a string", 9, "M",
         "AT\x1b"
         "c",
         "Слот 9: модем \"M\", секция \"Ответ на звонок\", строка 2 \"AT\\x1bc\" содержит "
         "управляющий символ"},
    };
    const fs::path target = dir_ / "kept.mdrv";
    MDMList good = SampleList();
    std::string messages;
    ASSERT_TRUE(SaveDrvFile(target, good, nullptr, messages)) << messages;
    const std::string before = ReadFileBytes(target);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MDMList list = SampleList();
        // The slot in each case is 1-based, while Modems is indexed from 0.
        MDMData& modem = list.Modems[std::size_t(c.slot - 1)];
        modem.Name = c.name;
        // Each case gets one Answer section whose first string is "ATA". A case's own text is
        // added as a second string, which is why the messages say "строка 2".
        modem.Sects = {MDMSect{0, 0, {{5, "ATA"}}, skAnswer}};
        if (!c.text.empty()) {
            modem.Sects[0].Strings.push_back({3, c.text});
        }
        messages.clear();
        EXPECT_FALSE(SaveDrvFile(target, list, nullptr, messages));
        // A refusal is reported as the validation line, then CR LF, then the write-failure line
        // with the quoted path and no reason after it.
        EXPECT_EQ(messages, c.message + "\r\nОшибка записи файла \"" + PathText(target) + '"');
        // The earlier good file must stay byte for byte the same after every refused save.
        EXPECT_EQ(ReadFileBytes(target), before);
    }
}

// The reader skips an empty string and trims the blanks at a string's edges: the writer
// refuses what would not come back as it is, naming it, instead of letting it change.
TEST_F(DrvFileTest, StringsTheReaderWouldChangeAreRefusedByName) {
    struct Case {
        std::string text;
        const char* message; // null: written and read back as it is
    };
    const Case cases[] = {
        {"", "строка 2 \"\" пустая: файл базы пустые строки не хранит"},
        {" ATE0 ", "строка 2 \" ATE0 \" с пробелами по краям: файл базы их не хранит"},
        {"ATE0\t", "строка 2 \"ATE0\\t\" с пробелами по краям: файл базы их не хранит"},
        {"AT E0", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MDMList list = SampleList();
        list.Modems[1].Name = "M";
        // The tested text is the second string of a skResult section after "ATZ", so refusals name
        // string 2 of "Ответы модема" in slot 2.
        list.Modems[1].Sects = {MDMSect{0, 0, {{5, "ATZ"}, {3, c.text}}, skResult}};
        const fs::path target = dir_ / "strings.mdrv";
        std::string messages;
        // The save must succeed exactly when the case has no message. A text with blanks only
        // inside it, such as "AT E0", is written.
        EXPECT_EQ(SaveDrvFile(target, list, nullptr, messages), c.message == nullptr);
        if (c.message != nullptr) {
            EXPECT_EQ(messages, std::string("Слот 2: модем \"M\", секция \"Ответы модема\", ") +
                                    c.message + "\r\nОшибка записи файла \"" + PathText(target) +
                                    '"');
            continue;
        }
        MDMList back;
        ASSERT_TRUE(LoadDrvFile(target, back, nullptr, messages)) << messages;
        // The last section read back must hold both strings unchanged, including the inner space.
        EXPECT_EQ(back.Modems[1].Sects.back().Strings, list.Modems[1].Sects[0].Strings);
    }
}

// TAB is a blank to the reader and cannot end a line: inside a name or a text it is written
// and read back as it is.
TEST_F(DrvFileTest, ATabInsideANameOrATextRoundTrips) {
    MDMList list;
    list.Modems[0].Name = "A\tB";
    list.Modems[0].Sects = {MDMSect{0, 0, {{3, "AT\tZ"}}, skInit}};
    std::string messages;
    ASSERT_TRUE(SaveDrvFile(dir_ / "tab.mdrv", list, nullptr, messages)) << messages;
    MDMList back;
    ASSERT_TRUE(LoadDrvFile(dir_ / "tab.mdrv", back, nullptr, messages)) << messages;
    EXPECT_EQ(back.Modems[0].Name, "A\tB");
    // This check runs first so that indexing Sects[0] below cannot go past the end when the reader
    // drops the section.
    ASSERT_FALSE(back.Modems[0].Sects.empty());
    EXPECT_EQ(back.Modems[0].Sects[0].Strings, (std::vector<MDMStr>{{3, "AT\tZ"}}));
}

// The GPRS texts are values of the same line format: one from a device that holds CR or LF
// would write schedule lines of its own. The password is never shown, not even here.
TEST_F(DrvFileTest, GprsTextsTheFormatCannotCarryAreRefusedAndTheFileKept) {
    struct Case {
        // A pointer to member lets one table cover APN, UID, Pwd and IP. Each case copies the good
        // settings and changes only that one field.
        std::string Mdm28_GPRSPrm::*field;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {&Mdm28_GPRSPrm::APN, "apn\r\n[Link]\r\nGPRSPeriod=9",
         "GPRS: APN \"apn\\r\\n[Link]\\r\\nGPRSPeriod=9\" содержит управляющий символ"},
        {&Mdm28_GPRSPrm::UID, "us\x1b[8mer",
         "GPRS: UID \"us\\x1b[8mer\" содержит управляющий символ"},
        {&Mdm28_GPRSPrm::Pwd, "se\ncret", "GPRS: пароль содержит управляющий символ"},
        {&Mdm28_GPRSPrm::IP, "10.0.0.1\r5",
         "GPRS: IP \"10.0.0.1\\r5\" содержит управляющий символ"},
    };
    const fs::path target = dir_ / "kept.gpdat";
    Mdm28_GPRSPrm good;
    good.APN = "apn.example";
    std::string messages;
    ASSERT_TRUE(SaveGprsFile(target, good, messages)) << messages;
    const std::string before = ReadFileBytes(target);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Mdm28_GPRSPrm gprs = good;
        gprs.*c.field = c.text;
        messages.clear();
        EXPECT_FALSE(SaveGprsFile(target, gprs, messages));
        EXPECT_EQ(messages, c.message + "\r\nОшибка записи файла \"" + PathText(target) + '"');
        EXPECT_EQ(ReadFileBytes(target), before);
    }
}

// The reader takes any text; the file command refuses what is no driver database at all,
// and tells what a cut one lacks.
TEST_F(DrvFileTest, WhatIsNoDatabaseIsRefusedAndACutOneTellsWhatIsMissing) {
    // A whole file from the fixture folder named by MDRV_FIXTURES serves as the complete case, and
    // its first 900 bytes serve as the cut case.
    const std::string sample = ReadFileBytes(fs::path(MDRV_FIXTURES) / "ModemData_28.mdrv");
    struct Case {
        const char* name;
        std::string bytes;
        const char* refusal; // null: read, with `warnings`
        std::vector<std::string> warnings;
    };
    const std::vector<Case> cases = {
        {"picture.mdrv",
         std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16),
         "это не база драйверов модемов (в нём есть нулевые байты)",
         {}},
        {"letter.mdrv",
         "Dear colleague,\r\nthe drivers follow.\r\n",
         "это не база драйверов модемов (в нём нет секции [ModemList])",
         {}},
        {"settings.mdrv",
         "[Scheduler]\r\nAPN=internet\r\n[Link]\r\nIP=10.0.0.1\r\n",
         "это не база драйверов модемов (в нём нет секции [ModemList])",
         {}},
        {"cut.mdrv",
         sample.substr(0, 900),
         nullptr,
         {"файл обрывается посреди строки: его конец потерян",
          "слот 2: нет секций модема \"Wavecom Fastrack\", его параметры прочитаны по "
          "умолчанию, строк нет",
          "слот 3: нет секций модема \"Телеофис RX108\", его параметры прочитаны по "
          "умолчанию, строк нет"}},
        {"whole.mdrv", sample, nullptr, {}},
    };
    for (const Case& c : cases) {
        WriteFileAtomically(dir_ / c.name, c.bytes);
        MDMList list = SampleList();
        std::string messages;
        const bool ok = LoadDrvFile(dir_ / c.name, list, nullptr, messages);
        EXPECT_EQ(ok, c.refusal == nullptr) << c.name;
        if (c.refusal != nullptr) {
            // A refusal reuses the read-failure line for the path, then ": " and the reason. The
            // list must still hold "Third".
            EXPECT_EQ(messages, ReadFailureLine(dir_ / c.name) + ": " + c.refusal);
            EXPECT_EQ(list.Modems[2].Name, "Third") << c.name; // the database as it was
            continue;
        }
        std::string expected;
        if (!c.warnings.empty()) {
            // A partial read succeeds. Its message is one header line naming the file, followed by
            // each warning on its own line after a bare "\n". A whole file leaves the messages
            // empty.
            expected = "Файл \"" + PathText(dir_ / c.name) + "\" прочитан не полностью:";
            for (const std::string& warning : c.warnings) {
                expected += "\n" + warning;
            }
        }
        EXPECT_EQ(messages, expected) << c.name;
    }
}
