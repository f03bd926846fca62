// The device image requests: the bytes the PC writes for a driver, how a driver and the GPRS
// texts are read back, and what makes a read or a write fail.
#include "device/MdmDevice.h"
#include "DeviceBench.h"
#include "model/DeviceImage.h"

#include <gtest/gtest.h>

using namespace mdrv;
using namespace mdrv::test;

namespace {

// Sections of the given texts, of kinds 1, 2, 3 ... in order; masks count up over the modem.
MDMData MakeModem(std::string name, const std::vector<std::vector<std::string>>& sections) {
    MDMData modem;
    modem.Name = std::move(name);
    // Masks keep counting across sections, so string n of the whole modem gets ResMask n − 1. With
    // sections of 2 and 3 strings, the second section's masks are 2, 3 and 4.
    std::uint16_t mask = 0;
    // Each section takes the next type after the previous one. An empty text list still adds a
    // section, with no strings.
    std::uint8_t kind = skInit;
    for (const std::vector<std::string>& texts : sections) {
        MDMSect sect;
        sect.SectType = kind++;
        for (const std::string& text : texts) {
            sect.Strings.push_back({mask++, text});
        }
        modem.Sects.push_back(std::move(sect));
    }
    return modem;
}

// count copies of one text made of length repetitions of letter.
std::vector<std::string> Texts(int count, std::size_t length, char letter = 'A') {
    return std::vector<std::string>(std::size_t(count), std::string(length, letter));
}

// Everything the device image keeps of a driver: the first-string index and count of a
// section are the reader's bookkeeping.
void ExpectSameDriver(const MDMData& expected, const MDMData& got, const std::string& where) {
    EXPECT_EQ(got.Name, expected.Name) << where;
    // Parameters are compared through their encoded block, so a field counts here only if it goes
    // into that block.
    EXPECT_EQ(image::EncodeParamBlock(got), image::EncodeParamBlock(expected)) << where;
    ASSERT_EQ(got.Sects.size(), expected.Sects.size()) << where;
    for (std::size_t i = 0; i < got.Sects.size(); ++i) {
        EXPECT_EQ(got.Sects[i].SectType, expected.Sects[i].SectType) << where << " " << i;
        EXPECT_EQ(got.Sects[i].Strings, expected.Sects[i].Strings) << where << " " << i;
    }
}

// Every string-read request must be four bytes long, and its last byte is the index it asks from.
// The indexes are collected in the order they were sent.
std::vector<int> StringReadIndexes(const DeviceBench& bench) {
    std::vector<int> indexes;
    for (const std::string& request : bench.RequestsStartingWith(StringsRead)) {
        EXPECT_EQ(request.size(), 4u);
        // Casting through uint8_t keeps indexes from 128 to 255 from turning negative when char is
        // signed.
        indexes.push_back(static_cast<std::uint8_t>(request.back()));
    }
    return indexes;
}

// A default driver with a one-letter name writes three requests: a 23-byte parameter block that
// carries the name, a section table with nothing after its command bytes, and the end request. No
// string request goes out when there are no sections. The device's stored name changes only after
// the end request.
TEST(DriverWrite, ANewModemNamedMGivesTheParameterBlockAndItsName) {
    DeviceBench bench;
    MDMData modem;
    modem.Name = "M";
    ASSERT_TRUE(WriteModemToDevice(modem, bench.module.FDevPack()));
    const std::string params =
        Bytes({0x3A, 0x04, 0x00, 0x0A, 0x00, 0x3C, 0x00, 0x3C, 0x00, 0x3C, 0x00, 0x3C,
               0x00, 0x05, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4D, 0x00});
    ASSERT_EQ(params.size(), 23u);
    EXPECT_EQ(bench.Requests(), (std::vector<std::string>{params, SectsWrite, EndWrite}));
    EXPECT_EQ(bench.device.Modem().Name, "M");
}

TEST(DriverWrite, SectionEntriesCountStringsFromTheModemsStart) {
    DeviceBench bench;
    const MDMData modem = MakeModem("S", {Texts(2, 2), {}, Texts(3, 2)});
    ASSERT_TRUE(WriteModemToDevice(modem, bench.module.FDevPack()));
    // Each section entry is three bytes: first-string index, string count, type. For sections of
    // 2, 0 and 3 strings this gives (0,2,1), (2,0,2) and (2,3,3). The empty section points at
    // index 2, where the next string starts.
    EXPECT_EQ(bench.RequestsStartingWith(SectsWrite),
              std::vector<std::string>{SectsWrite + Bytes({0, 2, 1, 2, 0, 2, 2, 3, 3})});
    // One packet a section, the empty section's with the command bytes alone.
    const std::vector<std::string> packets = bench.RequestsStartingWith(StringsWrite);
    // One packet per section, the middle one empty.
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[1], StringsWrite);
    std::vector<image::WriteRecord> records;
    // substr(3) skips the three command bytes. The third section's first record has the modem-wide
    // index 2.
    ASSERT_TRUE(image::DecodeWriteRecords(std::string_view(packets[2]).substr(3), records));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].index, 2);
}

