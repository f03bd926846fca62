// The two device commands, read and write, as whole device jobs against the simulated
// device: what the user is told, what the database and the GPRS record hold afterwards, and
// that every fault of the line ends the job in time with the port released.
#include "device/DeviceExchange.h"
#include "DeviceBench.h"
#include "model/DeviceImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <utility>

using namespace mdrv;
using namespace mdrv::test;

namespace {

// Message heads the commands start their user messages with. Most tests match only these heads
// through ExpectMessagesBeginWith; the Messages tests compare whole texts that begin with them.
const std::string NotConnected = "Прибор не подключен";
const std::string NoModems = "Этот прибор не поддерживает работу с модемами";
const std::string ReadFailed = "Ошибка чтения параметров модемов из прибора";
const std::string WriteFailed = "Ошибка записи параметров модемов в прибор";
const std::string GprsReadFailed = "Ошибка чтения GPRS параметров из прибора";
const std::string GprsWriteFailed = "Ошибка записи GPRS параметров в прибор";

// The messages in order, each beginning with its expected text: what follows names the port,
// the line's reason and what to check.
void ExpectMessagesBeginWith(const std::vector<std::string>& seen,
                             const std::vector<std::string>& expected, const std::string& where) {
    // An ASSERT inside a void helper returns from the helper alone, so the loop below never
    // indexes past either list; the test goes on, and the whole seen list is printed to show what
    // came instead.
    ASSERT_EQ(seen.size(), expected.size()) << where << ": " << ::testing::PrintToString(seen);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // Only the start is compared: NotConnected plus " (порт ...)" passes against NotConnected,
        // and an empty expected text passes against any message.
        EXPECT_TRUE(StartsWith(seen[i], expected[i])) << where << ": " << seen[i];
    }
}

// Virtual time a command may take, faults included.
constexpr std::int64_t BudgetMs = 5000;

// Sections take consecutive SectType values from skInit, and strings are numbered from 1 within
// each section. For example, {{"AT", "ATZ"}, {"AT+CGATT=1"}} gives section skInit with strings 1
// "AT" and 2 "ATZ", then section skInit + 1 with string 1 "AT+CGATT=1".
MDMData Modem(std::string name, std::vector<std::vector<std::string>> sections) {
    MDMData modem;
    modem.Name = std::move(name);
    std::uint8_t kind = skInit;
    for (const std::vector<std::string>& texts : sections) {
        MDMSect sect;
        sect.SectType = kind++;
        for (const std::string& text : texts) {
            // The number is taken before the push, so the size is 0 for the first string, giving
            // 1, then 2, and so on.
            sect.Strings.push_back({std::uint16_t(sect.Strings.size() + 1), text});
        }
        modem.Sects.push_back(std::move(sect));
    }
    return modem;
}

// The device's own driver and GPRS texts before a command.
MDMData DeviceDriver() {
    // The schedule values 7, 45, 2 and 30 all differ from EditorGprs (12, 5, 1, 3), so a test can
    // tell whether a GPRS record took its schedule from this driver.
    MDMData modem = Modem("Device", {{"AT", "ATZ"}, {"AT+CGATT=1"}});
    modem.InitDelay = 21;
    modem.GPRSConnTimeHour = 7;
    modem.GPRSConnTimeMin = 45;
    modem.GPRSPeriod = 2;
    modem.GPRSPeriodData = 30;
    return modem;
}

// The editor's database: three modems, the third one with GPRS placeholders.
MDMList EditorList() {
    // Only slots 0 to 2 get names and the rest keep empty ones, so NamedSlots reports 3 for a
    // database no command has touched.
    MDMList list;
    list.Modems[0] = Modem("First", {{"ATQ0"}});
    list.Modems[1] = Modem("Second", {{"ATV1", "ATE1"}});
    // The placeholders <APN>, <uid>, <Pwd>, <port> and <ip> are what the write test expects to
    // find filled from EditorGprs in the copy sent. The four sections take SectType skInit to
    // skInit + 3.
    list.Modems[2] = Modem("Third", {{"ATZ", "AT+CGDCONT=1,\"IP\",\"<APN>\""},
                                     {"AT#USERID=\"<uid>\"", "AT#PASSW=\"<Pwd>\""},
                                     {"AT#SKTD=0,<port>,\"<ip>\""},
                                     {"NO CARRIER"}});
    list.Modems[2].InitDelay = 70000; // above 16 bits: the device keeps the low ones
    list.Modems[2].MdmType = 3;
    return list;
}

// Every text and every schedule field differs from DeviceGprs and DeviceDriver, so after a command
// the tests can tell which side each value came from.
Mdm28_GPRSPrm EditorGprs() {
    Mdm28_GPRSPrm prm;
    prm.APN = "internet.mts.ru";
    prm.UID = "mts";
    prm.Pwd = "mts";
    prm.IP = "10.20.30.40";
    prm.Port = "8001";
    prm.GPRSConnTimeHour = 12;
    prm.GPRSConnTimeMin = 5;
    prm.GPRSPeriod = 1;
    prm.GPRSPeriodData = 3;
    return prm;
}

// Counts slots with a non-empty name: 3 means the editor's database is untouched, 1 means it was
// replaced by the single driver the device holds, and 0 means a failed read emptied it.
int NamedSlots(const MDMList& list) {
    int named = 0;
    for (const MDMData& modem : list.Modems) {
        named += modem.Name.empty() ? 0 : 1;
    }
    return named;
}

// Only the five texts are compared; the schedule fields are checked separately, directly or
// through SameSchedule.
bool SameGprsTexts(const Mdm28_GPRSPrm& a, const Mdm28_GPRSPrm& b) {
    return a.APN == b.APN && a.UID == b.UID && a.Pwd == b.Pwd && a.IP == b.IP && a.Port == b.Port;
}

