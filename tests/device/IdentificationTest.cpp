// Identifying the device: the type query, the identification text and what the record and
// the job's messages hold afterwards.
#include "DeviceBench.h"

#include <gtest/gtest.h>

using namespace mdrv;
using namespace mdrv::test;

namespace {

// The day count ParseDayMonthYear gives for 15/03/2009 (see DatesAreDayMonthYear), plus 12:30 as a
// fraction of a day: 12.5 / 24 ≈ 0.520833. It is the VersionDate expected when the simulator's
// default date text "15/03/2009 12:30" is read.
constexpr double March15th2009At1230 = 39887 + 12.5 / 24;

// What one identification leaves behind: the device record, the job's messages, and how many
// identification queries reached the simulated device.
struct Identified {
    DevInfo info;
    std::vector<std::string> messages;
    // Counted from the bench's request log once the job has closed, so it covers every ident
    // request sent during the job.
    std::size_t identQueries = 0;
};

// Runs RefreshDevInfo inside a DeviceJob scope and checks that identification neither ends the job
// nor opens the port a second time. The record and the messages are copied while the job is still
// active, before the guard's destructor ends it.
Identified IdentifyInAJob(DeviceBench& bench) {
    Identified out;
    {
        const DeviceJob job;
        EXPECT_TRUE(job.Began());
        RefreshDevInfo();
        // Identified inside the running job, which goes on.
        EXPECT_TRUE(bench.module.JobActive());
        // An FOpenCount of 1 means identification used the port the job had opened and did not
        // open it again.
        EXPECT_EQ(bench.module.FOpenCount, 1);
        out.info = CurrentDevInfo();
        out.messages = JobMessages();
    }
    // In the case table, only the first type code leads to an ident query. Every other code stops
    // after the type query and gives a count of 0 here.
    out.identQueries = bench.RequestsStartingWith(IdentQuery).size();
    EXPECT_FALSE(IsDevPortOpen());
    return out;
}

// Builds a simulator config for the given four-byte type code. The defaults describe a device that
// identifies: nine fields, version "1.028" and the date behind March15th2009At1230.
sim::SimDeviceConfig Config(std::array<std::uint8_t, 4> type, std::string version = "1.028",
                            std::string date = "15/03/2009 12:30", int fields = 9) {
    sim::SimDeviceConfig config;
    config.typeCode = type;
    config.version = std::move(version);
    config.date = std::move(date);
    config.identificationFields = fields;
    return config;
}

// Each case runs on a fresh bench. In these cases the type code decides first. {0,3,1,0} goes on
// to the ident query. {0,3,1,1} sets Variant1 with no query and no failure. Other codes, zero
// included, give NoDevice and a message. With the first code, fewer than nine fields fails, while
// ten fields is accepted.
TEST(Identification, WhatTheDeviceAnswersDecidesTheRecord) {
    struct Case {
        const char* name;
        sim::SimDeviceConfig config;
        bool noDevice;
        bool variant1;
        double version;
        std::string suffix;
        double date;
        std::vector<std::string> messages;
        std::size_t identQueries;
    };
    const std::array<std::uint8_t, 4> first{0, 3, 1, 0};
    // For the version text, "1.028b" splits into the number 1.028 and the suffix "b". "V1.028"
    // does not start with a number, so Version stays 0 and the whole text becomes the suffix.
    // Surrounding blanks are dropped. An impossible date leaves VersionDate at 0 but does not fail
    // identification.
    const Case cases[] = {
        {"first type code", Config(first), false, false, 1.028, "", March15th2009At1230, {}, 1},
        {"second type code", Config({0, 3, 1, 1}), false, true, 0, "", 0, {}, 0},
        {"other type code", Config({0, 3, 2, 0}), true, false, 0, "", 0, {"Не тот тип прибора"}, 0},
        {"zero type code",
         Config({0, 0, 0, 0}),
         true,
         false,
         0,
         "",
         0,
         {"Не подключен счетчик"},
         0},
        {"eight fields",
         Config(first, "1.028", "15/03/2009 12:30", 8),
         true,
         false,
         0,
         "",
         0,
         {"Не подключен счетчик"},
         1},
        {"ten fields",
         Config(first, "1.028", "15/03/2009 12:30", 10),
         false,
         false,
         1.028,
         "",
         March15th2009At1230,
         {},
         1},
        {"letter after the version",
         Config(first, "1.028b"),
         false,
         false,
         1.028,
         "b",
         March15th2009At1230,
         {},
         1},
        {"letter before the version",
         Config(first, "V1.028"),
         false,
         false,
         0,
         "V1.028",
         March15th2009At1230,
         {},
         1},
        {"blanks around the version",
         Config(first, "  1.030 "),
         false,
         false,
         1.030,
         "",
         March15th2009At1230,
         {},
         1},
        {"no such date", Config(first, "1.028", "31/02/2009"), false, false, 1.028, "", 0, {}, 1},
    };
    for (const Case& c : cases) {
        DeviceBench bench(c.config);
        const Identified got = IdentifyInAJob(bench);
        EXPECT_EQ(got.info.NoDevice, c.noDevice) << c.name;
        EXPECT_EQ(got.info.Variant1, c.variant1) << c.name;
        EXPECT_DOUBLE_EQ(got.info.Version, c.version) << c.name;
        EXPECT_EQ(got.info.VersionSuffix, c.suffix) << c.name;
        EXPECT_NEAR(got.info.VersionDate, c.date, 1e-6) << c.name;
        EXPECT_EQ(got.messages, c.messages) << c.name;
        EXPECT_EQ(got.identQueries, c.identQueries) << c.name;
        // TypeCode keeps what the device answered in every case, failures included.
        EXPECT_EQ(got.info.TypeCode, c.config.typeCode) << c.name;
    }
}

// With ten fields, the values after the date land in Item2 to Item9 in order. The ten-field answer
// is the one that fills Item9.
TEST(Identification, TheFieldsAfterTheDateAreKept) {
    DeviceBench bench(Config({0, 3, 1, 0}, "1.028", "15/03/2009 12:30", 10));
    const DevInfo info = IdentifyInAJob(bench).info;
    EXPECT_EQ(info.Item2, 5);
    EXPECT_EQ(info.Item3, 7);
    EXPECT_TRUE(info.Item4);
    EXPECT_EQ(info.Item5, 0);
    EXPECT_EQ(info.Item6, 0);
    EXPECT_EQ(info.Item7, 2);
    EXPECT_EQ(info.Item8, 12);
    EXPECT_EQ(info.Item9, 3);
}

// Two refreshes that fail the same way inside one job record the message only once. After EndJob
// the job's result is -1.
TEST(Identification, ARepeatedFailureIsReportedOnce) {
    DeviceBench bench(Config({0, 3, 1, 0}, "1.028", "15/03/2009 12:30", 8));
    ASSERT_TRUE(BeginJob());
    RefreshDevInfo();
    RefreshDevInfo();
    EXPECT_TRUE(CurrentDevInfo().NoDevice);
    EndJob();
    EXPECT_EQ(JobMessages(), std::vector<std::string>{"Не подключен счетчик"});
    EXPECT_EQ(bench.module.JobResult(), -1);
}

// The record is not cached. After SetDevInfo overwrites Version with 9, the second refresh sends a
// second type query and brings back 1.028 from the device.
TEST(Identification, EachRefreshAsksTheDeviceAgain) {
    DeviceBench bench;
    ASSERT_TRUE(BeginJob());
    RefreshDevInfo();
    ASSERT_FALSE(CurrentDevInfo().NoDevice);
    DevInfo stale = CurrentDevInfo();
    stale.Version = 9;
    SetDevInfo(stale);
    RefreshDevInfo();
    EndJob();
    EXPECT_DOUBLE_EQ(CurrentDevInfo().Version, 1.028);
    EXPECT_EQ(bench.RequestsStartingWith(TypeQuery).size(), 2u);
}

// Without BeginJob, RefreshDevInfo runs a job of its own. Afterwards the port is closed, no job is
// active and the cursor is back at crDefault.
TEST(Identification, WithoutAHoldItRunsItsOwnJob) {
    DeviceBench bench;
    const std::int64_t start = bench.Now();
    RefreshDevInfo();
    EXPECT_FALSE(CurrentDevInfo().NoDevice);
    EXPECT_FALSE(IsDevPortOpen());
    EXPECT_FALSE(bench.module.JobActive());
    EXPECT_EQ(CurrentCursor(), crDefault);
    ASSERT_FALSE(bench.port.Writes.empty());
    // The line break and the wait after it come before the type query.
    EXPECT_GE(bench.port.Writes.front().AtMs - start, 120);
}

// The messages outlive the job that RefreshDevInfo ran for itself, so the reason for the failure
// can still be read after that job has closed.
TEST(Identification, WithoutAHoldTheFailureStillLeavesItsReason) {
    DeviceBench bench(Config({0, 3, 2, 0}));
    RefreshDevInfo();
    EXPECT_TRUE(CurrentDevInfo().NoDevice);
    EXPECT_FALSE(IsDevPortOpen());
    EXPECT_FALSE(bench.module.JobActive());
    EXPECT_EQ(JobMessages(), std::vector<std::string>{"Не тот тип прибора"});
}

TEST(Identification, BothQueriesWaitTheShorterTimeOut) {
    struct Case {
        std::string request;
        int delayMs;
        bool identified;
    };
    // 373 ms at 38400 baud, below the engine's 400 ms for other requests.
    const Case cases[] = {
        {TypeQuery, 360, true},
        {TypeQuery, 385, false},
        {IdentQuery, 360, true},
        {IdentQuery, 385, false},
    };
    // In each case only the named request is delayed, while the other answers at once. 360 ms
    // stays under the 373 ms limit and 385 ms goes over it.
    for (const Case& c : cases) {
        DeviceBench bench;
        // The lambda captures c by reference. It is called only through this iteration's bench,
        // while c is still alive.
        bench.answerDelay = [&](std::string_view request) {
            return request == c.request ? c.delayMs : 0;
        };
        const Identified got = IdentifyInAJob(bench);
        // The first byte of the request is printed as a number so a failure shows which of the two
        // queries was delayed.
        EXPECT_EQ(!got.info.NoDevice, c.identified) << int(c.request[0]) << " " << c.delayMs;
        if (!c.identified) {
            EXPECT_EQ(got.messages, std::vector<std::string>{"Не подключен счетчик"});
        }
    }
}

// A run of tabs counts as one separator, and tabs at the start or end add no field. So the second
// and third texts still give nine fields, and Item8 is 12.
TEST(IdentificationText, IsCutAtRunsOfTabs) {
    struct Case {
        const char* text;
        bool ok;
        double version;
        std::int32_t item8;
    };
    const Case cases[] = {
        {"1.028\t15/03/2009\t5\t7\t1\t0\t0\t2\t12", true, 1.028, 12},
        {"1.028\t\t15/03/2009\t5\t7\t1\t0\t0\t2\t\t12\t", true, 1.028, 12},
        {"\t1.028\t15/03/2009\t5\t7\t1\t0\t0\t2\t12", true, 1.028, 12},
        // An empty field vanishes, so nine tabs with an empty field give eight fields.
        {"1.028\t15/03/2009\t5\t7\t\t1\t0\t0\t2", false, 0, 0},
        {"", false, 0, 0},
    };
    // A failed parse sets NoDevice and a successful one clears it. Version and Item8 are compared
    // only on success.
    for (const Case& c : cases) {
        DevInfo info;
        EXPECT_EQ(ParseIdentification(c.text, info), c.ok) << c.text;
        EXPECT_EQ(info.NoDevice, !c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(info.Version, c.version) << c.text;
            EXPECT_EQ(info.Item8, c.item8) << c.text;
        }
    }
}

// Nine fields, so Item9 stays 0. Each number is read as far as its digits go: " 5" gives 5, "+7"
// gives 7, "12abc" gives 12, and "x" gives 0. A date of "-" gives VersionDate 0 without failing
// the parse. 70000 keeps its low 16 bits: 70000 − 65536 = 4464.
TEST(IdentificationText, NumbersAreReadUpToTheirEnd) {
    DevInfo info;
    ASSERT_TRUE(ParseIdentification("1.031\t-\t 5\t+7\t0\t-3\tx\t70000\t12abc", info));
    EXPECT_EQ(info.VersionDate, 0);
    EXPECT_EQ(info.Item2, 5);
    EXPECT_EQ(info.Item3, 7);
    EXPECT_FALSE(info.Item4);
    EXPECT_EQ(info.Item5, -3);
    EXPECT_EQ(info.Item6, 0);
    EXPECT_EQ(info.Item7, 70000 & 0xFFFF);
    EXPECT_EQ(info.Item8, 12);
    EXPECT_EQ(info.Item9, 0);
}

// The order is day/month/year with one- or two-digit fields, and an optional hh:mm or hh:mm:ss
// after a blank. Seconds add to the day fraction: 12:30:36 is 45036 / 86400 = 0.52125. Any
// impossible calendar date, a time of 24 hours or 60 minutes, other separators, incomplete text or
// overflowing fields give 0.
TEST(IdentificationText, DatesAreDayMonthYear) {
    struct Case {
        const char* text;
        double days;
    };
    const Case cases[] = {
        {"15/03/2009 12:30", March15th2009At1230},
        {"15/03/2009", 39887},
        {"1/2/2010", 40210},
        {"29/02/2008", 39507},
        {"15/03/2009 12:30:36", 39887 + (12 * 3600 + 30 * 60 + 36) / 86400.0},
        {"31/02/2009", 0},
        {"29/02/2009", 0},
        {"03/15/2009", 0},
        {"15.03.2009", 0},
        {"15/03/2009 24:00", 0},
        {"15/03/2009 12:60", 0},
        {"15/03/", 0},
        {"", 0},
        // Numbers too large for a calendar field are no date, not a wrapped one.
        {"271/03/2009", 0},
        {"15/259/2009", 0},
        {"15/03/67545", 0},
        {"2/3/200022", 0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(ParseDayMonthYear(c.text), c.days, 1e-6) << c.text;
    }
}

} // namespace