// Each record is: index byte, 16-bit mask low byte first, 16-bit offset of the text within all the
// modem's strings, length counting the closing zero, text, zero. Offsets add up each text plus its
// zero: 0, 0+3 = 3, 3+4 = 7.
TEST(DriverWrite, StringRecordsCarryIndexMaskOffsetAndLength) {
    DeviceBench bench;
    MDMData modem = MakeModem("S", {{"AT", "ATZ", "ATE0"}});
    modem.Sects[0].Strings[2].ResMask = 0x0305;
    ASSERT_TRUE(WriteModemToDevice(modem, bench.module.FDevPack()));
    const std::string expected =
        StringsWrite + Bytes({0, 0x00, 0x00, 0, 0, 3, 'A', 'T', 0,      //
                              1, 0x01, 0x00, 3, 0, 4, 'A', 'T', 'Z', 0, //
                              2, 0x05, 0x03, 7, 0, 5, 'A', 'T', 'E', '0', 0});
    EXPECT_EQ(bench.RequestsStartingWith(StringsWrite), std::vector<std::string>{expected});
}

TEST(DriverWrite, ALongSectionGoesOutInPacketsWithoutGaps) {
    DeviceBench bench;
    // 107 bytes a record: two fit into a request after its three command bytes.
    const MDMData modem = MakeModem("S", {Texts(5, 100, 'a'), Texts(3, 100, 'b')});
    ASSERT_TRUE(WriteModemToDevice(modem, bench.module.FDevPack()));
    const std::vector<std::string> packets = bench.RequestsStartingWith(StringsWrite);
    // A record of a 100-character text is 6 header bytes plus 101, which is 107. Two records take
    // 3 + 214 = 217 bytes and three would take 324, so five strings go out as 2 + 2 + 1 and three
    // as 2 + 1.
    ASSERT_EQ(packets.size(), 5u); // 2 + 2 + 1, then 2 + 1
    int nextIndex = 0;
    int nextOffset = 0;
    for (std::size_t p = 0; p < packets.size(); ++p) {
        // No string request may exceed 245 bytes.
        EXPECT_LE(packets[p].size(), 245u);
        std::vector<image::WriteRecord> records;
        ASSERT_TRUE(image::DecodeWriteRecords(std::string_view(packets[p]).substr(3), records));
        EXPECT_EQ(records.size(), p == 2 || p == 4 ? 1u : 2u) << p;
        for (const image::WriteRecord& record : records) {
            EXPECT_EQ(record.index, nextIndex);
            EXPECT_EQ(record.offset, nextOffset);
            // A packet holds strings of one section only.
            EXPECT_EQ(record.text[0], p < 3 ? 'a' : 'b') << p;
            ++nextIndex;
            // Index and offset continue across packets and across sections without gaps. Each
            // 100-character text moves the offset on by 101.
            nextOffset += int(record.text.size()) + 1;
        }
    }
    EXPECT_EQ(nextIndex, 8);
    // The device ends up holding the same driver that was written.
    ExpectSameDriver(modem, bench.device.Modem(), "device");
}