// One command on a fresh simulated device holding DeviceDriver() and DeviceGprs().
class Command {
public:
    // Each Command builds its own DeviceBench, and that bench registers its module on construction
    // and unregisters it on destruction. Commands in a loop therefore run one after another, each
    // on a fresh device and line.
    explicit Command(sim::SimDeviceConfig config = {}, sim::SimFaults faults = {})
        : bench(std::move(config), faults) {
        // The device is seeded before any command, so a read returns DeviceDriver and DeviceGprs,
        // and tests can check afterwards whether it still holds the driver named "Device".
        bench.device.SetModem(DeviceDriver());
        bench.device.SetGprs(DeviceGprs());
    }

    // GetMdmData fills list and gprs in place. They start as the editor's data, so a failure shows
    // exactly which of them the command touched.
    ExchangeOutcome Read() {
        return Timed([&] { return GetMdmData(list, gprs); });
    }
    ExchangeOutcome Write(int slot) {
        // The address of sent lets the command record the driver copy it sent, with placeholders
        // already filled, for later comparison.
        return Timed([&] { return PutMdmData(list, slot, gprs, &sent); });
    }
    ExchangeOutcome QuickWrite(int slot, const DeviceProgress& progress = {},
                               DriverComparison* check = nullptr) {
        return Timed([&] {
            // at() throws std::out_of_range for a slot past the list. The slots the tests use
            // here, 2 and 6, are both inside it.
            return QuickWriteModem(list.Modems.at(std::size_t(slot)), gprs, progress, check);
        });
    }

    // Whatever the outcome, the job is over and nothing is left held.
    void ExpectSettled(const ExchangeOutcome& outcome, const std::string& where) {
        // Each of these must hold after every command, whether it succeeded, failed or was
        // cancelled: the port is closed, the open count is zero, no job is running and the cursor
        // is back to default.
        EXPECT_FALSE(IsDevPortOpen()) << where;
        EXPECT_EQ(bench.module.FOpenCount, 0) << where;
        EXPECT_FALSE(bench.module.JobActive()) << where;
        EXPECT_EQ(CurrentCursor(), crDefault) << where;
        // elapsedMs is measured on the virtual clock, so this bounds the simulated time-outs and
        // delays, not real time.
        EXPECT_LE(elapsedMs, BudgetMs) << where;
        // A refused command never began a job, so it has no job result to check.
        if (outcome.started) {
            // The job result is 1 after success and -1 after failure, and an ok job leaves no job
            // messages.
            EXPECT_EQ(bench.module.JobResult(), outcome.ok ? 1 : -1) << where;
            EXPECT_EQ(JobMessages().empty(), outcome.ok) << where;
        }
    }

    // Each identification begins with the type query, so counting those requests counts the
    // identifications.
    std::size_t Identifications() const { return bench.RequestsStartingWith(TypeQuery).size(); }

    DeviceBench bench;
    MDMList list = EditorList();
    Mdm28_GPRSPrm gprs = EditorGprs();
    SentDriver sent;
    std::int64_t elapsedMs = 0;

private:
    // Reads the virtual clock around the run; only simulated waits on the line advance it.
    template <typename F> ExchangeOutcome Timed(F run) {
        const std::int64_t start = bench.Now();
        ExchangeOutcome outcome = run();
        elapsedMs = bench.Now() - start;
        return outcome;
    }
};

// By default the device reports firmware "1.028" and nine identification fields, which the read
// tests show is enough for modem support.
sim::SimDeviceConfig Device(std::array<std::uint8_t, 4> type, std::string version = "1.028",
                            int fields = 9, sim::ImageFault imageFault = sim::ImageFault::None) {
    sim::SimDeviceConfig config;
    config.typeCode = type;
    config.version = std::move(version);
    config.identificationFields = fields;
    config.imageFault = imageFault;
    return config;
}

// The tests use this as the type code whose devices support modems. {0, 3, 2, 0} is answered as
// another device, and {0, 3, 1, 1} as a device without modems.
const std::array<std::uint8_t, 4> FirstType{0, 3, 1, 0};

TEST(ReadCommand, TakesTheDevicesDriverAndGprsSettings) {
    Command command;
    const ExchangeOutcome outcome = command.Read();
    command.ExpectSettled(outcome, "read");
    ASSERT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.messages.empty());
    // A successful read replaces the whole database with the device's single driver in slot 0.
    EXPECT_EQ(NamedSlots(command.list), 1);
    EXPECT_TRUE(CompareDrivers(DeviceDriver(), command.list.Modems[0]).empty());
    EXPECT_TRUE(SameGprsTexts(command.gprs, DeviceGprs()));
    // The schedule comes from the driver.
    EXPECT_EQ(command.gprs.GPRSConnTimeHour, 7);
    EXPECT_EQ(command.gprs.GPRSConnTimeMin, 45);
    EXPECT_EQ(command.gprs.GPRSPeriod, 2);
    EXPECT_EQ(command.gprs.GPRSPeriodData, 30);
    // Once for the command, once more before the driver is read.
    EXPECT_EQ(command.Identifications(), 2u);
}

