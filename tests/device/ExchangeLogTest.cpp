// The exchange log: requests in words, bytes with the GPRS password hidden, and the lines a
// whole command leaves against the simulated device.
#include "device/ExchangeLog.h"
#include "device/DeviceBench.h"
#include "device/DeviceExchange.h"

#include <gmock/gmock.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

using namespace mdrv;
using namespace mdrv::test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The line starts with the time of day, "12:34:56.789", and two blanks. (gtest's regular
// expressions on Windows know neither brackets nor counts.)
MATCHER(StartsWithTimeOfDay, "starts with HH:MM:SS.mmm and two blanks") {
    const std::string_view shape = "00:00:00.000  ";
    if (arg.size() < shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = arg[i] >= '0' && arg[i] <= '9';
        if (shape[i] == '0' ? !digit : arg[i] != shape[i]) {
            return false;
        }
    }
    return true;
}

TEST(ExchangeLogWords, EveryRequestOfTheDeviceIsNamed) {
    const std::pair<std::string, const char*> cases[] = {
        {TypeQuery, "запрос типа прибора"},
        {IdentQuery, "чтение идентификации прибора"},
        {ParamsRead, "чтение параметров модема"},
        {Bytes({0x3A, 0x03, 0x01}), "чтение таблицы секций"},
        {Bytes({0x3A, 0x03, 0x02, 10}), "чтение строк с 10"},
        {ParamsWrite + "xyz", "запись параметров модема"},
        {SectsWrite, "запись таблицы секций"},
        {StringsWrite + Bytes({7, 1, 0, 0}) + "AT", "запись строк с 7"},
        {StringsWrite, "запись строк (пустой пакет)"},
        {EndWrite, "завершение записи"},
        {GprsRead, "чтение GPRS параметров"},
        {GprsWrite + Bytes({0, 0}), "запись GPRS параметров"},
        {Bytes({0x3A, 0x03, 0x09}), "команда 3A 03 09"},
        {Bytes({0x55}), "команда 55"},
        {"", "пустой запрос"},
    };
    for (const auto& [request, words] : cases) {
        EXPECT_EQ(DescribeRequest(request), words);
    }
}

TEST(ExchangeLogWords, ByteCountsAgreeWithTheNumber) {
    const std::pair<std::size_t, const char*> cases[] = {
        {0, "0 байт"},   {1, "1 байт"},    {2, "2 байта"},    {4, "4 байта"},
        {5, "5 байт"},   {11, "11 байт"},  {12, "12 байт"},   {14, "14 байт"},
        {21, "21 байт"}, {22, "22 байта"}, {111, "111 байт"}, {245, "245 байт"},
    };
    for (const auto& [n, text] : cases) {
        EXPECT_EQ(ByteCount(n), text);
    }
}

TEST(ExchangeLogBytes, ThePasswordFieldIsMaskedAndNothingElse) {
    // APN "ab", UID "u", password "pw1", IP empty, port "7".
    const std::string records = Bytes({0}) + "ab" + Bytes({0, 1}) + "u" + Bytes({0, 2}) + "pw1" +
                                Bytes({0, 3, 0, 4}) + "7" + Bytes({0});
    EXPECT_EQ(ShowRequestBytes(GprsWrite + records, {}, 64),
              "3A 06 00 61 62 00 01 75 00 02 ** ** ** 00 03 00 04 37 00");
    EXPECT_EQ(ShowAnswerBytes(GprsRead, records, {}, 64),
              "00 61 62 00 01 75 00 02 ** ** ** 00 03 00 04 37 00");
    // The same bytes in any other exchange are plain data.
    EXPECT_THAT(ShowAnswerBytes(ParamsRead, records, {}, 64), HasSubstr("70 77 31"));
    // A password without its closing zero is still hidden to the end.
    EXPECT_EQ(ShowAnswerBytes(GprsRead, Bytes({2}) + "abc", {}, 64), "02 ** ** **");
    // Only the first bytes are shown; the hidden ones stay hidden when cut.
    EXPECT_EQ(ShowRequestBytes(GprsWrite + records, {}, 10), "3A 06 00 61 62 00 01 75 00 02 …");
}

TEST(ExchangeLogBytes, ThePasswordsPlacesInStringsAreMaskedInWritesAndReadBacks) {
    PasswordPlaces places;
    places.byString[1] = {{2, 4}};
    // String 0 "AB", string 1 "P=pw" with the password at 2..4; string 2 "pw" is no secret.
    const std::string written = StringsWrite + Bytes({0, 0, 0, 0, 0, 3}) + "AB" + Bytes({0}) +
                                Bytes({1, 0, 0, 3, 0, 5}) + "P=pw" + Bytes({0}) +
                                Bytes({2, 0, 0, 8, 0, 3}) + "pw" + Bytes({0});
    EXPECT_EQ(ShowRequestBytes(written, places, 64),
              "3A 04 02 00 00 00 00 00 03 41 42 00 01 00 00 03 00 05 50 3D ** ** 00 02 00 00 08 "
              "00 03 70 77 00");
    const std::string readBack = Bytes({0, 0, 0}) + "AB" + Bytes({0}) + Bytes({1, 0, 0}) + "P=pw" +
                                 Bytes({0}) + Bytes({2, 0, 0}) + "pw" + Bytes({0});
    EXPECT_EQ(ShowAnswerBytes(StringsRead + Bytes({0}), readBack, places, 64),
              "00 00 00 41 42 00 01 00 00 50 3D ** ** 00 02 00 00 70 77 00");
    // An answer cut inside the password still hides what came of it.
    EXPECT_EQ(ShowAnswerBytes(StringsRead + Bytes({1}), Bytes({1, 0, 0}) + "P=p", places, 64),
              "01 00 00 50 3D **");
    // Other requests carry no driver strings.
    EXPECT_EQ(ShowRequestBytes(ParamsWrite + "P=pw", places, 64), "3A 04 00 50 3D 70 77");

    // A password known only from a read is hidden wherever a string text holds it, and
    // only there: the record heads keep their bytes.
    PasswordPlaces read;
    read.readPassword = "pw";
    EXPECT_EQ(ShowAnswerBytes(StringsRead + Bytes({0}), readBack, read, 64),
              "00 00 00 41 42 00 01 00 00 50 3D ** ** 00 02 00 00 ** ** 00");
    read.readPassword = "A";
    EXPECT_EQ(ShowAnswerBytes(StringsRead + Bytes({0}), Bytes({0x41, 0x41, 0}) + "AA" + Bytes({0}),
                              read, 64),
              "41 41 00 ** ** 00");
}

TEST(ExchangeLogLines, AFailedExchangeSaysWhyAndTheFailedCodeInWords) {
    KxExchangeTrace trace;
    const std::string request = Bytes({0x3A, 0x03, 0x02, 13});
    trace.Request = request;
    trace.LastError = kxeNoHead;
    trace.ElapsedMs = 373;
    EXPECT_EQ(DescribeExchange(trace),
              "чтение строк с 13: >> 4 байта [3A 03 02 0D] — ошибка: нет ответа (LastError 1), "
              "373 мс");
    trace.Cancelled = true;
    EXPECT_THAT(DescribeExchange(trace), HasSubstr("ошибка: отменено"));
}

#ifndef _WIN32 // the zone is set through TZ with setenv and tzset, which only POSIX has
// The process's time zone for one test, put back afterwards.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            saved_ = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> saved_;
};