// Without a name, no section or string request is sent even though the modem has a section. The
// parameter request ends with a lone zero byte where a name would go.
TEST(DriverWrite, AModemWithoutANameIsParametersThenEnd) {
    DeviceBench bench;
    MDMData modem = MakeModem("", {{"AT"}});
    modem.InitDelay = 7;
    ASSERT_TRUE(WriteModemToDevice(modem, bench.module.FDevPack()));
    const std::vector<std::string> requests = bench.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], ParamsWrite + image::EncodeParamBlock(modem) + Bytes({0}));
    EXPECT_EQ(requests[1], EndWrite);
}

TEST(DriverWrite, WordsAboveFFFFGoOutAsTheirLow16Bits) {
    DeviceBench bench;
    MDMData modem;
    modem.Name = "W";
    modem.InitDelay = 0x12345;
    modem.CmdDelay = 0x10000;
    modem.SpareTimeout = 65535;
    ASSERT_TRUE(WriteModemToDevice(modem, bench.module.FDevPack()));
    const std::string params = bench.RequestsStartingWith(ParamsWrite).at(0);
    // Words go out low byte first. 0x12345 keeps 0x2345 at bytes 3 and 4. 65535 and 0x10000 appear
    // at bytes 11 and 13, as FFFF and 0000.
    EXPECT_EQ(params.substr(3, 2), Bytes({0x45, 0x23}));
    EXPECT_EQ(params.substr(11, 2), Bytes({0xFF, 0xFF}));
    EXPECT_EQ(params.substr(13, 2), Bytes({0x00, 0x00}));
}

TEST(DriverWrite, OnlyTheEndRequestWaitsLongerForItsAnswer) {
    struct Case {
        std::string request;
        int delayMs;
        bool ok;
    };
    // The device stores the driver before it answers the end request: 1500 ms for that one.
    const Case cases[] = {
        {EndWrite, 1480, true},
        {EndWrite, 1520, false},
        {ParamsWrite, 390, true},
        {ParamsWrite, 420, false},
    };
    // 1480 and 1520 ms sit either side of the 1500 ms the end request waits. 390 and 420 ms sit
    // either side of the 400 ms that other requests wait.
    for (const Case& c : cases) {
        DeviceBench bench;
        bench.answerDelay = [&](std::string_view request) {
            return StartsWith(request, c.request) ? c.delayMs : 0;
        };
        // An empty, unnamed driver sends only the parameter and end requests. Byte 2 of the
        // request is printed to tell the two cases apart.
        EXPECT_EQ(WriteModemToDevice(MDMData{}, bench.module.FDevPack()), c.ok)
            << int(c.request[2]) << " " << c.delayMs;
        // The longer wait is for that one request only.
        EXPECT_EQ(bench.module.FDevPack().NextWaitTimeOut, 0);
    }
}

TEST(DriverWrite, AModemTheImageCannotHoldIsNotSentAtAll) {
    struct Case {
        const char* name;
        MDMData modem;
        bool fits;
    };
    // Two sections of 128 strings each, 256 in all.
    std::vector<std::vector<std::string>> manyStrings(2, Texts(128, 1));
    // A single text of 235 characters makes a record of 6 + 235 + 1 = 242 bytes, and with the
    // three command bytes that is 245. A name of 223 characters gives 21 + 223 + 1 = 245 in the
    // parameter request. One more character goes past 245 in either case. The string count must
    // stay below 256. 100 texts of 700 characters take 70100 bytes, more than 16-bit offsets can
    // reach.
    const Case cases[] = {
        {"a text of 235 characters", MakeModem("L", {Texts(1, 235)}), true},
        {"a text of 236 characters", MakeModem("L", {Texts(1, 236)}), false},
        {"a long text in a later section", MakeModem("L", {Texts(2, 5), Texts(1, 300)}), false},
        {"255 strings", MakeModem("L", {Texts(128, 1), Texts(127, 1)}), true},
        {"256 strings", MakeModem("L", manyStrings), false},
        {"256 strings in one section", MakeModem("L", {Texts(256, 1)}), false},
        {"more than 65535 text bytes", MakeModem("L", {Texts(100, 700)}), false},
        {"a name of 223 characters", MakeModem(std::string(223, 'N'), {{"AT"}}), true},
        {"a name of 224 characters", MakeModem(std::string(224, 'N'), {{"AT"}}), false},
    };
    for (const Case& c : cases) {
        DeviceBench bench;
        EXPECT_EQ(WriteModemToDevice(c.modem, bench.module.FDevPack()), c.fits) << c.name;
        if (c.fits) {
            ExpectSameDriver(c.modem, bench.device.Modem(), c.name);
        } else {
            // A refused driver writes nothing at all to the port.
            EXPECT_TRUE(bench.port.Writes.empty()) << c.name;
        }
    }
}