TEST(ReadCommand, EveryFailureIsToldAndLeavesTheEditorAsItSays) {
    struct Case {
        const char* name;
        sim::SimDeviceConfig config;
        sim::SimFaults faults;
        std::string message;
        bool gprsKept;  // the GPRS record as the editor had it
        int namedSlots; // 3: the database untouched, 0: emptied by the failed read
    };
    // By the case names, the third answer belongs to the GPRS read. Losing it keeps the database
    // but not the GPRS record. An image fault leaves the GPRS record changed and the database
    // empty, which shows the GPRS texts are read before the driver.
    const Case cases[] = {
        {"no device", {}, {sim::FaultMode::Silent, 1}, NotConnected, true, 3},
        {"another type of device", Device({0, 3, 2, 0}), {}, NotConnected, true, 3},
        {"an identification of eight fields",
         Device(FirstType, "1.028", 8),
         {},
         NotConnected,
         true,
         3},
        {"the second type code", Device({0, 3, 1, 1}), {}, NoModems, true, 3},
        {"firmware 1.0279", Device(FirstType, "1.0279"), {}, NoModems, true, 3},
        {"no answer to the GPRS read", {}, {sim::FaultMode::DropNth, 3}, GprsReadFailed, false, 3},
        {"a stray byte in the section table",
         Device(FirstType, "1.028", 9, sim::ImageFault::SectStrayByte),
         {},
         ReadFailed,
         false,
         0},
        {"a string without its zero byte",
         Device(FirstType, "1.028", 9, sim::ImageFault::StringWithoutZero),
         {},
         ReadFailed,
         false,
         0},
        {"a section past the string list",
         Device(FirstType, "1.028", 9, sim::ImageFault::SectPastList),
         {},
         ReadFailed,
         false,
         0},
    };
    // Each case builds its own Command, so no fault or image setting carries over to the next
    // case.
    for (const Case& c : cases) {
        Command command(c.config, c.faults);
        const ExchangeOutcome outcome = command.Read();
        command.ExpectSettled(outcome, c.name);
        EXPECT_TRUE(outcome.started) << c.name;
        EXPECT_FALSE(outcome.ok) << c.name;
        ExpectMessagesBeginWith(outcome.messages, {c.message}, c.name);
        EXPECT_EQ(SameGprsTexts(command.gprs, EditorGprs()), c.gprsKept) << c.name;
        EXPECT_EQ(NamedSlots(command.list), c.namedSlots) << c.name;
    }
}

TEST(ReadCommand, TheFirmwareVersionDecides) {
    struct Case {
        const char* version;
        bool ok;
    };
    // The table pins the rules the firmware check must keep: a trailing letter is allowed
    // ("1.028b"), a leading one is refused ("V1.028"), a bare major number passes ("2"), and
    // "1.0279" counts as older than "1.028".
    const Case cases[] = {
        {"1.028", true},   {"1.028b", true}, {"1.1", true},     {"2", true},
        {"1.0279", false}, {"1.027", false}, {"V1.028", false}, {"0.999", false},
    };
    for (const Case& c : cases) {
        Command command(Device(FirstType, c.version));
        const ExchangeOutcome outcome = command.Read();
        command.ExpectSettled(outcome, c.version);
        EXPECT_EQ(outcome.ok, c.ok) << c.version;
        if (!c.ok) {
            ExpectMessagesBeginWith(outcome.messages, {NoModems}, c.version);
        }
    }
}

TEST(ReadCommand, IsRefusedWhileAnotherJobRuns) {
    Command command;
    // The test holds the job lock itself, so the command must refuse without writing a byte or
    // touching the database.
    ASSERT_TRUE(BeginJob());
    const ExchangeOutcome outcome = command.Read();
    EXPECT_FALSE(outcome.started);
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.messages.empty());
    EXPECT_TRUE(command.bench.port.Writes.empty());
    EXPECT_EQ(NamedSlots(command.list), 3);
    // The job still active is the test's own, so ExpectSettled cannot run here until EndJob
    // releases it.
    EXPECT_TRUE(command.bench.module.JobActive());
    EndJob();
    EXPECT_FALSE(IsDevPortOpen());
}

TEST(WriteCommand, WritesTheSelectedModemAndReadsItBack) {
    Command command;
    // Slot 2 is the "Third" modem, whose strings hold placeholders.
    const ExchangeOutcome outcome = command.Write(2);
    command.ExpectSettled(outcome, "write");
    ASSERT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.messages.empty());

    // The copy sent has the GPRS settings in place of the placeholders.
    const MDMData& sent = command.sent.modem;
    EXPECT_EQ(sent.Name, "Third");
    // "<APN>" in the editor's string is replaced by EditorGprs().APN. The later test that uses
    // "<apn>" shows the lower-case spelling is filled too.
    EXPECT_EQ(sent.Sects[0].Strings[1].Text, "AT+CGDCONT=1,\"IP\",\"internet.mts.ru\"");
    EXPECT_EQ(sent.Sects[1].Strings[0].Text, "AT#USERID=\"mts\"");
    EXPECT_EQ(sent.Sects[2].Strings[0].Text, "AT#SKTD=0,8001,\"10.20.30.40\"");
    EXPECT_EQ(sent.GPRSConnTimeHour, 12);
    // The device now holds exactly the copy that was sent.
    EXPECT_TRUE(CompareDrivers(sent, command.bench.device.Modem()).empty());

    // The database is what the device holds now: the modem written, in slot 1 alone, its
    // filled strings shown as the templates they were filled from.
    EXPECT_TRUE(CompareWithSent(command.sent, command.list.Modems[0]).empty())
        << ::testing::PrintToString(CompareWithSent(command.sent, command.list.Modems[0]));
    const MDMList editorList = EditorList();
    const MDMData& edited = editorList.Modems[2];
    // The strings after the read-back equal the editor's, placeholders included, even though the
    // device holds the filled texts.
    ASSERT_EQ(command.list.Modems[0].Sects.size(), edited.Sects.size());
    for (std::size_t i = 0; i < edited.Sects.size(); ++i) {
        EXPECT_EQ(command.list.Modems[0].Sects[i].Strings, edited.Sects[i].Strings) << i;
    }
    EXPECT_EQ(NamedSlots(command.list), 1);
    // The device stores 16 bits: 70000 & 0xFFFF is 70000 - 65536 = 4464.
    EXPECT_EQ(command.list.Modems[0].InitDelay, 70000 & 0xFFFF);
    EXPECT_TRUE(SameGprsTexts(command.bench.device.Gprs(), EditorGprs()));
    // Once for the command, once before the write and once before the read-back.
    EXPECT_EQ(command.Identifications(), 3u);

    // Reading afterwards gives the same driver and settings.
    MDMList again;
    Mdm28_GPRSPrm gprs;
    // This read uses a fresh list and record but runs against the same bench and device, so it
    // sees what the write left there.
    const ExchangeOutcome read = GetMdmData(again, gprs);
    command.ExpectSettled(read, "read back");
    ASSERT_TRUE(read.ok);
    EXPECT_TRUE(CompareDrivers(sent, again.Modems[0]).empty());
    EXPECT_TRUE(SameGprsTexts(gprs, EditorGprs()));
    EXPECT_EQ(gprs.GPRSConnTimeHour, 12);
    EXPECT_EQ(gprs.GPRSConnTimeMin, 5);
    EXPECT_EQ(gprs.GPRSPeriod, 1);
    EXPECT_EQ(gprs.GPRSPeriodData, 3);
}

