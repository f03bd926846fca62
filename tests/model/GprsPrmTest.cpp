#include "model/GprsPrm.h"

#include <gtest/gtest.h>

using namespace mdrv;

namespace {

Mdm28_GPRSPrm Read(std::string_view text) {
    Mdm28_GPRSPrm prm;
    prm.GPRSPeriod = 9; // must be overwritten by the default
    EXPECT_TRUE(ReadGPRSPrm(prm, IniDocument::Parse(text)));
    return prm;
}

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
    const auto prm = Read("[Scheduler]\nAPN=  internet \t\nUID=u\nPwd=p\nIP=1.2.3.4\nPort=80\n");
    EXPECT_EQ(prm.APN, "internet");
    EXPECT_EQ(prm.UID + prm.Pwd + prm.IP + prm.Port, "up1.2.3.480");
    EXPECT_EQ(
        std::tuple(prm.GPRSConnTimeHour, prm.GPRSConnTimeMin, prm.GPRSPeriod, prm.GPRSPeriodData),
        std::tuple(0, 0, 0, 0));
}

TEST(GprsPrm, ReadsScheduleNumbersAsLowBytes) {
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
    EXPECT_EQ(doc.Serialize(), "[Scheduler]\r\nAPN=internet\r\nUID=\r\nPwd=secret\r\nIP=\r\n"
                               "Port=\r\n\r\n[Link]\r\nGPRSConnTimeHour=0\r\nGPRSConnTimeMin=0\r\n"
                               "GPRSPeriod=2\r\nGPRSPeriodData=255\r\n\r\n");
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
    EXPECT_EQ(prm.APN, "internet");
}

TEST(GprsPrm, ApnHoldingAUserPlaceholderIsFilledByTheNextStep) {
    Mdm28_GPRSPrm prm;
    prm.APN = "a<uid>";
    prm.UID = "bob";
    MDMData modem = ModemWith({"<APN>"});
    ApplyGPRSToModem(prm, modem);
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