TEST(DriverWrite, AFailedRequestEndsTheWrite) {
    // Answers: parameters, sections, three string packets, one more for the second section,
    // end.
    for (int dropped = 1; dropped <= 7; ++dropped) {
        // DropNth loses the answer to the dropped-th request. The write stops there, so exactly
        // that many requests are seen.
        DeviceBench bench({}, {sim::FaultMode::DropNth, dropped});
        // Five texts of 100 characters need three packets (2 + 2 + 1) and the second section needs
        // one, so the end request is the seventh.
        const MDMData modem = MakeModem("S", {Texts(5, 100), Texts(1, 3)});
        EXPECT_FALSE(WriteModemToDevice(modem, bench.module.FDevPack())) << dropped;
        EXPECT_EQ(bench.Requests().size(), std::size_t(dropped)) << dropped;
        // Until the end request arrives the device keeps its driver.
        EXPECT_EQ(bench.device.Modem().Name, dropped == 7 ? "S" : "") << dropped;
    }
}

class DriverRead : public ::testing::Test {
protected:
    // A list whose fifteen slots all hold a modem.
    static MDMList FullList() {
        MDMList list;
        for (int i = 0; i < ModemSlotCount; ++i) {
            list.Modems[std::size_t(i)] = MakeModem("Old " + std::to_string(i), {{"AT"}});
        }
        return list;
    }

    // Counts the slots whose name is not empty.
    static int NamedSlots(const MDMList& list) {
        int named = 0;
        for (const MDMData& modem : list.Modems) {
            named += modem.Name.empty() ? 0 : 1;
        }
        return named;
    }

    static MDMData DeviceDriver() {
        MDMData modem = MakeModem("Dev", {{"AT", "ATZ"}, {"ATE0", "AT+X", "ATD"}});
        modem.InitDelay = 77;
        modem.MdmType = 200;
        modem.GPRSPeriod = 9;
        return modem;
    }
};

// A successful read puts the device's driver into slot 1, clears ErrorText, and leaves every other
// slot without a name or sections. The second section's FirstStr and StrCount are 2 and 3, because
// the first section holds two strings.
TEST_F(DriverRead, TheDevicesDriverTakesSlotOneAndFreesTheOthers) {
    DeviceBench bench;
    bench.device.SetModem(DeviceDriver());
    MDMList list = FullList();
    list.ErrorText = "stale";
    ASSERT_TRUE(ReadModemFromDevice(list, bench.module.FDevPack()));
    EXPECT_TRUE(list.ErrorText.empty());
    ExpectSameDriver(DeviceDriver(), list.Modems[0], "slot 1");
    EXPECT_EQ(list.Modems[0].Sects[1].FirstStr, 2);
    EXPECT_EQ(list.Modems[0].Sects[1].StrCount, 3);
    EXPECT_EQ(NamedSlots(list), 1);
    for (std::size_t i = 1; i < list.Modems.size(); ++i) {
        EXPECT_TRUE(list.Modems[i].Sects.empty()) << i;
    }
}