TEST(WriteCommand, NothingIsSentForANameClashOrAFreeSlot) {
    struct Case {
        const char* name;
        int slot;
        int clashWith; // slot given the selected name's twin, or -1
        std::string message;
    };
    // These cases are refused before any job begins, so outcome.started is false and the port
    // stays untouched.
    const Case cases[] = {
        {"two slots named alike, neither selected", 2, 0,
         std::string(DuplicateNamesMessage) + "\nМодемы 1 и 10: «First»"},
        {"a free slot", 6, -1, NoModemSelectedMessage},
        {"a slot past the list", ModemSlotCount, -1, NoModemSelectedMessage},
    };
    for (const Case& c : cases) {
        Command command;
        if (c.clashWith >= 0) {
            // The twin gets the same name but different strings, so only the name clashes.
            command.list.Modems[9] =
                Modem(command.list.Modems[std::size_t(c.clashWith)].Name, {{"AT"}});
        }
        // A full copy of the database, to prove a refused write changes no slot.
        const MDMList before = command.list;
        const ExchangeOutcome outcome = command.Write(c.slot);
        EXPECT_FALSE(outcome.started) << c.name;
        EXPECT_FALSE(outcome.ok) << c.name;
        EXPECT_EQ(outcome.messages, std::vector<std::string>{c.message}) << c.name;
        EXPECT_TRUE(command.bench.port.Writes.empty()) << c.name;
        EXPECT_EQ(command.list.Modems, before.Modems) << c.name;
        EXPECT_FALSE(IsDevPortOpen()) << c.name;
    }
}

TEST(WriteCommand, EveryFailureIsToldAndLeavesTheEditorAsItSays) {
    struct Case {
        const char* name;
        sim::SimDeviceConfig config;
        sim::SimFaults faults;
        bool ok;
        std::string message;
        int namedSlots; // 3: the database untouched, 1: read back, 0: emptied by the read
        bool driverSent;
    };
    // A lost parameters answer leaves the database as it was, but the driver request has already
    // gone out. A failed read-back empties the database, and its message is
    // WrittenNotReadBackMessage followed directly by ReadFailed.
    const Case cases[] = {
        {"no device", {}, {sim::FaultMode::Silent, 1}, false, NotConnected, 3, false},
        {"another type of device", Device({0, 3, 2, 0}), {}, false, NotConnected, 3, false},
        {"the second type code", Device({0, 3, 1, 1}), {}, false, NoModems, 3, false},
        {"firmware 1.0279", Device(FirstType, "1.0279"), {}, false, NoModems, 3, false},
        {"no answer to the parameters",
         {},
         {sim::FaultMode::DropNth, 5},
         false,
         WriteFailed,
         3,
         true},
        {"a read-back with a stray section byte",
         Device(FirstType, "1.028", 9, sim::ImageFault::SectStrayByte),
         {},
         false,
         WrittenNotReadBackMessage + ReadFailed,
         0,
         true},
    };
    for (const Case& c : cases) {
        Command command(c.config, c.faults);
        const ExchangeOutcome outcome = command.Write(2);
        command.ExpectSettled(outcome, c.name);
        EXPECT_TRUE(outcome.started) << c.name;
        EXPECT_EQ(outcome.ok, c.ok) << c.name;
        ExpectMessagesBeginWith(outcome.messages, {c.message}, c.name);
        EXPECT_EQ(NamedSlots(command.list), c.namedSlots) << c.name;
        // Shows whether any driver write request reached the line, even if its answer was then
        // lost.
        EXPECT_EQ(!command.bench.RequestsStartingWith(ModemWrite).empty(), c.driverSent) << c.name;
    }
}

TEST(WriteCommand, AGprsTextTooLongIsRefusedBeforeAnythingIsSent) {
    Command command;
    // 101 characters against a limit of 100; the message names the field and gives the length 101.
    command.gprs.APN = std::string(101, 'a');
    command.gprs.IP = "server.example";
    const MDMList before = command.list;
    const ExchangeOutcome outcome = command.Write(2);
    // The length is checked before the job begins, so nothing is opened or sent.
    EXPECT_FALSE(outcome.started);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.messages,
              std::vector<std::string>{GprsWriteFailed +
                                       ": поле \"Имя точки доступа\" длиннее 100 символов (101)"});
    EXPECT_TRUE(command.bench.port.Writes.empty());
    EXPECT_EQ(command.list.Modems, before.Modems);
    // The device's IP is still its own, which proves the GPRS texts were never sent.
    EXPECT_EQ(command.bench.device.Gprs().IP, DeviceGprs().IP);
}

TEST(WriteCommand, AStringTooLongOnceSubstitutedIsNotSent) {
    Command command;
    // 200 characters in the editor, 255 with the APN in place of its placeholder.
    std::string text = "<apn>" + std::string(195, 'x');
    command.list.Modems[2].Sects[0].Strings[0].Text = text;
    command.gprs.APN = std::string(60, 'a');
    const MDMList before = command.list;
    const ExchangeOutcome outcome = command.Write(2);
    command.ExpectSettled(outcome, "long string");
    EXPECT_FALSE(outcome.ok);
    // The string and the limit are named, and nothing at all is sent.
    EXPECT_EQ(outcome.messages,
              std::vector<std::string>{WriteFailed +
                                       ": секция Init, строка 1 длиной 255 символов (прибор "
                                       "принимает не более 235)"});
    // Not even an identification is written: the check on the filled strings comes before the line
    // is used.
    EXPECT_TRUE(command.bench.Requests().empty());
    EXPECT_EQ(command.list.Modems, before.Modems);
    // The device still holds its own driver.
    EXPECT_EQ(command.bench.device.Modem().Name, "Device");
}