long SecondOfUtcDay() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now).count() % 86400);
}

// A zone five and a half hours east of UTC, so that neither UTC nor a whole-hour slip passes.
TEST(ExchangeLogLines, EachLineStartsWithTheLocalTimeOfDay) {
    const ScopedTimeZone zone("<+0530>-05:30");
    constexpr long ZoneOffset = 5 * 3600 + 30 * 60;
    std::vector<LogLine> lines;
    ExchangeLog log([&lines](const LogLine& line) { lines.push_back(line); });
    const long before = SecondOfUtcDay();
    log.Step(DeviceStep{});
    const long after = SecondOfUtcDay();
    ASSERT_EQ(lines.size(), 1u);
    int hours = 0, minutes = 0, seconds = 0;
    ASSERT_EQ(std::sscanf(lines[0].text.c_str(), "%2d:%2d:%2d", &hours, &minutes, &seconds), 3)
        << lines[0].text;
    const long logged = hours * 3600L + minutes * 60L + seconds;
    const long sinceBefore = ((logged - ZoneOffset - before) % 86400 + 86400) % 86400;
    const long span = ((after - before) % 86400 + 86400) % 86400;
    EXPECT_LE(sinceBefore, span) << lines[0].text;
}
#endif

class ExchangeLogCommand : public ::testing::Test {
protected:
    ExchangeLogCommand() : log([this](const LogLine& line) { lines.push_back(line); }) {
        MDMData modem;
        modem.Name = "Device";
        MDMSect init;
        init.SectType = skInit;
        init.Strings = {{1, "ATZ"}, {1, "AT+CGDCONT=1,\"IP\",\"<apn>\""}, {1, "ATE0"}};
        modem.Sects.push_back(init);
        bench.device.SetModem(modem);
        bench.device.SetGprs(DeviceGprs());
        log.Attach(bench.module);
    }

