// The commissioning record of a write: built from what a real write against the simulated
// device leaves, it holds the driver as written with the password masked, the check's
// result and the image the write sent.
#include "device/CommissioningRecord.h"
#include "DeviceBench.h"
#include "model/DeviceImage.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace mdrv;
using namespace mdrv::test;

namespace {

// The GPRS password. The tests search the record's shown text and its image for these exact bytes
// to prove that the password never reaches either.
constexpr std::string_view Password = "Zx9-pass";

MDMData GprsModem() {
    MDMData modem;
    modem.Name = "Siemens MC35";
    modem.MdmType = 1;
    // The strings carry the `<apn>`, `<uid>` and `<pwd>` placeholders. The record shows the first
    // filled in and the last left as written. The sections are in the order init, GPRS init,
    // answers, which differs from the order the record lists them.
    modem.Sects = {
        {0, 0, {{1, "ATZ"}, {1, "AT+CGDCONT=1,\"IP\",\"<apn>\""}}, skInit},
        {0, 0, {{2, "AT^SICS=0,user,\"<uid>\""}, {2, "AT^SICS=0,passwd,\"<pwd>\""}}, skInitGPRS},
        {0, 0, {{1, "OK"}}, skResult},
    };
    return modem;
}

// The settings the write fills the placeholders from. Its Pwd is the masked password.
Mdm28_GPRSPrm Gprs() {
    Mdm28_GPRSPrm gprs;
    gprs.APN = "internet.beeline.ru";
    gprs.UID = "beeline";
    gprs.Pwd = std::string(Password);
    gprs.IP = "10.0.0.7";
    gprs.Port = "5001";
    return gprs;
}

// A checked write of `modem` into a fresh simulated device, and its record.
struct CheckedWrite {
    // Writes `modem` into slot 0 of an otherwise empty list. `sent` receives what went out and
    // `check` receives the read-back comparison. The bench is the first member, so it is built
    // before the write and outlives every other member.
    explicit CheckedWrite(const MDMData& modem, Mdm28_GPRSPrm settings = Gprs())
        : gprs(std::move(settings)) {
        list.Modems[0] = modem;
        outcome = PutMdmData(list, 0, gprs, &sent, {}, &check);
    }

    // Gives the outcome a backup path with a folder. The first test expects the record to keep
    // only the file name. The record is built for port COM5 and for the device information the
    // bench's simulated device reports.
    CommissioningRecord Record() const {
        ExchangeOutcome withBackup = outcome;
        withBackup.backupFile = "/b/20261218_COM5.dmdrv";
        return MakeCommissioningRecord(
            {withBackup, sent, gprs, &check, CurrentDevInfo(), "COM5", 0});
    }