TEST(WriteCommand, AFailedGprsWriteStillCountsAsDone) {
    // The GPRS texts go last: find that request's place in a clean run, then lose its answer.
    Command clean;
    // The clean run on its own bench gives the order of the requests. A fault-free simulated line
    // makes that order the same in every run.
    ASSERT_TRUE(clean.Write(2).ok);
    const std::vector<std::string> requests = clean.bench.Requests();
    ASSERT_TRUE(StartsWith(requests.back(), GprsWrite));

    // DropNth counts from 1, so requests.size() drops the answer to the last request, which is the
    // GPRS write.
    Command command({}, {sim::FaultMode::DropNth, int(requests.size())});
    const ExchangeOutcome outcome = command.Write(2);
    command.ExpectSettled(outcome, "GPRS write");
    // The driver was written and read back before the GPRS texts, so the job counts as done and
    // reports only the GPRS failure.
    EXPECT_TRUE(outcome.ok);
    ExpectMessagesBeginWith(outcome.messages, {GprsWriteFailed}, "GPRS write");
    // The read-back has already replaced the database with the written driver "Third".
    EXPECT_EQ(NamedSlots(command.list), 1);
    EXPECT_EQ(command.list.Modems[0].Name, "Third");
}

TEST(WriteCommand, IsRefusedWhileAnotherJobRuns) {
    Command command;
    ASSERT_TRUE(BeginJob());
    const ExchangeOutcome outcome = command.Write(2);
    EXPECT_FALSE(outcome.started);
    EXPECT_TRUE(outcome.messages.empty());
    EXPECT_TRUE(command.bench.port.Writes.empty());
    EXPECT_EQ(NamedSlots(command.list), 3);
    EndJob();
}

// Compares the four schedule fields of a driver with those of a GPRS record.
bool SameSchedule(const MDMData& modem, const Mdm28_GPRSPrm& gprs) {
    return modem.GPRSConnTimeHour == gprs.GPRSConnTimeHour &&
           modem.GPRSConnTimeMin == gprs.GPRSConnTimeMin && modem.GPRSPeriod == gprs.GPRSPeriod &&
           modem.GPRSPeriodData == gprs.GPRSPeriodData;
}

TEST(QuickWrite, SendsTheParametersWithTheScheduleAndTheNameOnly) {
    Command command;
    command.gprs.Pwd = "quick-secret";
    std::vector<DevicePhase> phases;
    const ExchangeOutcome outcome =
        command.QuickWrite(2, [&](const DeviceStep& step) { phases.push_back(step.phase); });
    command.ExpectSettled(outcome, "quick write");
    ASSERT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.messages.empty());
    EXPECT_EQ(phases, (std::vector<DevicePhase>{DevicePhase::Params, DevicePhase::End}));

    // The parameters and the name, then the end: no identification, no sections, no strings.
    const std::vector<std::string> requests = command.bench.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(StartsWith(requests[0], ParamsWrite));
    EXPECT_TRUE(StartsWith(requests[1], EndWrite));
    // The parameters payload does not carry the GPRS password, so the quick write sends no GPRS
    // text.
    EXPECT_EQ(requests[0].find("quick-secret"), std::string::npos);

    const MDMData& held = command.bench.device.Modem();
    EXPECT_EQ(held.Name, "Third");
    // The device stores 16 bits: 70000 & 0xFFFF = 4464.
    EXPECT_EQ(held.InitDelay, 70000 & 0xFFFF);
    EXPECT_EQ(held.MdmType, 3);
    EXPECT_TRUE(SameSchedule(held, EditorGprs()));

    // The slot takes the schedule and keeps its strings with their placeholders.
    const MDMData& modem = command.list.Modems[2];
    EXPECT_TRUE(SameSchedule(modem, EditorGprs()));
    // The schedule is copied into a pristine copy of the slot, so the equality below proves the
    // schedule is the only thing the quick write changed.
    MDMData before = EditorList().Modems[2];
    before.GPRSConnTimeHour = modem.GPRSConnTimeHour;
    before.GPRSConnTimeMin = modem.GPRSConnTimeMin;
    before.GPRSPeriod = modem.GPRSPeriod;
    before.GPRSPeriodData = modem.GPRSPeriodData;
    EXPECT_EQ(modem, before);
    // A quick write leaves the rest of the database as it was, unlike the full write's read-back.
    EXPECT_EQ(NamedSlots(command.list), 3);
}

