/*
 * Checks SimDevice, which maps one request string of bytes to one answer string. A driver write
 * arrives as a parameter block, a section table, string records and an end request, and the
 * device's modem changes only at the end request, which also fires OnStateChanged once.
 * SimDeviceConfig selects the identification fields and image faults that make the answers
 * malformed on purpose. Req builds request bytes, and ModemWithStrings builds a modem with one
 * section of filler strings.
 */
#include "sim/SimDevice.h"
#include "model/DeviceImage.h"

#include <gtest/gtest.h>

using namespace mdrv;
using namespace mdrv::image;
using mdrv::sim::SimDevice;

namespace {

// Each int becomes one char, so values must fit in a byte; the tail, such as an encoded payload,
// follows unchanged.
std::string Req(std::initializer_list<int> values, std::string_view tail = {}) {
    std::string out;
    for (int v : values) {
        out += static_cast<char>(v);
    }
    return out + std::string(tail);
}

// String i is length copies of 'A' + i % 26; for example, i = 27 gives 'B' and i = 39 gives 'N'.
MDMData ModemWithStrings(int count, std::size_t length) {
    MDMData modem;
    modem.Name = "Sim";
    MDMSect sect;
    sect.SectType = skInit;
    for (int i = 0; i < count; ++i) {
        sect.Strings.push_back({static_cast<std::uint16_t>(i), std::string(length, 'A' + i % 26)});
    }
    modem.Sects.push_back(sect);
    return modem;
}

} // namespace

TEST(SimDevice, AnswersTypeCodeAndIdentification) {
    SimDevice device({{0, 3, 1, 0}, "1.030b", "01/02/2010", true});
    // The type code comes back as the four configured bytes, and an unknown request byte gets an
    // empty answer.
    EXPECT_EQ(device.Answer(Req({0x02})), Req({0, 3, 1, 0}));
    EXPECT_EQ(device.Answer(Req({0x11})), "1.030b\t01/02/2010\t5\t7\t1\t0\t0\t2\t12");
    EXPECT_EQ(device.Answer(Req({0x7F})), "");
}

TEST(SimDevice, ParamAnswerCarriesBlockAndName) {
    SimDevice device;
    device.SetModem(ModemWithStrings(0, 0));
    const std::string answer = device.Answer(Req({0x3A, 3, 0}));
    // The name follows the parameter block and ends with one zero byte.
    EXPECT_EQ(answer, EncodeParamBlock(device.Modem()) + "Sim" + std::string(1, '\0'));
}

TEST(SimDevice, StringAnswersArePagedWithinOneShortFrame) {
    SimDevice device;
    device.SetModem(ModemWithStrings(40, 20)); // 24 bytes a record: 10 fit into 255
    std::vector<StringRecord> all;
    std::uint8_t next = 0;
    // At 10 records a page, 40 strings take four pages; each request asks to start at the index
    // after the last one received, and an empty answer ends the loop early.
    for (int page = 0; page < 10; ++page) {
        const std::string answer = device.Answer(Req({0x3A, 3, 2, next}));
        ASSERT_LE(answer.size(), 255u);
        if (answer.empty()) {
            break;
        }
        std::vector<StringRecord> records;
        ASSERT_TRUE(DecodeReadRecords(answer, records));
        all.insert(all.end(), records.begin(), records.end());
        next = static_cast<std::uint8_t>(records.back().index + 1);
    }
    ASSERT_EQ(all.size(), 40u);
    EXPECT_EQ(all[39].index, 39);
    // The last string's letter is 'A' + 39 % 26, which is 'N'.
    EXPECT_EQ(all[39].text, std::string(20, 'N'));
}

TEST(SimDevice, ADriverWriteTakesEffectAtItsEnd) {
    SimDevice device;
    int changes = 0;
    device.OnStateChanged = [&] { ++changes; };
    MDMData modem = ModemWithStrings(2, 3);
    modem.Name = "New";
    device.Answer(Req({0x3A, 4, 0}, EncodeParamBlock(modem) + "New" + std::string(1, '\0')));
    device.Answer(Req({0x3A, 4, 1}, EncodeSectTable(modem)));
    std::string records;
    AppendWriteRecord(records, {0, 0, 0, "AAA"});
    AppendWriteRecord(records, {1, 1, 4, "BBB"});
    device.Answer(Req({0x3A, 4, 2}, records));
    // Until the end request arrives, the parameters, table and records are only staged: the modem
    // keeps its empty name and no change is reported.
    EXPECT_EQ(device.Modem().Name, "");
    EXPECT_EQ(changes, 0);
    device.Answer(Req({0x3A, 4, 3}));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(device.Modem().Name, "New");
    ASSERT_EQ(device.Modem().Sects.size(), 1u);
    EXPECT_EQ(device.Modem().Sects[0].Strings, (std::vector<MDMStr>{{0, "AAA"}, {1, "BBB"}}));
}