    DeviceBench bench;
    MDMList list;
    Mdm28_GPRSPrm gprs;
    SentDriver sent;
    DriverComparison check;
    ExchangeOutcome outcome;
};

// Returns "(none)" for a missing label, so a lookup that fails shows up in the expectation's
// output instead of reading past the end.
std::string Value(const std::vector<RecordField>& fields, std::string_view label) {
    const auto found = std::find_if(fields.begin(), fields.end(),
                                    [&](const RecordField& field) { return field.label == label; });
    return found == fields.end() ? "(none)" : found->value;
}

// Every text of the record that a report shows.
std::string ShownText(const CommissioningRecord& record) {
    // Joins every text field, field list, section string, difference and note into one string, so
    // that a single find can show the password appears nowhere.
    std::string all =
        record.time + record.port + record.modemName + record.checkText + record.backupFile;
    for (const auto* fields : {&record.device, &record.parameters, &record.gprs}) {
        for (const RecordField& field : *fields) {
            all += field.label + '\n' + field.value + '\n';
        }
    }
    for (const RecordSection& section : record.sections) {
        for (const std::string& line : section.strings) {
            all += line + '\n';
        }
    }
    for (const auto* lines : {&record.differences, &record.notes}) {
        for (const std::string& line : *lines) {
            all += line + '\n';
        }
    }
    return all;
}

TEST(CommissioningRecord, HoldsTheDriverAsWrittenWithThePasswordMasked) {
    const CheckedWrite write(GprsModem());
    // This is ASSERT rather than EXPECT because every later check reads a record of a write that
    // succeeded.
    ASSERT_TRUE(write.outcome.ok) << ::testing::PrintToString(write.outcome.messages);
    const CommissioningRecord record = write.Record();

    EXPECT_EQ(record.port, "COM5");
    EXPECT_EQ(record.backupFile, "20261218_COM5.dmdrv");
    EXPECT_EQ(record.modemName, "Siemens MC35");
    // The type code and firmware version are what the bench's simulated device identifies itself
    // with.
    EXPECT_EQ(Value(record.device, "Код типа"), "0.3.1.0");
    EXPECT_EQ(Value(record.device, "Версия ПО"), "1.028");
    EXPECT_EQ(Value(record.parameters, "Задержка перед инициализацией, с"), "10");
    EXPECT_EQ(Value(record.parameters, "GPRS модем"), "да");

    // In the order the driver page lists the sections, filled as sent, the password's place
    // showing its placeholder.
    ASSERT_EQ(record.sections.size(), 3u);
    // The answers section, which is third in the driver, comes second here. Each string reads as
    // its quoted text followed by its number. The APN placeholder is replaced by the APN, while
    // `<pwd>` stays as written.
    EXPECT_EQ(record.sections[0].caption, "Инициализация");
    EXPECT_EQ(record.sections[0].strings,
              (std::vector<std::string>{"\"ATZ\" 1",
                                        "\"AT+CGDCONT=1,\"IP\",\"internet.beeline.ru\"\" 1"}));
    EXPECT_EQ(record.sections[1].caption, "Ответы модема");
    EXPECT_EQ(record.sections[2].caption, "Инициализация GPRS");
    EXPECT_EQ(record.sections[2].strings[1], "\"AT^SICS=0,passwd,\"<pwd>\"\" 2");

    EXPECT_EQ(Value(record.gprs, "Имя точки доступа"), "internet.beeline.ru");
    // The password field is masked, and the same password appears in neither the shown text nor
    // the image (checked below).
    EXPECT_EQ(Value(record.gprs, "Пароль"), "********");
    EXPECT_EQ(record.check, RecordCheck::Verified);
    EXPECT_EQ(record.checkText, WriteVerifiedMessage);
    EXPECT_TRUE(record.differences.empty());

    EXPECT_EQ(ShownText(record).find(Password), std::string::npos) << ShownText(record);
    EXPECT_EQ(record.image.find(Password), std::string::npos);
    // The image keeps the placeholder, so it holds the driver's text and not the filled-in
    // command.
    EXPECT_NE(record.image.find("passwd,\"<pwd>\""), std::string::npos);
}

TEST(CommissioningRecord, TheImageIsTheBodiesOfTheDriversWriteRequestsInOrder) {
    // No password in the strings, so the image is the bytes that went out; the strings are
    // long enough to take several packets.
    MDMData modem = GprsModem();
    // Dropping the GPRS section's second string removes the password string, so nothing needs
    // masking and the image must equal the bytes sent.
    modem.Sects[1].Strings.pop_back();
    // Thirty more strings of roughly 27 characters each force the strings write into more than
    // three requests, so that joining across packets is tested.
    for (int i = 0; i < 30; ++i) {
        modem.Sects[0].Strings.push_back({1, "AT+CMD" + std::to_string(i) + std::string(20, 'x')});
    }
    const CheckedWrite write(modem);
    ASSERT_TRUE(write.outcome.ok);
    ASSERT_GT(write.bench.RequestsStartingWith(StringsWrite).size(), 3u);

    std::string sent;
    for (const std::string& request : write.bench.Requests()) {
        const bool driverPart = StartsWith(request, ParamsWrite) ||
                                StartsWith(request, SectsWrite) ||
                                StartsWith(request, StringsWrite);
        // Only driver write requests count, each without its first three characters. The parts are
        // joined in the order they were sent.
        sent += driverPart ? request.substr(3) : std::string();
    }
    EXPECT_EQ(write.Record().image, sent);
}

TEST(CommissioningRecord, TheCheckIsTakenAsItCame) {
    const CheckedWrite write(GprsModem());
    // A copy of the real comparison with row 1 changed to 12. The record should list exactly one
    // difference, "InitDelay: 10 -> 12", marked with "~".
    DriverComparison differs = write.check;
    differs.rows[1].right = "12";
    differs.rows[1].status = DiffStatus::Changed;
    struct Case {
        const char* name;
        const DriverComparison* check;
        RecordCheck expected;
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"not checked", nullptr, RecordCheck::NotChecked, NotCheckedMessage, {}},
        {"verified", &write.check, RecordCheck::Verified, WriteVerifiedMessage, {}},
        {"differs",
         &differs,
         RecordCheck::Differs,
         "Проверка: прочитанное из прибора отличается от записанного: 1 различие",
         {"~ InitDelay: 10 -> 12"}},
    };
    for (const Case& c : cases) {
        // Each case starts from the same successful outcome plus one unrelated message. The
        // not-checked case passes a null check and skips ApplyReadBackCheck. Whatever the case,
        // the notes must keep only that message, not the check's own line.
        ExchangeOutcome outcome = write.outcome;
        outcome.messages = {"Ошибка записи GPRS параметров в прибор"};
        if (c.check != nullptr) {
            ApplyReadBackCheck(outcome, *c.check);
        }
        const CommissioningRecord record = MakeCommissioningRecord(
            {outcome, write.sent, write.gprs, c.check, CurrentDevInfo(), "COM5", 0});
        EXPECT_EQ(record.check, c.expected) << c.name;
        EXPECT_EQ(record.checkText, c.text) << c.name;
        EXPECT_EQ(record.differences, c.lines) << c.name;
        // What else the write said stays; the check's own line is not repeated.
        EXPECT_EQ(record.notes, std::vector<std::string>{"Ошибка записи GPRS параметров в прибор"})
            << c.name;
        // The outcome is used directly here rather than through Record(), so no backup file was
        // set and the record's stays empty.
        EXPECT_EQ(record.backupFile, "") << c.name;
    }
}