TEST(QuickWrite, TheCheckComparesTheWholeDriverWithWhatTheDeviceHeldBefore) {
    struct Case {
        const char* name;
        sim::ImageFault fault;
        bool losesStrings; // the device drops its sections with a write that sends none
        DiffStatus shows;  // of every differing row; Same: the check passes
    };
    // A Same case must pass the check. In the other two cases, every row that differs must show
    // the given status.
    const Case cases[] = {
        {"a device that keeps its strings", sim::ImageFault::None, false, DiffStatus::Same},
        {"a device that loses its strings", sim::ImageFault::None, true, DiffStatus::Removed},
        {"a device that changes a string", sim::ImageFault::AlterStringOnWrite, false,
         DiffStatus::Changed},
    };
    for (const Case& c : cases) {
        Command command(Device(FirstType, "1.028", 9, c.fault));
        // The device's strings hold its own password, which is not the page's.
        MDMData held = DeviceDriver();
        // The device's driver carries its own password string, so the final loop can prove that no
        // difference line reveals it.
        held.Sects[1].Strings.push_back({1, "AT#PASSW=\"" + DeviceGprs().Pwd + "\""});
        command.bench.device.SetModem(held);
        sim::SimDevice& device = command.bench.device;
        // Each time the device's state changes, the hook clears the driver's sections. This
        // simulates a device that drops its strings on a write that sends none. The reference to
        // device holds only while this iteration's command lives.
        if (c.losesStrings) {
            device.OnStateChanged = [&device] {
                MDMData kept = device.Modem();
                kept.Sects.clear();
                device.SetModem(kept);
            };
        }
        DriverComparison check;
        const ExchangeOutcome outcome = command.QuickWrite(2, {}, &check);
        command.ExpectSettled(outcome, c.name);
        // What the device held is read in the same job, before anything is written.
        const std::vector<std::string> requests = command.bench.Requests();
        ASSERT_GE(requests.size(), 4u) << c.name;
        EXPECT_TRUE(StartsWith(requests[0], GprsRead)) << c.name;
        EXPECT_TRUE(StartsWith(requests[1], ParamsRead)) << c.name;
        // Every request before the first driver write must be a read, so the check's comparison
        // rests on what the device held before the write.
        const auto write = std::find_if(requests.begin(), requests.end(), [](const std::string& r) {
            return StartsWith(r, ModemWrite);
        });
        ASSERT_NE(write, requests.end()) << c.name;
        EXPECT_TRUE(std::all_of(requests.begin(), write, [](const std::string& r) {
            return StartsWith(r, ModemRead) || StartsWith(r, GprsRead);
        })) << c.name;

        // A difference from the driver the device held before makes the whole quick write a
        // failure.
        EXPECT_EQ(outcome.ok, c.shows == DiffStatus::Same) << c.name;
        EXPECT_EQ(check.Same(), c.shows == DiffStatus::Same) << c.name;
        if (c.shows == DiffStatus::Same) {
            EXPECT_TRUE(outcome.messages.empty()) << c.name;
            continue;
        }
        ASSERT_FALSE(outcome.messages.empty()) << c.name;
        // The first message is the text ReadBackMismatchText builds from the same comparison.
        EXPECT_EQ(outcome.messages.front(), ReadBackMismatchText(check)) << c.name;
        for (const DiffRow& row : check.rows) {
            if (row.status != DiffStatus::Same) {
                EXPECT_EQ(row.status, c.shows) << c.name << ": " << row.key;
            }
        }
        for (const std::string& line : DifferenceLines(check)) {
            EXPECT_EQ(line.find(DeviceGprs().Pwd), std::string::npos) << c.name << ": " << line;
        }
    }
}

TEST(QuickWrite, AFailureOrARefusalLeavesTheModemAsItWas) {
    struct Case {
        const char* name;
        sim::SimFaults faults;
        int slot;
        bool jobRunning;
        bool started;
        std::vector<std::string> messages;
        std::size_t requests;
        std::string deviceHolds; // the name of the device's driver afterwards
    };
    // With the end request's answer lost, the device has still taken "Third", because the request
    // itself reached it. A silent line stops the job after the first request. A running job or a
    // free slot is refused before any request.
    const Case cases[] = {
        {"no device", {sim::FaultMode::Silent, 1}, 2, false, true, {WriteFailed}, 1, "Device"},
        {"no answer to the end",
         {sim::FaultMode::DropNth, 2},
         2,
         false,
         true,
         {WriteFailed},
         2,
         "Third"},
        {"another job running", {}, 2, true, false, {}, 0, "Device"},
        {"a free slot", {}, 6, false, false, {NoModemSelectedMessage}, 0, "Device"},
    };
    for (const Case& c : cases) {
        Command command({}, c.faults);
        // A copy of the slot before the command, to prove the command changes none of its fields.
        const MDMData before = command.list.Modems.at(std::size_t(c.slot));
        if (c.jobRunning) {
            ASSERT_TRUE(BeginJob()) << c.name;
            // The running job's message must survive the refused command unchanged.
            AddJobMessage("running");
        }
        const ExchangeOutcome outcome = command.QuickWrite(c.slot);
        // These checks come before ExpectSettled, which needs the test's job ended first.
        if (c.jobRunning) {
            EXPECT_TRUE(command.bench.module.JobActive()) << c.name;
            EXPECT_EQ(JobMessages(), std::vector<std::string>{"running"}) << c.name;
            EndJob();
        }
        command.ExpectSettled(outcome, c.name);
        EXPECT_EQ(outcome.started, c.started) << c.name;
        EXPECT_FALSE(outcome.ok) << c.name;
        ExpectMessagesBeginWith(outcome.messages, c.messages, c.name);
        EXPECT_EQ(command.bench.Requests().size(), c.requests) << c.name;
        EXPECT_EQ(command.list.Modems.at(std::size_t(c.slot)), before) << c.name;
        EXPECT_EQ(command.bench.device.Modem().Name, c.deviceHolds) << c.name;
    }
}

// The place of each request in a clean run tells what losing its answer must give.
struct Expected {
    bool ok;
    std::string message;
    std::string tail = {}; // what the message ends with: what the device holds now
};

// Maps the position of the lost answer to what a read must report. The first match wins, and a
// request that is neither a GPRS read nor a driver read is taken as an identification. The empty
// tail accepts any ending.
Expected ReadCommandWithoutAnswerTo(const std::vector<std::string>& requests, std::size_t n) {
    const std::string& request = requests[n];
    if (StartsWith(request, GprsRead)) {
        return {false, GprsReadFailed};
    }
    if (StartsWith(request, ModemRead)) {
        return {false, ReadFailed};
    }
    return {false, NotConnected}; // an identification
}

Expected WriteCommandWithoutAnswerTo(const std::vector<std::string>& requests, std::size_t n) {
    const std::string& request = requests[n];
    // With no end request in the list, end equals requests.end(), its offset equals the list's
    // size, and afterEnd stays false for every valid n.
    const auto end = std::find_if(requests.begin(), requests.end(),
                                  [](const std::string& r) { return StartsWith(r, EndWrite); });
    const bool afterEnd = std::size_t(end - requests.begin()) < n;
    // The GPRS write is tested first: it comes after the end of the driver write but still gives
    // ok, as in AFailedGprsWriteStillCountsAsDone.
    if (StartsWith(request, GprsWrite)) {
        return {true, GprsWriteFailed};
    }
    if (afterEnd) {
        // The driver is in; reading it back failed.
        return {false, WrittenNotReadBackMessage};
    }
    if (StartsWith(request, EndWrite)) {
        // Losing the end's answer leaves it unknown whether the device took the driver, so the
        // message ends with its own advice.
        return {false, WriteFailed, WriteEndUnansweredAdvice};
    }
    if (StartsWith(request, ModemWrite)) {
        return {false, WriteFailed, WriteFailedKeptAdvice};
    }
    // The command's own identification refuses before anything is sent; the write's own one
    // says the device kept its driver.
    const bool writesOwn =
        std::count_if(requests.begin(), requests.begin() + long(n) + 1,
                      [](const std::string& r) { return StartsWith(r, TypeQuery); }) > 1;
    return {false, NotConnected, writesOwn ? WriteFailedKeptAdvice : ""};
}