    std::string AllText() const {
        std::string text;
        for (const LogLine& line : lines) {
            text += line.text + "\n";
        }
        return text;
    }

    DeviceBench bench;
    std::vector<LogLine> lines;
    ExchangeLog log;
};

TEST_F(ExchangeLogCommand, AReadLogsEachStepAndExchangeWithoutThePassword) {
    MDMList list;
    Mdm28_GPRSPrm gprs;
    std::vector<DeviceStep> steps;
    const ExchangeOutcome outcome =
        GetMdmData(list, gprs, log.Steps([&](const DeviceStep& step) { steps.push_back(step); }));
    log.Outcome(outcome, "готово");
    ASSERT_TRUE(outcome.ok);

    const std::string text = AllText();
    EXPECT_THAT(text, HasSubstr("чтение GPRS параметров: >> 2 байта [3A 05] << "));
    EXPECT_THAT(text, HasSubstr("02 ** ** ** ** ** ** 00"));
    EXPECT_THAT(text, Not(HasSubstr("secret")));
    EXPECT_THAT(text, Not(HasSubstr("73 65 63 72 65 74"))); // "secret" in hex
    EXPECT_THAT(text, HasSubstr("чтение строк с 0 (0 из 3)"));
    EXPECT_THAT(text, HasSubstr("строки прочитаны (3 из 3)"));
    for (const LogLine& line : lines) {
        EXPECT_THAT(line.text, StartsWithTimeOfDay());
        const bool exchange = line.text.find(" >> ") != std::string::npos;
        EXPECT_EQ(line.kind, exchange || line.text.find("готово") != std::string::npos
                                 ? LogKind::Ok
                                 : LogKind::Info)
            << line.text;
    }
    // Identification comes first and the strings are counted up to their end.
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front().phase, DevicePhase::Identification);
    EXPECT_EQ(steps.back().phase, DevicePhase::Strings);
    EXPECT_EQ(steps.back().k, 3);
    EXPECT_EQ(steps.back().n, 3);
}