TEST(SimDevice, AWriteWithoutASectionTableKeepsTheStringsUnlessItFreesTheDriver) {
    struct Case {
        const char* name;
        std::string written; // the name the parameter request carries
        std::size_t sections;
    };
    for (const Case& c :
         {Case{"the parameters of a named driver", "Quick", 1}, Case{"an empty name", "", 0}}) {
        SimDevice device;
        device.SetModem(ModemWithStrings(2, 3));
        MDMData modem;
        modem.InitDelay = 33;
        device.Answer(
            Req({0x3A, 4, 0}, EncodeParamBlock(modem) + c.written + std::string(1, '\0')));
        // Without a section table, the end request keeps the old strings when the name is not
        // empty, and drops all sections when the written name is empty.
        device.Answer(Req({0x3A, 4, 3}));
        EXPECT_EQ(device.Modem().Name, c.written) << c.name;
        EXPECT_EQ(device.Modem().InitDelay, 33) << c.name;
        ASSERT_EQ(device.Modem().Sects.size(), c.sections) << c.name;
        if (c.sections != 0) {
            EXPECT_EQ(device.Modem().Sects, ModemWithStrings(2, 3).Sects) << c.name;
        }
    }
}

TEST(SimDevice, AnAlteringDeviceKeepsTheFirstStringWithItsLastByteChanged) {
    mdrv::sim::SimDeviceConfig config;
    config.imageFault = mdrv::sim::ImageFault::AlterStringOnWrite;
    // With AlterStringOnWrite the device stores the first written string with its last byte
    // changed and leaves the others as written.
    SimDevice device(config);
    const MDMData modem = ModemWithStrings(2, 3);
    device.Answer(Req({0x3A, 4, 0}, EncodeParamBlock(modem) + "Sim" + std::string(1, '\0')));
    device.Answer(Req({0x3A, 4, 1}, EncodeSectTable(modem)));
    std::string records;
    AppendWriteRecord(records, {0, 0, 0, "AAA"});
    AppendWriteRecord(records, {1, 1, 1, "BBB"});
    device.Answer(Req({0x3A, 4, 2}, records));
    device.Answer(Req({0x3A, 4, 3}));
    ASSERT_EQ(device.Modem().Sects.size(), 1u);
    EXPECT_EQ(device.Modem().Sects[0].Strings, (std::vector<MDMStr>{{0, "AA0"}, {1, "BBB"}}));
    EXPECT_EQ(mdrv::sim::ParseImageFault("alter-string-on-write"),
              mdrv::sim::ImageFault::AlterStringOnWrite);
}

TEST(SimDevice, GprsTextsAreWrittenAndReadBack) {
    SimDevice device;
    // The literal is split so that "\3" and "\4" are not read together with the digits after them
    // as one octal escape; sizeof also counts the final zero, which is sent too.
    static const char written[] = "internet\0\1user\0\2\0\3"
                                  "10.0.0.1\0\4"
                                  "80";
    device.Answer(Req({0x3A, 6, 0}, std::string(written, sizeof written)));
    EXPECT_EQ(device.Gprs().APN, "internet");
    EXPECT_EQ(device.Gprs().Port, "80");
    // The read answer holds five records, including an empty one at index 2.
    const auto records = DecodeGprsRecords(device.Answer(Req({0x3A, 5})));
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[1], (GprsRecord{1, "user"}));
    EXPECT_EQ(records[2], (GprsRecord{2, ""}));
}

TEST(SimDevice, IdentificationCanBeCutShortOrCarryTheTenthField) {
    struct Case {
        int fields;
        std::string answer;
    };
    const Case cases[] = {
        {9, "1.028\t15/03/2009 12:30\t5\t7\t1\t0\t0\t2\t12"},
        {8, "1.028\t15/03/2009 12:30\t5\t7\t1\t0\t0\t2"},
        {10, "1.028\t15/03/2009 12:30\t5\t7\t1\t0\t0\t2\t12\t3"},
        {1, "1.028"},
        {0, ""},
    };
    for (const Case& c : cases) {
        mdrv::sim::SimDeviceConfig config;
        // The field count cuts the identification short, adds a tenth field at 10, or empties it
        // at 0.
        config.identificationFields = c.fields;
        SimDevice device(config);
        EXPECT_EQ(device.Answer(Req({0x11})), c.answer) << c.fields;
    }
}

TEST(SimDevice, DriverAnswersCanBeMalformed) {
    using mdrv::sim::ImageFault;
    const MDMData modem = ModemWithStrings(3, 4); // one section of three strings
    const std::string table = EncodeSectTable(modem);
    struct Case {
        const char* name;
        ImageFault fault;
        std::string sects;
        bool stringsDecode;
    };
    const Case cases[] = {
        {"none", ImageFault::None, table, true},
        {"sect-stray-byte", ImageFault::SectStrayByte, table + '\x01', true},
        {"string-no-zero", ImageFault::StringWithoutZero, table, false},
        {"sect-past-list", ImageFault::SectPastList, table + Req({3, 1, skInit}), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mdrv::sim::ParseImageFault(c.name), c.fault) << c.name;
        mdrv::sim::SimDeviceConfig config;
        config.imageFault = c.fault;
        SimDevice device(config);
        device.SetModem(modem);
        EXPECT_EQ(device.Answer(Req({0x3A, 3, 1})), c.sects) << c.name;
        std::vector<StringRecord> records;
        EXPECT_EQ(DecodeReadRecords(device.Answer(Req({0x3A, 3, 2, 0})), records), c.stringsDecode)
            << c.name;
        // Past the last string the answer stays empty: the reading still ends.
        EXPECT_EQ(device.Answer(Req({0x3A, 3, 2, 3})), "") << c.name;
    }
    // A name that matches no fault gives an empty optional.
    EXPECT_FALSE(mdrv::sim::ParseImageFault("stray").has_value());
}