TEST(LineFaults, LosingAnyOneAnswerEndsTheCommandWithItsMessage) {
    for (const bool write : {false, true}) {
        Command clean;
        // The clean run on a separate bench gives the order of the requests. The inner loop then
        // drops one answer at a time on a fresh bench.
        ASSERT_TRUE((write ? clean.Write(2) : clean.Read()).ok);
        const std::vector<std::string> requests = clean.bench.Requests();
        // n counts from 1 because DropNth does, while requests and the mapping functions take the
        // index n - 1.
        for (std::size_t n = 1; n <= requests.size(); ++n) {
            const std::string where = std::string(write ? "write" : "read") + ", answer " +
                                      std::to_string(n) + " of " +
                                      ::testing::PrintToString(requests[n - 1]);
            Command command({}, {sim::FaultMode::DropNth, int(n)});
            const ExchangeOutcome outcome = write ? command.Write(2) : command.Read();
            command.ExpectSettled(outcome, where);
            const Expected expected = write ? WriteCommandWithoutAnswerTo(requests, n - 1)
                                            : ReadCommandWithoutAnswerTo(requests, n - 1);
            EXPECT_EQ(outcome.ok, expected.ok) << where;
            ExpectMessagesBeginWith(outcome.messages, {expected.message}, where);
            if (!outcome.messages.empty()) {
                const std::string& message = outcome.messages.front();
                // Compares the message's ending with the expected tail. min() keeps substr in
                // range when the message is shorter than the tail, and an empty tail yields
                // substr(size), an empty string, which always matches.
                EXPECT_EQ(
                    message.substr(message.size() - std::min(message.size(), expected.tail.size())),
                    expected.tail)
                    << where;
            }
        }
    }
}

TEST(LineFaults, EveryFaultOfTheLineEndsInTime) {
    struct Case {
        const char* fault;
        bool ok;
    };
    // A bad CRC on the first frame, garbage before a frame and bytes split across chunks all
    // recover. A silent line or a wrong pack ID fails at the first identification.
    const Case cases[] = {
        {"none", true},        {"bad-crc-first", true}, {"garbage-prefix", true},
        {"split-bytes", true}, {"silent", false},       {"wrong-pack-id", false},
    };
    for (const Case& c : cases) {
        for (const bool write : {false, true}) {
            const std::string where = std::string(c.fault) + (write ? ", write" : ", read");
            // The names come from this table, so the parsed fault is dereferenced without a check.
            Command command({}, *sim::ParseFault(c.fault));
            const ExchangeOutcome outcome = write ? command.Write(2) : command.Read();
            command.ExpectSettled(outcome, where);
            EXPECT_EQ(outcome.ok, c.ok) << where;
            if (c.ok) {
                EXPECT_TRUE(outcome.messages.empty()) << where;
            } else {
                ExpectMessagesBeginWith(outcome.messages, {NotConnected}, where);
            }
        }
    }
}

// A fault that throws out of a command, wherever it strikes, ends the job as a failure: the
// port and the job's lock are free, the cursor is back, and the next command runs at once.
TEST(ThrownFaults, EndTheJobWhereverTheyStrike) {
    // Each entry runs one command on a given Command. The identification refresh runs in its own
    // job, outside the commands.
    const std::pair<const char*, std::function<void(Command&)>> commands[] = {
        {"read", [](Command& command) { command.Read(); }},
        {"write", [](Command& command) { command.Write(2); }},
        {"quick write", [](Command& command) { command.QuickWrite(2); }},
        {"identification in its own job", [](Command&) { RefreshDevInfo(); }},
    };
    for (const auto& [name, run] : commands) {
        Command clean;
        run(clean);
        // The clean run's request count is the number of exchanges, so the loop makes every one of
        // them throw in turn, each on a fresh Command.
        const std::size_t exchanges = clean.bench.Requests().size();
        ASSERT_GT(exchanges, 0u) << name;
        for (std::size_t n = 1; n <= exchanges; ++n) {
            const std::string where = std::string(name) + ", exchange " + std::to_string(n);
            Command command;
            ThrowAtExchange(command.bench.module, n);
            // The exception leaves the command, yet the checks below require the job, the port and
            // the cursor to be released as they would be after a failure.
            EXPECT_THROW(run(command), std::runtime_error) << where;
            EXPECT_FALSE(command.bench.module.JobActive()) << where;
            EXPECT_EQ(command.bench.module.FOpenCount, 0) << where;
            EXPECT_EQ(CurrentCursor(), crDefault) << where;
            EXPECT_EQ(command.bench.module.JobResult(), -1) << where;
            // Beginning a job on another thread proves the job's lock was released, not only
            // flagged as free.
            EXPECT_TRUE(AnotherThreadCanBeginAJob()) << where;

            // With the throwing hook removed, the same bench must run a read at once and succeed.
            command.bench.module.FDevPack().OnExchanged = nullptr;
            const ExchangeOutcome again = command.Read();
            command.ExpectSettled(again, where + ", the read after it");
            EXPECT_TRUE(again.ok) << where;
        }
    }
}

// --- what the user is told: the place, the reason and what to do next ----------------------

constexpr int NeverMs = 10'000'000;
// A port as each system names it: Windows takes a COM number, not a device path.
#ifdef _WIN32
const std::string PortName = "COM7";
#else
// Selected before each command in Messages, and expected inside the messages that name the port.
const std::string PortName = "/dev/ttyUSB7";
#endif

