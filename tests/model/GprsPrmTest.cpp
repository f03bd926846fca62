/*
 * Tests how the GPRS parameters pass between an INI text, the Mdm28_GPRSPrm record and a modem's
 * command strings. ReadGPRSPrm and WriteGPRSPrm convert between the INI document and the record.
 * ApplyGPRSToModem fills the placeholders in each string of the modem's sections and copies the
 * four schedule numbers into the modem. It can also report every filled string as a
 * PlaceholderFill. RestorePlaceholders later uses those fills to put the templates back into a
 * copy read from the device, and TakeGPRSSchedule copies the schedule numbers back.
 */
#include "model/GprsPrm.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace mdrv;

namespace {

// Seeds GPRSPeriod with 9 before reading, so a key missing from the text shows up as 0 only if the
// reader writes its default rather than leaving the old value. A failed read is recorded as a test
// failure, but the record is still returned.
Mdm28_GPRSPrm Read(std::string_view text) {
    Mdm28_GPRSPrm prm;
    prm.GPRSPeriod = 9; // must be overwritten by the default
    EXPECT_TRUE(ReadGPRSPrm(prm, IniDocument::Parse(text)));
    return prm;
}

// Builds a modem with one InitGPRS section whose strings all carry ResMask 5, so a test can check
// that filling changes only the text and keeps the mask.
MDMData ModemWith(std::vector<std::string> texts) {
    MDMData m;
    MDMSect sect;
    sect.SectType = skInitGPRS;
    for (auto& text : texts) {
        sect.Strings.push_back({5, std::move(text)});
    }
    m.Sects.push_back(sect);
    return m;
}

} // namespace

TEST(GprsPrm, OnlySchedulerGivesZeroNumbers) {
    // The blanks and the tab around "internet" are trimmed. Without a [link] section the four
    // numbers read as 0, which also replaces the 9 that Read set beforehand.
    const auto prm = Read("[Scheduler]\nAPN=  internet \t\nUID=u\nPwd=p\nIP=1.2.3.4\nPort=80\n");
    EXPECT_EQ(prm.APN, "internet");
    EXPECT_EQ(prm.UID + prm.Pwd + prm.IP + prm.Port, "up1.2.3.480");
    EXPECT_EQ(
        std::tuple(prm.GPRSConnTimeHour, prm.GPRSConnTimeMin, prm.GPRSPeriod, prm.GPRSPeriodData),
        std::tuple(0, 0, 0, 0));
}

TEST(GprsPrm, ReadsScheduleNumbersAsLowBytes) {
    // Hex with a 0x prefix is accepted, and only the low byte of each number is kept: 300 = 256 +
    // 44 reads as 44.
    const auto prm = Read("[link]\nGPRSConnTimeHour=0x0C\nGPRSConnTimeMin=30\nGPRSPeriod=3\n"
                          "GPRSPeriodData=300\n");
    EXPECT_EQ(
        std::tuple(prm.GPRSConnTimeHour, prm.GPRSConnTimeMin, prm.GPRSPeriod, prm.GPRSPeriodData),
        std::tuple(12, 30, 3, 44));
}

TEST(GprsPrm, WritesTrimmedTextsThenNumbersInOrder) {
    Mdm28_GPRSPrm prm;
    prm.APN = " internet ";
    prm.Pwd = "secret";
    prm.GPRSPeriod = 2;
    prm.GPRSPeriodData = 255;
    IniDocument doc;
    ASSERT_TRUE(WriteGPRSPrm(prm, doc));
    EXPECT_EQ(prm.APN, "internet"); // the record keeps the trimmed text
    // The [Scheduler] texts come before the [Link] numbers, with CRLF line ends and a blank line
    // after each section. Members that were never set are written as empty texts and zeros.
    EXPECT_EQ(doc.Serialize(), "[Scheduler]\r\nAPN=internet\r\nUID=\r\nPwd=secret\r\nIP=\r\n"
                               "Port=\r\n\r\n[Link]\r\nGPRSConnTimeHour=0\r\nGPRSConnTimeMin=0\r\n"
                               "GPRSPeriod=2\r\nGPRSPeriodData=255\r\n\r\n");
    // Reading back succeeds although Read's earlier input named the section "[link]" and this one
    // names it "[Link]", because sections match without regard to case.
    const auto back = Read(doc.Serialize());
    EXPECT_EQ(back.APN, "internet");
    EXPECT_EQ(back.GPRSPeriodData, 255);
}