TEST_F(DriverRead, TheNameStopsAtAZeroByte) {
    // The name read back is "Dev" whether or not the simulator ends it with a zero byte.
    for (const bool zero : {true, false}) {
        sim::SimDeviceConfig config;
        config.nameEndsWithZero = zero;
        DeviceBench bench(config);
        bench.device.SetModem(DeviceDriver());
        MDMList list;
        ASSERT_TRUE(ReadModemFromDevice(list, bench.module.FDevPack())) << zero;
        EXPECT_EQ(list.Modems[0].Name, "Dev") << zero;
    }
}

TEST_F(DriverRead, MalformedOrMissingAnswersLeaveNoSlotNamed) {
    struct Case {
        const char* name;
        sim::ImageFault imageFault;
        sim::SimFaults faults;
        bool paramsRead;
    };
    const Case cases[] = {
        {"a stray byte after the section table", sim::ImageFault::SectStrayByte, {}, true},
        {"a string record without its zero byte", sim::ImageFault::StringWithoutZero, {}, true},
        {"a section past the string list", sim::ImageFault::SectPastList, {}, true},
        {"no answer to the parameters", sim::ImageFault::None, {sim::FaultMode::DropNth, 1}, false},
        {"no answer to the sections", sim::ImageFault::None, {sim::FaultMode::DropNth, 2}, true},
        {"no answer to the strings", sim::ImageFault::None, {sim::FaultMode::DropNth, 3}, true},
    };
    // Any malformed answer or missing answer fails the whole read, sets the read error text, and
    // leaves every slot unnamed and without sections.
    for (const Case& c : cases) {
        sim::SimDeviceConfig config;
        config.imageFault = c.imageFault;
        DeviceBench bench(config, c.faults);
        bench.device.SetModem(DeviceDriver());
        MDMList list = FullList();
        EXPECT_FALSE(ReadModemFromDevice(list, bench.module.FDevPack())) << c.name;
        EXPECT_EQ(list.ErrorText, "Ошибка чтения параметров модемов из прибора") << c.name;
        EXPECT_EQ(NamedSlots(list), 0) << c.name;
        for (const MDMData& modem : list.Modems) {
            EXPECT_TRUE(modem.Sects.empty()) << c.name;
        }
        // The parameters keep what was read.
        EXPECT_EQ(list.Modems[0].InitDelay, c.paramsRead ? 77 : 10) << c.name;
    }
}

// A driver whose text no file could hold (it would split into other lines and slots of the
// text format, or read back as a free slot) is refused before it replaces the database.
TEST_F(DriverRead, TextTheFilesCannotHoldIsRefusedAndTheDatabaseKept) {
    struct Case {
        const char* what;
        MDMData modem;
        const char* reason;
    };
    const Case cases[] = {
        {"CR LF in the name", MakeModem("Evil\r\n[ModemList]\r\nItem2=Injected", {{"AT"}}),
         "имя модема \"Evil\\r\\n[ModemList]\\r\\nItem2=Injected\" содержит управляющий символ"},
        {"blanks for a name", MakeModem("  ", {{"AT"}}),
         "имя модема \"  \" состоит из одних пробелов"},
        {"ESC in a string", MakeModem("Dev", {{"AT", "AT\x1b[2J"}}),
         "модем \"Dev\", секция \"Инициализация\", строка 2 \"AT\\x1b[2J\" содержит "
         "управляющий символ"},
    };
    // The error is ReadModemError, a colon, a line break and the reason. The reason quotes the
    // text with control characters escaped and gives a section name and a 1-based string number
    // for strings.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceBench bench;
        bench.device.SetModem(c.modem);
        MDMList list = FullList();
        EXPECT_FALSE(ReadModemFromDevice(list, bench.module.FDevPack()));
        EXPECT_EQ(list.ErrorText, std::string(ReadModemError) + ":\n" + c.reason);
        // Each slot is compared with a freshly built FullList, so the list is left exactly as it
        // was before the read.
        for (int i = 0; i < ModemSlotCount; ++i) {
            EXPECT_EQ(list.Modems[std::size_t(i)], FullList().Modems[std::size_t(i)]) << i;
        }
    }
}