TEST(Messages, AFailureNamesThePortTheReasonAndWhatToCheck) {
    struct Case {
        const char* name;
        sim::SimDeviceConfig config;
        sim::SimFaults faults;
        bool write;
        std::string message;
    };
    // Appended after each "no answer" message; the wrong-device and no-device messages carry their
    // own advice instead.
    const std::string lineHint = "Проверьте кабель и питание прибора и повторите команду.";
    const Case cases[] = {
        {"no device",
         {},
         {sim::FaultMode::Silent, 1},
         false,
         NotConnected + " (порт " + PortName +
             "). Проверьте кабель, питание прибора и выбор порта."},
        {"another type of device",
         Device({0, 3, 2, 0}),
         {},
         true,
         NotConnected + " (порт " + PortName +
             "). На запрос ответил прибор другого типа: проверьте, "
             "что к порту подключён ОРМИ-28."},
        {"firmware 1.0279",
         Device(FirstType, "1.0279"),
         {},
         false,
         NoModems + " (версия программы прибора 1.0279, нужна 1.028 или новее)."},
        {"the second type code",
         Device({0, 3, 1, 1}),
         {},
         true,
         NoModems + " (прибор не сообщает версию программы, нужна 1.028 или новее)."},
        {"no answer to the GPRS read",
         {},
         {sim::FaultMode::DropNth, 3},
         false,
         GprsReadFailed + " (порт " + PortName + ": нет ответа). " + lineHint},
        {"no answer to the parameters",
         {},
         {sim::FaultMode::DropNth, 5},
         true,
         WriteFailed + " (порт " + PortName + ": нет ответа). " + lineHint + WriteFailedKeptAdvice},
        // The answer came but could not be used: no fault of the line to tell.
        {"a stray byte in the section table",
         Device(FirstType, "1.028", 9, sim::ImageFault::SectStrayByte),
         {},
         false,
         ReadFailed},
    };
    for (const Case& c : cases) {
        Command command(c.config, c.faults);
        // Selecting the port before the command lets its name appear in the message.
        SelectDevPort(PortName);
        const ExchangeOutcome outcome = c.write ? command.Write(2) : command.Read();
        command.ExpectSettled(outcome, c.name);
        EXPECT_FALSE(outcome.cancelled) << c.name;
        // Whole messages are compared here, not just their heads.
        EXPECT_EQ(outcome.messages, std::vector<std::string>{c.message}) << c.name;
    }
}

TEST(Messages, ACancelSaysWhatTheDeviceHoldsNow) {
    enum class Run { Read, Write, Quick, QuickChecked };
    struct Case {
        const char* name;
        Run run;
        std::string cancelAt; // the request the user cancels the wait for
        const char* message;
        const char* deviceHolds;
        bool endSent;
        bool ok = false; // the GPRS texts are the last step: the driver is in by then
        int nth = 1;     // of the requests that start so
    };
    const Case cases[] = {
        {"read, strings", Run::Read, StringsRead, ReadCancelledMessage, "Device", false},
        {"write, identification", Run::Write, TypeQuery, WriteCancelledKeptMessage, "Device",
         false},
        {"write, strings", Run::Write, StringsWrite, WriteCancelledKeptMessage, "Device", false},
        {"write, end of the write", Run::Write, EndWrite, WriteCancelledAfterEndMessage, "Third",
         true},
        {"write, read-back", Run::Write, ParamsRead, ReadBackCancelledMessage, "Third", true},
        {"write, GPRS texts", Run::Write, GprsWrite, GprsWriteCancelledMessage, "Third", true,
         true},
        {"quick write, parameters", Run::Quick, ParamsWrite, WriteCancelledKeptMessage, "Device",
         false},
        {"quick write, end of the write", Run::Quick, EndWrite, WriteCancelledAfterEndMessage,
         "Third", true},
        {"quick write, the read before it", Run::QuickChecked, ParamsRead,
         WriteCancelledKeptMessage, "Device", false},
        {"quick write, read-back", Run::QuickChecked, ParamsRead, QuickReadBackCancelledMessage,
         "Third", true, false, 2},
    };
    for (const Case& c : cases) {
        Command command;
        const std::string at = c.cancelAt;
        // Called for each written request with its payload. At the nth request starting with
        // cancelAt, it sets the cancel flag and returns a delay far above the budget, so the
        // answer never arrives and only the cancel ends the wait.
        command.bench.answerDelay = [at, left = c.nth](std::string_view request) mutable {
            // left counts down only on matches: with nth = 2, the first ParamsRead (the check's
            // read before the write) answers normally, and the second, the read-back, is
            // cancelled.
            if (!StartsWith(request, at) || --left > 0) {
                return 0;
            }
            CancelDeviceWait(true);
            return NeverMs;
        };
        const MDMList before = command.list;
        DriverComparison check;
        const ExchangeOutcome outcome =
            c.run == Run::Read ? command.Read()
            : c.run == Run::Write
                ? command.Write(2)
                : command.QuickWrite(2, {}, c.run == Run::Quick ? nullptr : &check);
        // The cancel flag stays set until cleared, so it is reset before the next case runs its
        // command.
        CancelDeviceWait(false);
        command.ExpectSettled(outcome, c.name);
        EXPECT_EQ(outcome.ok, c.ok) << c.name;
        EXPECT_TRUE(outcome.cancelled) << c.name;
        EXPECT_EQ(outcome.messages, std::vector<std::string>{c.message}) << c.name;
        // The simulated device takes a driver with the end request only.
        EXPECT_EQ(!command.bench.RequestsStartingWith(EndWrite).empty(), c.endSent) << c.name;
        EXPECT_EQ(command.bench.device.Modem().Name, c.deviceHolds) << c.name;
        if (c.deviceHolds == std::string("Device")) {
            // When the device kept its own driver, every field must be unchanged, not just the
            // name.
            EXPECT_EQ(command.bench.device.Modem(), DeviceDriver()) << c.name;
        }
    }
}

} // namespace