TEST(GprsPrm, ApplyReplacesPlaceholdersInOrderWithoutRegardToCase) {
    struct Case {
        const char* command;
        const char* expected;
    };
    Mdm28_GPRSPrm prm;
    prm.APN = " internet";
    prm.UID = "user";
    prm.Pwd = "pw";
    prm.IP = "10.0.0.1<apn>";
    prm.Port = "80<ip>";
    // The cases show the replacement order. The <apn> text inside IP stays literal, so <apn> is
    // filled before <ip>. The <ip> inside Port is filled, so <port> comes before <ip>. A "<apn"
    // with no closing bracket is left as it is.
    const Case cases[] = {
        {"AT+CGDCONT=1,\"IP\",\"<apn>\"", "AT+CGDCONT=1,\"IP\",\"internet\""},
        {"AT^SICS=0,conId,<IP>:<PORT>", "AT^SICS=0,conId,10.0.0.1<apn>:8010.0.0.1<apn>"},
        {"<uid>/<Pwd>/<uId>", "user/pw/user"},
        {"ATZ", "ATZ"},
        {"<apn", "<apn"},
    };
    std::vector<std::string> commands;
    for (const Case& c : cases) {
        commands.push_back(c.command);
    }
    MDMData modem = ModemWith(commands);
    ApplyGPRSToModem(prm, modem);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(modem.Sects[0].Strings[i].Text, cases[i].expected) << cases[i].command;
        EXPECT_EQ(modem.Sects[0].Strings[i].ResMask, 5);
    }
    // Applying trims the APN in the caller's record as well as in the commands.
    EXPECT_EQ(prm.APN, "internet");
}

TEST(GprsPrm, ApnHoldingAUserPlaceholderIsFilledByTheNextStep) {
    Mdm28_GPRSPrm prm;
    prm.APN = "a<uid>";
    prm.UID = "bob";
    MDMData modem = ModemWith({"<APN>"});
    ApplyGPRSToModem(prm, modem);
    // <uid> is filled after <apn>, so the "<uid>" that the APN brings in becomes "bob": "a<uid>"
    // gives "abob".
    EXPECT_EQ(modem.Sects[0].Strings[0].Text, "abob");
}

TEST(GprsPrm, ApplyCopiesTheScheduleAndTakeCopiesItBack) {
    Mdm28_GPRSPrm prm;
    prm.GPRSConnTimeHour = 1;
    prm.GPRSConnTimeMin = 2;
    prm.GPRSPeriod = 3;
    prm.GPRSPeriodData = 4;
    MDMData modem = ModemWith({"ATZ"});
    const MDMData before = modem;
    ApplyGPRSToModem(prm, modem);
    // No string holds a placeholder, so the sections compare equal to the copy. Only the schedule
    // numbers change.
    EXPECT_EQ(modem.Sects, before.Sects);
    EXPECT_EQ(std::tuple(modem.GPRSConnTimeHour, modem.GPRSConnTimeMin, modem.GPRSPeriod,
                         modem.GPRSPeriodData),
              std::tuple(1, 2, 3, 4));
    Mdm28_GPRSPrm other;
    TakeGPRSSchedule(other, modem);
    EXPECT_EQ(std::tuple(other.GPRSConnTimeHour, other.GPRSConnTimeMin, other.GPRSPeriod,
                         other.GPRSPeriodData),
              std::tuple(1, 2, 3, 4));
}

