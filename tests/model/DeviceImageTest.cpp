/*
 * Checks the byte layouts exchanged with the device: the parameter block, the section table,
 * write, read and GPRS records. Each is encoded and decoded back, and the decoders must refuse
 * input that is cut short or malformed.
 */
#include "model/DeviceImage.h"

#include <gtest/gtest.h>

using namespace mdrv;
using namespace mdrv::image;

namespace {

// Each int becomes one char, so a value such as 0x45 stands for exactly that byte.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) {
        out += static_cast<char>(v);
    }
    return out;
}

} // namespace

TEST(DeviceImage, ParamBlockOfANewModem) {
    MDMData modem;
    // A default modem encodes as nine little-endian 16-bit words, 18 bytes in all.
    EXPECT_EQ(EncodeParamBlock(modem),
              Bytes({0x0A, 0, 0x3C, 0, 0x3C, 0, 0x3C, 0, 0x3C, 0, 0x05, 0, 0x05, 0, 0, 0, 0, 0}));
}

TEST(DeviceImage, ParamBlockKeepsLowWordsAndRoundTrips) {
    MDMData modem;
    modem.InitDelay = 0x12345;
    modem.SpareTimeout = 65535;
    modem.MdmType = 7;
    modem.GPRSPeriodData = 200;
    const std::string block = EncodeParamBlock(modem);
    ASSERT_EQ(block.size(), ParamBlockSize);
    // InitDelay 0x12345 keeps only its low word 0x2345, written low byte first.
    EXPECT_EQ(block.substr(0, 2), Bytes({0x45, 0x23}));
    MDMData back;
    // Decoding accepts bytes past the block, here four of text.
    ASSERT_TRUE(DecodeParamBlock(block + "name", back));
    EXPECT_EQ(back.InitDelay, 0x2345);
    EXPECT_EQ(back.SpareTimeout, 65535); // zero-extended, never negative
    EXPECT_EQ(back.MdmType, 7);          // taken as it comes
    EXPECT_EQ(back.GPRSPeriodData, 200);
    // Seventeen bytes, one short of the block, are refused.
    EXPECT_FALSE(DecodeParamBlock(block.substr(0, 17), back));
}

TEST(DeviceImage, SectTableCarriesFirstIndexesAndCounts) {
    MDMData modem;
    modem.Sects = {MDMSect{0, 0, {{0, "A"}, {0, "B"}}, skInit}, MDMSect{0, 0, {}, skAnswer},
                   MDMSect{0, 0, {{0, "C"}, {0, "D"}, {0, "E"}}, skResult}};
    // Each section takes three bytes: the index of its first string in the running count, its
    // string count, then a third byte. The empty middle section gets first 2 and count 0, so the
    // last section also starts at 2.
    EXPECT_EQ(EncodeSectTable(modem), Bytes({0, 2, 1, 2, 0, 3, 2, 3, 6}));
    std::vector<SectEntry> entries;
    ASSERT_TRUE(DecodeSectTable(EncodeSectTable(modem), entries));
    EXPECT_EQ(entries[2], (SectEntry{2, 3, 6}));
    // Seven bytes leave one byte past the last whole entry, which is refused. Empty input decodes
    // to no entries.
    EXPECT_FALSE(DecodeSectTable(Bytes({0, 2, 1, 2, 0, 3, 9}), entries)); // a stray byte
    EXPECT_TRUE(DecodeSectTable("", entries));
    EXPECT_TRUE(entries.empty());
}

TEST(DeviceImage, WriteRecordsCarryOffsetsAndLengths) {
    std::string packet;
    AppendWriteRecord(packet, {0, 3, 0, "AT"});
    AppendWriteRecord(packet, {1, 3, 3, "ATZ"});
    AppendWriteRecord(packet, {2, 0x102, 7, "ATE0"});
    // A record is one byte, two little-endian words, a length that counts the closing zero, the
    // text, and that zero. So 0x102 appears as 2, 1, and "ATE0" has length 5.
    EXPECT_EQ(packet.substr(0, 9), Bytes({0, 3, 0, 0, 0, 3, 'A', 'T', 0}));
    EXPECT_EQ(packet.substr(9, 10), Bytes({1, 3, 0, 3, 0, 4, 'A', 'T', 'Z', 0}));
    EXPECT_EQ(packet.substr(19, 6), Bytes({2, 2, 1, 7, 0, 5}));
    EXPECT_EQ(packet.size(), WriteRecordSize(2) + WriteRecordSize(3) + WriteRecordSize(4));
    std::vector<WriteRecord> records;
    ASSERT_TRUE(DecodeWriteRecords(packet, records));
    EXPECT_EQ(records[2], (WriteRecord{2, 0x102, 7, "ATE0"}));
    // Each fault of one record alone: its text cut short, its closing byte not zero, a length
    // with no room even for the zero, its head cut short.
    std::string unclosed = packet;
    // The packet's last byte is the zero closing "ATE0".
    unclosed.back() = 'X';
    // The third record starts at byte 19, so 24 bytes stop one byte short of its six-byte head.
    const std::string refused[] = {packet.substr(0, packet.size() - 1), unclosed,
                                   Bytes({0, 3, 0, 0, 0, 0}), packet.substr(0, 24)};
    for (const std::string& bytes : refused) {
        records.clear();
        EXPECT_FALSE(DecodeWriteRecords(bytes, records)) << ::testing::PrintToString(bytes);
    }
}

TEST(DeviceImage, ReadRecordsFailWhenCutShort) {
    std::string answer;
    AppendReadRecord(answer, {9, 2, "OK"});
    AppendReadRecord(answer, {10, 0, ""});
    std::vector<StringRecord> records;
    ASSERT_TRUE(DecodeReadRecords(answer, records));
    EXPECT_EQ(records, (std::vector<StringRecord>{{9, 2, "OK"}, {10, 0, ""}}));
    for (const std::string& cut : {Bytes({1}), Bytes({1, 2}), Bytes({1, 2, 0, 'A'})}) {
        records.clear();
        EXPECT_FALSE(DecodeReadRecords(cut, records)) << cut.size();
    }
}

TEST(DeviceImage, GprsRecordsSkipNothingAndAcceptAnUnterminatedLastText) {
    // Each record is a byte followed by text ended by a zero, except the last, whose text may end
    // with the input. A record whose byte is 0 is kept.
    const auto records = DecodeGprsRecords(Bytes({0, 'a', 0, 7, 'x', 0, 4, '8', '0'}));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1], (GprsRecord{7, "x"}));
    EXPECT_EQ(records[2], (GprsRecord{4, "80"}));
    Mdm28_GPRSPrm prm;
    *GprsField(prm, 2) = "pw";
    EXPECT_EQ(prm.Pwd, "pw");
    EXPECT_EQ(GprsField(prm, 5), nullptr);
}
