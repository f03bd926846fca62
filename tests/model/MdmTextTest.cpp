/*
 * Checks the modem list's text form by passing an MDMList through WriteModemList and ReadModemList
 * over an IniDocument. The writer puts out a [ModemList] section with one ItemN line per slot,
 * then a header section for each named modem holding its parameters, then a [Name.Kind] section
 * for each non-empty string section, written as StringN="text", mask lines. The reader rebuilds
 * the slots from those names, fills missing parameters with its own defaults and stops each string
 * section at the first gap. Most tests write and then read, so a change on either side shows up as
 * a mismatch.
 */
#include "model/MdmText.h"

#include <gtest/gtest.h>

#include <random>

using namespace mdrv;

namespace {

// Every line, the last included, ends in CRLF, so an "" entry yields the blank line that closes a
// section.
std::string Crlf(std::initializer_list<std::string> lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

// A refused write fails the calling test but still returns whatever the document holds.
std::string Write(MDMList& list) {
    IniDocument doc;
    EXPECT_TRUE(WriteModemList(list, doc));
    return doc.Serialize();
}

// Reading always starts from a default MDMList, so nothing carries over between calls.
MDMList Read(std::string_view text) {
    MDMList list;
    EXPECT_TRUE(ReadModemList(list, IniDocument::Parse(text)));
    return list;
}

// Returns the first section of the given kind; throwing instead of returning a default makes gtest
// report a missing section as a failure of the test that asked for it.
const MDMSect& SectOf(const MDMData& m, std::uint8_t kind) {
    for (const MDMSect& s : m.Sects) {
        if (s.SectType == kind) {
            return s;
        }
    }
    throw std::runtime_error("no section of kind " + std::to_string(kind));
}

// Lines for the unnamed slots from `from` through 15: from 2 gives Item2= through Item15=,
// fourteen lines.
std::string EmptyItems(int from) {
    std::string lines;
    for (int slot = from; slot <= 15; ++slot) {
        lines += "Item" + std::to_string(slot) + "=\r\n";
    }
    return lines;
}

} // namespace

// The writer lists all fifteen slots, empty names included. It writes every parameter in a fixed
// order, taking the values from the struct's defaults, and puts the quoted text before its mask.
TEST(MdmText, WritesTheWorkedExampleByteForByte) {
    MDMList list;
    list.Modems[0].Name = "M";
    MDMSect init;
    init.SectType = skInit;
    init.Strings.push_back({3, "AT"});
    list.Modems[0].Sects.push_back(init);
    // The bare CRLF after the item lines is the blank line that ends [ModemList].
    const std::string expected = "[ModemList]\r\nItem1=M\r\n" + EmptyItems(2) + "\r\n" +
                                 Crlf({"[M]", "InitDelay=10", "DataTimeout=60", "AnsTimeout=60",
                                       "MdmType=0", "ConnectTimeout=60", "CmdDelay=5",
                                       "GPRSInitDel=5", "", "[M.Init]", "String1=\"AT\", 3", ""});
    EXPECT_EQ(Write(list), expected);
}

// A section with no strings adds nothing, and neither does one of kind 9, which matches no known
// kind; the modem's own header still appears.
TEST(MdmText, EmptySectionsAndUnknownKindsWriteNothing) {
    MDMList list;
    list.Modems[1].Name = "N";
    list.Modems[1].Sects = {MDMSect{0, 0, {}, skInit}, MDMSect{0, 0, {{1, "X"}}, 9}};
    const std::string text = Write(list);
    EXPECT_EQ(text.find("[N.Init]"), std::string::npos);
    EXPECT_EQ(text.find("X"), std::string::npos);
    EXPECT_NE(text.find("[N]\r\n"), std::string::npos);
}

// A modem named in the list but lacking its own section takes the reader's defaults, so AnsTimeout
// comes back as 20 where a default MDMData writes 60. Each named modem gets six empty sections,
// kinds 1 to 6 in order, while free slots get none.
TEST(MdmText, ReadsMissingParametersWithTheReaderDefaults) {
    const MDMList list = Read("[ModemList]\nItem3=X\n");
    const MDMData& m = list.Modems[2];
    EXPECT_EQ(m.Name, "X");
    EXPECT_EQ(std::tuple(m.InitDelay, m.DataTimeout, m.AnsTimeout, m.MdmType, m.ConnectTimeout,
                         m.CmdDelay, m.GPRSInitDel),
              std::tuple(10, 60, 20, 0, 60, 5, 5));
    ASSERT_EQ(m.Sects.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(m.Sects[i].SectType, i + 1);
        EXPECT_TRUE(m.Sects[i].Strings.empty());
    }
    for (int slot : {0, 1, 3, 14}) {
        EXPECT_TRUE(list.Modems[slot].Name.empty());
        EXPECT_TRUE(list.Modems[slot].Sects.empty());
    }
}

// Each case sets one parameter; exactly one of the two member pointers is non-null, and it picks
// the field's width.
TEST(MdmText, ReadsParametersWithTheIntegerRules) {
    struct Case {
        const char* line;
        std::int32_t MDMData::*wide;
        std::uint8_t MDMData::*narrow;
        int expected;
    };
    // MdmType keeps only the low byte of the number and then counts any nonzero byte as 1: 7 gives
    // 1, 256 gives 0, 257 gives 1. GPRSInitDel is cut to its low byte, so 300 gives 44. "0x" and
    // "$" mark hex, a negative number stays as it is, and text that is no number leaves the
    // default of 10.
    const Case cases[] = {
        {"MdmType=7", nullptr, &MDMData::MdmType, 1},
        {"MdmType=256", nullptr, &MDMData::MdmType, 0},
        {"MdmType=257", nullptr, &MDMData::MdmType, 1},
        {"GPRSInitDel=300", nullptr, &MDMData::GPRSInitDel, 44},
        {"InitDelay=0x1F", &MDMData::InitDelay, nullptr, 31},
        {"InitDelay=abc", &MDMData::InitDelay, nullptr, 10},
        {"CmdDelay=-3", &MDMData::CmdDelay, nullptr, -3},
        {"AnsTimeout=$10", &MDMData::AnsTimeout, nullptr, 16},
    };
    for (const Case& c : cases) {
        const MDMList list = Read(std::string("[ModemList]\nItem1=M\n[M]\n") + c.line);
        const MDMData& m = list.Modems[0];
        // Compared as int, whatever width the field has.
        EXPECT_EQ(c.wide ? m.*c.wide : m.*c.narrow, c.expected) << c.line;
    }
}

// The text runs from the first quote to the last, so inner quotes and commas survive, and it is
// trimmed of blanks and tabs. A value without a pair of quotes, or with nothing left after
// trimming, is refused. The mask is read after the comma that follows the last quote: if it is
// missing or not a number the mask is 0, and a large number keeps its low 16 bits, so 70000 gives
// 4464.
TEST(MdmText, ReadsStringValues) {
    struct Case {
        const char* value;
        bool ok;
        const char* text;
        std::uint16_t mask;
    };
    const Case cases[] = {
        {"\"AT\"", true, "AT", 0},
        {"AT, 5", false, "", 0},
        {"\"AT", false, "", 0},
        {"\"  ATZ \t\", 10", true, "ATZ", 10},
        {"\"   \", 4", false, "", 0},
        {"\"AT+CGDCONT=1,\"IP\",\"a,b\"\", 7", true, "AT+CGDCONT=1,\"IP\",\"a,b\"", 7},
        {"\"AT\",5", true, "AT", 5},
        {"\"AT\", x", true, "AT", 0},
        {"\"AT\", 70000", true, "AT", 70000 & 0xFFFF},
        {"\"AT\" junk, 3, 4", true, "AT", 0},
        {"x\"AT\"y, 2", true, "AT", 2},
    };
    for (const Case& c : cases) {
        MDMStr str;
        EXPECT_EQ(ParseStringValue(c.value, str), c.ok) << c.value;
        if (c.ok) {
            EXPECT_EQ(str.Text, c.text) << c.value;
            EXPECT_EQ(str.ResMask, c.mask) << c.value;
        }
    }
}

// Init stops before String5 because String4 is missing, and it skips String2, whose value has no
// quotes. Answer stops at the empty String2, so its String3 is never read.
TEST(MdmText, SectionReadingStopsAtAGapOrEmptyValueAndSkipsBadLines) {
    const MDMList list =
        Read(Crlf({"[ModemList]", "Item1=M", "[M.Init]", "String1=\"A1\", 1", "String2=A2, 2",
                   "String3=\"A3\", 3", "String5=\"A5\", 5", "[M.Answer]", "String1=\"B1\"",
                   "String2=", "String3=\"B3\"", "[m.result]", "String1=\"OK\", 1"}));
    const MDMData& m = list.Modems[0];
    const auto& init = SectOf(m, skInit).Strings;
    ASSERT_EQ(init.size(), 2u);
    // String2 was skipped, so the second string read is String3's.
    EXPECT_EQ(init[0], (MDMStr{1, "A1"}));
    EXPECT_EQ(init[1], (MDMStr{3, "A3"}));
    ASSERT_EQ(SectOf(m, skAnswer).Strings.size(), 1u);
    ASSERT_EQ(SectOf(m, skResult).Strings.size(), 1u); // headers match without regard to case
}

// Text with quotes, commas and bytes above 0x7F must read back unchanged, mask included.
TEST(MdmText, QuotesAndCommasInsideATextSurviveARoundTrip) {
    MDMList list;
    list.Modems[0].Name = "Q";
    const std::string text = "AT+CGDCONT=1,\"IP\",\"1,2\"";
    list.Modems[0].Sects = {MDMSect{0, 0, {{9, text}, {0, "\xC0\xD2"}}, skInitGPRS}};
    const MDMList back = Read(Write(list));
    const auto& strings = SectOf(back.Modems[0], skInitGPRS).Strings;
    ASSERT_EQ(strings.size(), 2u);
    EXPECT_EQ(strings[0], (MDMStr{9, text}));
    EXPECT_EQ(strings[1], (MDMStr{0, "\xC0\xD2"}));
}

// Strings AT1 through ATcount, each with mask 1.
MDMSect NumberedStrings(std::uint8_t kind, int count) {
    MDMSect sect{0, 0, {}, kind};
    for (int i = 1; i <= count; ++i) {
        sect.Strings.push_back({1, "AT" + std::to_string(i)});
    }
    return sect;
}

// One hundred strings is the most the writer takes for a section. The read-back result section is
// Sects[5] because the reader lays out kinds 1 to 6 in order.
TEST(MdmText, TheWriterTakesAHundredStringsOfASectionAndRefusesMore) {
    MDMList list;
    list.Modems[2].Name = "Big";
    list.Modems[2].Sects = {NumberedStrings(skInit, 3), NumberedStrings(skResult, 100)};
    const std::vector<MDMSect> full = list.Modems[2].Sects;
    EXPECT_EQ(Read(Write(list)).Modems[2].Sects[5].Strings, full[1].Strings);

    // A 101st string makes the whole write fail. ErrorText names the slot counting from 1, the
    // modem, the section's title and the count, and the document stays empty rather than half
    // written.
    list.Modems[2].Sects[1].Strings.push_back({1, "AT101"});
    IniDocument doc;
    EXPECT_FALSE(WriteModemList(list, doc));
    EXPECT_EQ(list.ErrorText, "Слот 3: модем \"Big\", секция \"Ответы модема\": 101 строк, а файл "
                              "базы читает не больше 100");
    EXPECT_EQ(doc.Serialize(), "");
}

// The reader keeps the first 100 strings, reports the rest through the warnings vector, still
// returns true and goes on to read the later sections.
TEST(MdmText, StringsPastTheHundredthOfAFileAreReportedNotDroppedSilently) {
    std::string text = "[ModemList]\r\nItem1=Big\r\nItem2=Small\r\n[Big]\r\n[Small]\r\n"
                       "[Big.Init]\r\n";
    for (int i = 1; i <= 101; ++i) {
        text += "String" + std::to_string(i) + "=\"AT" + std::to_string(i) + "\", 1\r\n";
    }
    text += "[Small.Answer]\r\nString1=\"ATA\", 1\r\n";
    MDMList list;
    std::vector<std::string> warnings;
    ASSERT_TRUE(ReadModemList(list, IniDocument::Parse(text), &warnings));
    EXPECT_EQ(SectOf(list.Modems[0], skInit).Strings.size(), 100u);
    EXPECT_EQ(SectOf(list.Modems[1], skAnswer).Strings.size(), 1u);
    EXPECT_EQ(warnings, (std::vector<std::string>{"секция \"Big.Init\": строки после 100-й не "
                                                  "прочитаны (больше файл базы не читает)"}));
}

// Both names are written, but when read back they reach the same sections. The parameters come
// from the later MOD, and MOD's String1 overlays Mod's first string while B and C remain, so both
// slots see X, B and C.
TEST(MdmText, NamesThatDifferOnlyInCaseShareTheirSections) {
    MDMList list;
    list.Modems[0].Name = "Mod";
    list.Modems[0].InitDelay = 1;
    list.Modems[0].Sects = {MDMSect{0, 0, {{1, "A"}, {1, "B"}, {1, "C"}}, skInit}};
    list.Modems[1].Name = "MOD";
    list.Modems[1].InitDelay = 2;
    list.Modems[1].Sects = {MDMSect{0, 0, {{2, "X"}}, skInit}};
    const MDMList back = Read(Write(list));
    for (int slot : {0, 1}) {
        EXPECT_EQ(back.Modems[slot].InitDelay, 2);
        const auto& init = SectOf(back.Modems[slot], skInit).Strings;
        ASSERT_EQ(init.size(), 3u);
        EXPECT_EQ(init[0].Text + init[1].Text + init[2].Text, "XBC");
    }
}

// When a header repeats, the later section's values win, for parameters and strings alike.
TEST(MdmText, ADuplicatedSectionIsReadFromTheLaterOne) {
    const MDMList list =
        Read(Crlf({"[ModemList]", "Item1=M", "[M]", "InitDelay=1", "[M.Init]", "String1=\"OLD\"",
                   "[M]", "InitDelay=2", "[M.Init]", "String1=\"NEW\""}));
    EXPECT_EQ(list.Modems[0].InitDelay, 2);
    EXPECT_EQ(SectOf(list.Modems[0], skInit).Strings.at(0).Text, "NEW");
}

// Blanks and tabs around a name are dropped on reading, and the trimmed name still finds its
// header and its sections.
TEST(MdmText, ANameWithBlanksReadsBackTrimmedWithEverything) {
    MDMList list;
    list.Modems[0].Name = "  Blank Modem \t";
    list.Modems[0].CmdDelay = 77;
    list.Modems[0].Sects = {MDMSect{0, 0, {{3, "ATZ"}}, skInit},
                            MDMSect{0, 0, {{1, "OK"}}, skResult}};
    const MDMList back = Read(Write(list));
    const MDMData& m = back.Modems[0];
    EXPECT_EQ(m.Name, "Blank Modem");
    EXPECT_EQ(m.CmdDelay, 77);
    EXPECT_EQ(SectOf(m, skInit).Strings, (std::vector<MDMStr>{{3, "ATZ"}}));
    EXPECT_EQ(SectOf(m, skResult).Strings, (std::vector<MDMStr>{{1, "OK"}}));
}

// Neither SpareTimeout nor GPRSPeriod has a key in the text.
TEST(MdmText, SpareTimeoutAndScheduleBytesAreNotStored) {
    MDMList list;
    list.Modems[0].Name = "M";
    list.Modems[0].SpareTimeout = 1234;
    list.Modems[0].GPRSPeriod = 4;
    const std::string text = Write(list);
    EXPECT_EQ(text.find("1234"), std::string::npos);
    EXPECT_EQ(text.find("GPRSPeriod"), std::string::npos);
}

// Reading clears the name and sections of a slot that the file leaves free, but leaves that slot's
// numeric parameters as they were.
TEST(MdmText, ReadingReplacesEverythingAndKeepsNumbersOfFreedSlots) {
    MDMList list;
    list.Modems[7].Name = "Old";
    list.Modems[7].InitDelay = 55;
    list.Modems[7].Sects = {MDMSect{0, 0, {{1, "A"}}, skInit}};
    ASSERT_TRUE(ReadModemList(list, IniDocument::Parse("[ModemList]\nItem1=New\n")));
    EXPECT_TRUE(list.Modems[7].Name.empty());
    EXPECT_TRUE(list.Modems[7].Sects.empty());
    EXPECT_EQ(list.Modems[7].InitDelay, 55);
    EXPECT_EQ(list.Modems[0].Name, "New");
}

// Empty text, 4096 random bytes from a fixed seed and a short binary string with NULs all parse
// and read successfully, with every slot left free.
TEST(MdmText, AnythingThatIsNotADatabaseReadsAsFreeSlots) {
    std::mt19937 random(7);
    std::string garbage(4096, '\0');
    for (char& c : garbage) {
        c = static_cast<char>(random());
    }
    for (const std::string& text : {std::string(), garbage, std::string("AACS\0\0\0", 7)}) {
        const MDMList list = Read(text);
        for (const MDMData& m : list.Modems) {
            EXPECT_TRUE(m.Name.empty());
        }
    }
}

// A named modem with non-default values in every parameter and one string in each known kind must
// survive a round trip unchanged.
TEST(MdmText, RoundTripKeepsEveryField) {
    MDMList list;
    MDMData& m = list.Modems[5];
    m.Name = "\xD1\xE8\xEC\xEA\xEE\xEC"; // Cyrillic
    m.InitDelay = 1;
    m.DataTimeout = 2;
    m.AnsTimeout = 3;
    m.MdmType = 1;
    m.ConnectTimeout = 4;
    m.CmdDelay = 5;
    m.GPRSInitDel = 6;
    for (const SectKindInfo& kind : SectKinds) {
        // The kind's value serves as the mask and its suffix as the text, so each section is
        // distinct.
        m.Sects.push_back(MDMSect{0, 0, {{kind.Value, std::string(kind.Suffix)}}, kind.Value});
    }
    MDMList back = Read(Write(list));
    // SpareTimeout is not stored, so it is copied over before the whole-struct comparison.
    back.Modems[5].SpareTimeout = m.SpareTimeout;
    EXPECT_EQ(back.Modems[5], m);
    // Writing the read-back list must give exactly the same text as the first write.
    EXPECT_EQ(Write(back), Write(list));
}