TEST_F(ExchangeLogCommand, AWriteCountsItsPacketsAndAFailureIsLoggedAsAnError) {
    MDMList list;
    list.Modems[0].Name = "Sent";
    MDMSect init;
    init.SectType = skInit;
    init.Strings = {{1, "ATZ"}};
    list.Modems[0].Sects.push_back(init);
    Mdm28_GPRSPrm gprs = DeviceGprs();
    bench.answerDelay = [](std::string_view request) {
        return StartsWith(request, EndWrite) ? 1'000'000 : 0;
    };
    std::vector<DeviceStep> steps;
    const ExchangeOutcome outcome = PutMdmData(
        list, 0, gprs, nullptr, log.Steps([&](const DeviceStep& step) { steps.push_back(step); }));
    log.Outcome(outcome, "готово");
    ASSERT_FALSE(outcome.ok);

    const std::string text = AllText();
    EXPECT_THAT(text, HasSubstr("запись строк (1 из 1)"));
    EXPECT_THAT(text, HasSubstr("завершение записи: >> 3 байта [3A 04 03] — ошибка: нет ответа"));
    EXPECT_THAT(text, Not(HasSubstr("готово")));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back().kind, LogKind::Error);
    EXPECT_THAT(lines.back().text, HasSubstr(std::string(WriteModemError)));
    EXPECT_EQ(lines[lines.size() - 2].kind, LogKind::Error);
}

TEST_F(ExchangeLogCommand, APasswordFilledIntoADriverStringIsHiddenInTheWriteAndTheReadBack) {
    // A short password: its one byte "1" (31) must vanish where it was put, and nowhere else.
    // It sits in the second section, so its string's number counts the first section's too.
    MDMList list;
    list.Modems[0].Name = "Sent";
    MDMSect init;
    init.SectType = skInit;
    init.Strings = {{1, "AT1"}};
    MDMSect initGprs;
    initGprs.SectType = skInitGPRS;
    initGprs.Strings = {{1, "AT+P=\"<pwd>\""}};
    list.Modems[0].Sects = {init, initGprs};
    Mdm28_GPRSPrm gprs;
    gprs.Pwd = "1";
    const ExchangeOutcome outcome = PutMdmData(list, 0, gprs, nullptr, log.Steps());
    ASSERT_TRUE(outcome.ok) << ::testing::PrintToString(outcome.messages);
    ASSERT_EQ(bench.device.Modem().Sects[1].Strings[0].Text, "AT+P=\"1\"");

    const std::string text = AllText();
    // The write of the password's string: 3A 04 02, index 1, mask, offset 4, length 9, then
    // `AT+P="` and the password. The string read: index and mask, then the text, for both
    // strings.
    EXPECT_THAT(text, HasSubstr("[3A 04 02 01 01 00 04 00 09 41 54 2B 50 3D 22 ** 22 00]"));
    EXPECT_THAT(text, HasSubstr("[00 01 00 41 54 31 00 01 01 00 41 54 2B 50 3D 22 ** 22 00]"));
    EXPECT_THAT(text, Not(HasSubstr("22 31 22")));
    // The GPRS write hides the same password in its own field.
    EXPECT_THAT(text, HasSubstr("02 ** 00"));
}

TEST_F(ExchangeLogCommand, AReadHidesTheDevicesPasswordInTheStringsItFilled) {
    MDMData modem;
    modem.Name = "Filled";
    MDMSect init;
    init.SectType = skInit;
    init.Strings = {{1, "AT+P=\"secret\""}};
    modem.Sects.push_back(init);
    bench.device.SetModem(modem);
    MDMList list;
    Mdm28_GPRSPrm gprs;
    ASSERT_TRUE(GetMdmData(list, gprs, log.Steps()).ok);
    const std::string text = AllText();
    EXPECT_THAT(text, HasSubstr("[00 01 00 41 54 2B 50 3D 22 ** ** ** ** ** ** 22 00]"));
    EXPECT_THAT(text, Not(HasSubstr("73 65 63 72 65 74")));
}

TEST_F(ExchangeLogCommand, DetachingStopsTheLog) {
    log.Detach();
    EXPECT_FALSE(bench.module.FDevPack().OnExchanged);
    DevInfo info;
    EXPECT_TRUE(ReadIdentification(bench.module.FDevPack(), info));
    EXPECT_TRUE(lines.empty());
}

} // namespace