TEST_F(DriverRead, StringsAreAskedForFromTheIndexAfterTheLastAnswer) {
    DeviceBench bench;
    // 24 bytes a record: the first answer ends with index 9.
    bench.device.SetModem(MakeModem("P", {Texts(7, 20), Texts(5, 20, 'B')}));
    MDMList list;
    ASSERT_TRUE(ReadModemFromDevice(list, bench.module.FDevPack()));
    // Each request starts just after the last index in the previous answer. Twelve strings use
    // indexes 0 to 11, so the request at 12 asks past the last string.
    EXPECT_EQ(StringReadIndexes(bench), (std::vector<int>{0, 10, 12}));
    ExpectSameDriver(bench.device.Modem(), list.Modems[0], "slot 1");
}

TEST_F(DriverRead, TheStringIndexDoesNotWrapPast255) {
    DeviceBench bench;
    bench.device.SetModem(MakeModem("Full", {Texts(128, 1), Texts(128, 1, 'B')}));
    MDMList list;
    ASSERT_TRUE(ReadModemFromDevice(list, bench.module.FDevPack()));
    const std::vector<int> asked = StringReadIndexes(bench);
    ASSERT_FALSE(asked.empty());
    // The requested indexes must strictly increase. After the highest one-byte index, the reader
    // must not go back to 0 and read strings again.
    EXPECT_TRUE(std::is_sorted(asked.begin(), asked.end()) &&
                std::adjacent_find(asked.begin(), asked.end()) == asked.end())
        << ::testing::PrintToString(asked);
    ExpectSameDriver(bench.device.Modem(), list.Modems[0], "slot 1");
}

TEST_F(DriverRead, AnEmptyDeviceGivesAnEmptySlotOne) {
    DeviceBench bench;
    MDMList list = FullList();
    ASSERT_TRUE(ReadModemFromDevice(list, bench.module.FDevPack()));
    EXPECT_EQ(NamedSlots(list), 0);
    EXPECT_TRUE(list.Modems[0].Sects.empty());
    // An empty device still gets one string request at index 0, and slot 1 is left empty.
    EXPECT_EQ(StringReadIndexes(bench), std::vector<int>{0});
}

Mdm28_GPRSPrm Gprs(std::string apn, std::string uid, std::string pwd, std::string ip,
                   std::string port) {
    Mdm28_GPRSPrm prm;
    prm.APN = std::move(apn);
    prm.UID = std::move(uid);
    prm.Pwd = std::move(pwd);
    prm.IP = std::move(ip);
    prm.Port = std::move(port);
    return prm;
}

TEST(GprsExchange, ReadTrimsTheTextsAndClearsTheSchedule) {
    DeviceBench bench;
    bench.device.SetGprs(Gprs(" internet \t", "", "pw", "10.0.0.1\r\n", "8080"));
    Mdm28_GPRSPrm prm = Gprs("old", "old", "old", "old", "old");
    prm.GPRSPeriod = 4;
    prm.GPRSConnTimeHour = 3;
    prm.ErrorText = "stale";
    // Reading trims blanks, tabs and CR LF from both ends of each text, sets GPRSPeriod and
    // GPRSConnTimeHour to 0 and clears ErrorText.
    ASSERT_TRUE(ReadGPRSFromDevice(prm, bench.module.FDevPack()));
    EXPECT_EQ(prm.APN, "internet");
    EXPECT_EQ(prm.UID, "");
    EXPECT_EQ(prm.Pwd, "pw");
    EXPECT_EQ(prm.IP, "10.0.0.1");
    EXPECT_EQ(prm.Port, "8080");
    EXPECT_EQ(prm.GPRSPeriod, 0);
    EXPECT_EQ(prm.GPRSConnTimeHour, 0);
    EXPECT_TRUE(prm.ErrorText.empty());
}

TEST(GprsExchange, AReadWithoutAnswerEmptiesTheRecord) {
    // Silent on the first request: the device never answers the read.
    DeviceBench bench({}, {sim::FaultMode::Silent, 1});
    Mdm28_GPRSPrm prm = Gprs("old", "old", "old", "old", "old");
    EXPECT_FALSE(ReadGPRSFromDevice(prm, bench.module.FDevPack()));
    EXPECT_EQ(prm.ErrorText, "Ошибка чтения GPRS параметров из прибора");
    // A failed read empties the texts instead of keeping the old values.
    EXPECT_EQ(prm.APN, "");
    EXPECT_EQ(prm.Port, "");
}