TEST(GprsPrm, FillsTellWhereThePasswordWentAndWhatTheTemplateWas) {
    struct Case {
        const char* command;
        const char* apn;
        const char* pwd;
        const char* filled;
        std::vector<std::pair<std::size_t, std::size_t>> password;
    };
    // Each password pair is a half-open range of offsets in the filled text. "AT+P=\"" is 6
    // characters long, so "Zx9q" occupies 6..10. In "pw,a,pw" the pairs are 0..2 and 5..7. An
    // empty password leaves no range.
    const Case cases[] = {
        {"AT+P=\"<pwd>\"", "a", "Zx9q", "AT+P=\"Zx9q\"", {{6, 10}}},
        {"<PWD>,<apn>,<Pwd>", "a", "pw", "pw,a,pw", {{0, 2}, {5, 7}}},
        // An access point holding the password's placeholder carries the password along.
        {"<apn>", "x<pwd>y", "pw", "xpwy", {{1, 3}}},
        // A password holding a later placeholder: what replaces it is hidden as well.
        {"[<pwd>]", "a", "p<ip>q", "[p1.2q]", {{1, 6}}},
        {"AT+U=\"<apn>\"", "a", "pw", "AT+U=\"a\"", {}},
        {"AT+P=\"<pwd>\"", "a", "", "AT+P=\"\"", {}},
    };
    for (const Case& c : cases) {
        Mdm28_GPRSPrm prm;
        prm.APN = c.apn;
        prm.Pwd = c.pwd;
        prm.IP = "1.2";
        MDMData modem = ModemWith({"ATZ", c.command});
        std::vector<PlaceholderFill> fills;
        ApplyGPRSToModem(prm, modem, &fills);
        EXPECT_EQ(modem.Sects[0].Strings[1].Text, c.filled) << c.command;
        // Only strings that held a placeholder get a fill, and each fill records the section
        // index, the string index and the unfilled template.
        ASSERT_EQ(fills.size(), 1u) << c.command; // "ATZ" holds no placeholder
        EXPECT_EQ(std::tuple(fills[0].sect, fills[0].str, fills[0].templateText),
                  std::tuple(0, 1, std::string(c.command)));
        EXPECT_EQ(fills[0].password, c.password) << c.command;
    }
}

TEST(GprsPrm, RestoringPutsTemplatesBackOnlyWhereTheFilledTextCameBackUnchanged) {
    Mdm28_GPRSPrm prm;
    prm.APN = "internet";
    prm.Pwd = "1";
    MDMData modem = ModemWith({"AT+P=<pwd>", "AT+A=<apn>", "AT1", "AT+Q=<pwd>"});
    std::vector<PlaceholderFill> fills;
    ApplyGPRSToModem(prm, modem, &fills);
    const MDMData filled = modem;

    MDMData readBack = filled;
    readBack.Sects[0].Strings[3].Text = "AT+Q=2"; // the device changed it
    // A template goes back only where the read-back text still equals the filled text. The changed
    // fourth string keeps "AT+Q=2".
    RestorePlaceholders(readBack, filled, fills);
    EXPECT_EQ(readBack.Sects[0].Strings[0].Text, "AT+P=<pwd>");
    EXPECT_EQ(readBack.Sects[0].Strings[1].Text, "AT+A=<apn>");
    // A string that never held a placeholder keeps its "1", short password or not.
    EXPECT_EQ(readBack.Sects[0].Strings[2].Text, "AT1");
    EXPECT_EQ(readBack.Sects[0].Strings[3].Text, "AT+Q=2");

    // A shorter read-back restores what is there and leaves the rest alone.
    MDMData shorter = filled;
    shorter.Sects[0].Strings.resize(1);
    // Restoring never resizes the read-back: it restores the one string that is left and ignores
    // the fills for the missing ones.
    RestorePlaceholders(shorter, filled, fills);
    EXPECT_EQ(shorter.Sects[0].Strings.size(), 1u);
    EXPECT_EQ(shorter.Sects[0].Strings[0].Text, "AT+P=<pwd>");
}