TEST(CommissioningRecord, ShowsTheIdentificationAsItCame) {
    DevInfo info;
    info.TypeCode = {0, 3, 1, 0};
    // A tab-separated identification line. Its first two fields get their own labels, and the
    // remaining eight are labelled by position from 3 to 10, with the text kept as sent (for
    // example "1.028b" and "-3").
    ParseIdentification("1.028b\t15/03/2009 12:30\t5\t7\t1\t0\t-3\t2\t12\t44", info);
    const SentDriver sent{GprsModem(), {}};
    const CommissioningRecord record =
        MakeCommissioningRecord({{}, sent, Gprs(), nullptr, info, "/dev/ttyUSB0", 0});
    EXPECT_EQ(record.device, (std::vector<RecordField>{{"Код типа", "0.3.1.0"},
                                                       {"Версия ПО", "1.028b"},
                                                       {"Дата версии", "15/03/2009 12:30"},
                                                       {"Поле 3", "5"},
                                                       {"Поле 4", "7"},
                                                       {"Поле 5", "1"},
                                                       {"Поле 6", "0"},
                                                       {"Поле 7", "-3"},
                                                       {"Поле 8", "2"},
                                                       {"Поле 9", "12"},
                                                       {"Поле 10", "44"}}));

    // The second device type sends no identification text.
    DevInfo second;
    // A device of the second type (Variant1) sends no identification, so the record shows a single
    // line saying so, after the type code.
    second.TypeCode = {0, 3, 1, 1};
    second.Variant1 = true;
    EXPECT_EQ(MakeCommissioningRecord({{}, sent, Gprs(), nullptr, second, "COM1", 0}).device,
              (std::vector<RecordField>{{"Код типа", "0.3.1.1"},
                                        {"Идентификация", "прибор не сообщает версию"}}));
}

// A params-only write lists no sections. Its image is just the encoded parameter block followed by
// the modem name and a terminating zero byte.
TEST(CommissioningRecord, AQuickWriteListsNoStringsAndHashesOnlyWhatItSent) {
    const SentDriver sent{GprsModem(), {}};
    WriteFacts facts{{}, sent, Gprs(), nullptr, DevInfo{}, "COM5", 0};
    facts.parts = WrittenParts::ParamsOnly;
    const CommissioningRecord record = MakeCommissioningRecord(facts);
    EXPECT_TRUE(record.sections.empty());
    EXPECT_FALSE(record.parameters.empty());
    EXPECT_EQ(record.image, image::EncodeParamBlock(sent.modem) + "Siemens MC35" + '\0');
}

// tm_mon is zero-based, so 11 is the twelfth month. With tm_isdst at -1, mktime decides daylight
// saving itself, so the round trip yields the same wall-clock time in any time zone.
TEST(CommissioningRecord, TheTimeIsLocal) {
    std::tm noon{};
    noon.tm_year = 2026 - 1900;
    noon.tm_mon = 11;
    noon.tm_mday = 18;
    noon.tm_hour = 1;
    noon.tm_min = 30;
    noon.tm_sec = 15;
    noon.tm_isdst = -1;
    EXPECT_EQ(LocalTimeText(std::mktime(&noon)), "2026-12-18 01:30:15");
}

} // namespace