TEST(GprsExchange, WriteSendsTheTrimmedTextsInFieldOrder) {
    DeviceBench bench;
    Mdm28_GPRSPrm prm = Gprs(" apn ", "", "pw", "1.2.3.4", "80 ");
    // Writing trims the caller's record in place. The request is GprsWrite, then for each field
    // its number (0 to 4), its text and a zero, in the order APN, UID, password, IP, port. An
    // empty UID still sends its number and zero.
    ASSERT_TRUE(WriteGPRSToDevice(prm, bench.module.FDevPack()));
    EXPECT_EQ(prm.APN, "apn");
    EXPECT_EQ(prm.Port, "80");
    const std::string expected = GprsWrite + Bytes({0}) + "apn" + Bytes({0, 1, 0, 2}) + "pw" +
                                 Bytes({0, 3}) + "1.2.3.4" + Bytes({0, 4}) + "80" + Bytes({0});
    EXPECT_EQ(bench.Requests(), std::vector<std::string>{expected});
    EXPECT_EQ(bench.device.Gprs().IP, "1.2.3.4");
}

TEST(GprsExchange, EachTextIsSentUpToItsLimitAndRefusedBeyondBeforeAnythingGoesOut) {
    const std::pair<int, const char*> fields[] = {
        {100, "Имя точки доступа"}, {32, "Имя пользователя"}, {32, "Пароль"},
        {61, "IP адрес"},           {8, "IP порт"},
    };
    // Limits are 100, 32, 32, 61 and 8 characters, measured after trimming, so the added blanks do
    // not count. A text one character over the limit refuses the whole write before anything is
    // sent. The error names the field, the limit and the length.
    for (int field = 0; field < 5; ++field) {
        const auto [limit, name] = fields[field];
        for (const int length : {limit, limit + 1}) {
            // Every other field at its limit too: the request is full.
            Mdm28_GPRSPrm prm =
                Gprs(std::string(100, 'a'), std::string(32, 'u'), std::string(32, 'p'),
                     std::string(61, 'i'), std::string(8, 'o'));
            *image::GprsField(prm, field) = " " + std::string(std::size_t(length), 'x') + " ";
            DeviceBench bench;
            const bool sent = WriteGPRSToDevice(prm, bench.module.FDevPack());
            const std::string where = std::string(name) + " " + std::to_string(length);
            if (length == limit) {
                ASSERT_TRUE(sent) << where << ": " << prm.ErrorText;
                EXPECT_EQ(*image::GprsField(bench.device.Gprs(), field),
                          std::string(std::size_t(length), 'x'))
                    << where;
                // The port is the last field, so checking it shows that a request full to every
                // limit arrived complete.
                EXPECT_EQ(bench.device.Gprs().Port, field == 4 ? "xxxxxxxx" : "oooooooo");
            } else {
                EXPECT_FALSE(sent) << where;
                EXPECT_TRUE(bench.port.Writes.empty()) << where;
                EXPECT_EQ(prm.ErrorText, "Ошибка записи GPRS параметров в прибор: поле \"" +
                                             std::string(name) + "\" длиннее " +
                                             std::to_string(limit) + " символов (" +
                                             std::to_string(length) + ")");
            }
        }
    }
}

TEST(GprsExchange, AWriteWithoutAnswerIsReported) {
    DeviceBench bench({}, {sim::FaultMode::Silent, 1});
    Mdm28_GPRSPrm prm = Gprs("apn", "", "", "", "");
    // With no answer, the write error text carries no reason after it.
    EXPECT_FALSE(WriteGPRSToDevice(prm, bench.module.FDevPack()));
    EXPECT_EQ(prm.ErrorText, "Ошибка записи GPRS параметров в прибор");
}

} // namespace
