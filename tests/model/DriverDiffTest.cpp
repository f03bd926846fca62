// The comparison of two drivers and two sets of GPRS texts: what it finds, what it calls each
// difference, and what it never shows.
#include "model/DriverDiff.h"

#include <gtest/gtest.h>

#include <functional>

namespace mdrv {
namespace {

// Builds a section of the given kind holding the strings in order.
MDMSect Sect(std::uint8_t kind, std::vector<MDMStr> strings) {
    MDMSect sect;
    sect.SectType = kind;
    sect.Strings = std::move(strings);
    return sect;
}

// The base driver every test compares against. It has three Init strings, the last holding the
// <apn> placeholder, and two result strings whose first field comes from AnswerTypeToMask.
MDMData Driver() {
    MDMData modem;
    modem.Name = "Siemens MC35";
    modem.MdmType = 1;
    modem.Sects = {Sect(skInit, {{1, "ATZ"}, {2, "ATE0"}, {5, "AT+CGDCONT=1,\"IP\",\"<apn>\""}}),
                   Sect(skResult, {{AnswerTypeToMask(1), "OK"}, {AnswerTypeToMask(3), "CONNECT"}})};
    return modem;
}

// The rows that differ; they point into `comparison`, which must outlive them.
std::vector<const DiffRow*> Differing(const DriverComparison& comparison) {
    std::vector<const DiffRow*> rows;
    for (const DiffRow& row : comparison.rows) {
        if (row.status != DiffStatus::Same) {
            rows.push_back(&row);
        }
    }
    return rows;
}
// Deleted so that passing a temporary fails to compile, since the returned pointers would point
// into a destroyed comparison.
std::vector<const DiffRow*> Differing(DriverComparison&&) = delete; // would dangle

TEST(DriverDiff, EachParameterAndTheNameIsOneDifferenceUnderItsOwnKey) {
    // Each case changes one field of a fresh copy to a value the base driver lacks, so exactly one
    // row must differ, keyed by that field's name.
    const std::pair<const char*, std::function<void(MDMData&)>> cases[] = {
        {"Name", [](MDMData& m) { m.Name = "Other"; }},
        {"InitDelay", [](MDMData& m) { m.InitDelay = 11; }},
        {"DataTimeout", [](MDMData& m) { m.DataTimeout = 61; }},
        {"AnsTimeout", [](MDMData& m) { m.AnsTimeout = 62; }},
        {"ConnectTimeout", [](MDMData& m) { m.ConnectTimeout = 63; }},
        {"SpareTimeout", [](MDMData& m) { m.SpareTimeout = 64; }},
        {"CmdDelay", [](MDMData& m) { m.CmdDelay = 6; }},
        {"GPRSInitDel", [](MDMData& m) { m.GPRSInitDel = 7; }},
        {"MdmType", [](MDMData& m) { m.MdmType = 0; }},
        {"GPRSConnTimeHour", [](MDMData& m) { m.GPRSConnTimeHour = 3; }},
        {"GPRSConnTimeMin", [](MDMData& m) { m.GPRSConnTimeMin = 4; }},
        {"GPRSPeriod", [](MDMData& m) { m.GPRSPeriod = 5; }},
        {"GPRSPeriodData", [](MDMData& m) { m.GPRSPeriodData = 6; }},
    };
    for (const auto& [key, change] : cases) {
        MDMData other = Driver();
        change(other);
        const DriverComparison comparison = CompareModems(Driver(), other);
        const auto rows = Differing(comparison);
        ASSERT_EQ(rows.size(), 1u) << key;
        EXPECT_EQ(rows[0]->key, key);
        EXPECT_EQ(rows[0]->status, DiffStatus::Changed) << key;
        EXPECT_NE(rows[0]->left, rows[0]->right) << key;
    }
}

struct StringCase {
    const char* what;
    std::vector<MDMStr> right; // the other side's Init section; the left holds ATZ, ATE0, CGDCONT
    std::vector<std::pair<DiffStatus, std::string>> expected; // status and key of each difference
};

TEST(DriverDiff, StringsAreAlignedSoEachChangeIsNamedOnce) {
    const MDMStr atz{1, "ATZ"}, ate0{2, "ATE0"}, cgd{5, "AT+CGDCONT=1,\"IP\",\"<apn>\""};
    // Keys name the string's position. A change of text or wait is one Changed row, and an
    // insertion or deletion is one Added or Removed row that does not mark the strings after it. A
    // string moving from first to third is one Moved row keyed by both positions.
    const StringCase cases[] = {
        {"changed text", {atz, {2, "ATE1"}, cgd}, {{DiffStatus::Changed, "Init 2"}}},
        {"changed wait", {atz, {3, "ATE0"}, cgd}, {{DiffStatus::Changed, "Init 2"}}},
        {"added in the middle", {atz, {1, "AT&F"}, ate0, cgd}, {{DiffStatus::Added, "Init 2"}}},
        {"added at the end", {atz, ate0, cgd, {1, "AT&W"}}, {{DiffStatus::Added, "Init 4"}}},
        {"removed", {atz, cgd}, {{DiffStatus::Removed, "Init 2"}}},
        {"moved", {ate0, cgd, atz}, {{DiffStatus::Moved, "Init 1 -> 3"}}},
        {"section missing",
         {},
         {{DiffStatus::Removed, "Init 1"},
          {DiffStatus::Removed, "Init 2"},
          {DiffStatus::Removed, "Init 3"}}},
    };
    for (const StringCase& c : cases) {
        MDMData other = Driver();
        // An empty right side means erasing the whole Init section, which the base driver holds
        // first, rather than emptying its strings.
        if (c.right.empty()) {
            other.Sects.erase(other.Sects.begin());
        } else {
            other.Sects[0].Strings = c.right;
        }
        const DriverComparison comparison = CompareModems(Driver(), other);
        const auto rows = Differing(comparison);
        std::vector<std::pair<DiffStatus, std::string>> found;
        for (const DiffRow* row : rows) {
            found.emplace_back(row->status, row->key);
        }
        EXPECT_EQ(found, c.expected) << c.what;
    }
}

TEST(DriverDiff, ASectionOnlyTheOtherSideHasIsAllAdded) {
    MDMData other = Driver();
    other.Sects.push_back(Sect(skAnswer, {{1, "ATA"}}));
    const DriverComparison comparison = CompareModems(Driver(), other);
    const auto rows = Differing(comparison);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->key, "Answer 1");
    EXPECT_EQ(rows[0]->status, DiffStatus::Added);
    EXPECT_EQ(rows[0]->left, "");
    // A string row shows the quoted text, then its first field. The left side of an added row is
    // empty, and its formatted line starts with "+".
    EXPECT_EQ(rows[0]->right, "\"ATA\" 1");
    EXPECT_EQ(FormatDifferences(CompareModems(Driver(), other)), "+ Answer 1: \"ATA\" 1\n");
}

// GPRS texts whose password the tests then search for in every row.
Mdm28_GPRSPrm Gprs() {
    Mdm28_GPRSPrm gprs;
    gprs.APN = "internet";
    gprs.UID = "user";
    gprs.Pwd = "s3cret";
    gprs.IP = "10.0.0.1";
    gprs.Port = "5000";
    return gprs;
}

TEST(DriverDiff, GprsTextsDifferByFieldAndThePasswordOnlyAsEqualOrNot) {
    Mdm28_GPRSPrm other = Gprs();
    other.APN = "inet";
    other.Pwd = "0ther";
    DriverComparison comparison;
    // CompareGprsTexts appends its rows to the comparison passed in. The changed APN shows both
    // values, while the password row only says that it differs.
    CompareGprsTexts(Gprs(), other, comparison);
    const auto rows = Differing(comparison);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->key, "GPRS APN");
    EXPECT_EQ(rows[1]->key, "GPRS Pwd");
    const std::string text = FormatDifferences(comparison);
    EXPECT_EQ(text, "~ GPRS APN: \"internet\" -> \"inet\"\n~ GPRS Pwd: differs\n");
    // No row holds either password, on either side.
    for (const DiffRow& row : comparison.rows) {
        EXPECT_EQ(row.left.find("s3cret"), std::string::npos);
        EXPECT_EQ(row.right.find("0ther"), std::string::npos);
    }
    DriverComparison same;
    CompareGprsTexts(Gprs(), Gprs(), same);
    EXPECT_TRUE(same.Same());
}

TEST(DriverDiff, ATemplateComparesEqualToTheDeviceHoldingWhatAWriteWouldSend) {
    MDMData modem = Driver();
    // The template carries <uid> and <pwd>. AsWritten fills them, and <apn>, from the GPRS texts,
    // so the device below holds the filled texts.
    modem.Sects[0].Strings.push_back({1, "AT+CGAUTH=1,1,\"<uid>\",\"<pwd>\""});
    modem.Sects.insert(modem.Sects.begin(), Sect(skAnswer, {})); // empty: not written
    modem.InitDelay = 0x10005;                                   // the device keeps 16 bits
    const Mdm28_GPRSPrm gprs = Gprs();
    MDMData device = Driver();
    device.InitDelay = 5;
    device.Sects[0].Strings[2].Text = "AT+CGDCONT=1,\"IP\",\"internet\"";
    device.Sects[0].Strings.push_back({1, "AT+CGAUTH=1,1,\"user\",\"s3cret\""});
    // The comparison starts with the password listed and no places; AsWritten adds the places it
    // filled to secrets.fills, and CompareModems then masks there.
    SecretPlaces secrets{{}, {gprs.Pwd}};
    const MDMData written = AsWritten(modem, gprs, &secrets.fills);
    const DriverComparison same = CompareModems(written, device, secrets);
    EXPECT_TRUE(same.Same()) << FormatDifferences(same);
    // 13 + 3 picks the fourth Init row, past the rows of the name and parameters. The device's
    // password shows as <pwd>, while its user name stays.
    EXPECT_EQ(same.rows[13 + 3].right, "\"AT+CGAUTH=1,1,\"user\",\"<pwd>\"\" 1");
}

// What a row shows of a string holding a password, by what the device holds there: the
// device's text never shows any part of a password, and the left side never its own.
TEST(DriverDiff, APasswordInAStringIsMaskedWhereAWriteWouldPutIt) {
    // The left side always shows the template. The device's text where the write puts <pwd> is
    // masked whole, however long or empty it is. The row is Same only when the device holds
    // exactly the filled password and nothing else in the string differs.
    const struct {
        const char* device; // the device's text where the write puts <pwd>
        const char* shown;  // what the row shows of it
        DiffStatus status;
    } cases[] = {
        {"AT^SICS=0,passwd,\"s3cret\"", "\"AT^SICS=0,passwd,\"<pwd>\"\" 3", DiffStatus::Same},
        {"AT^SICS=0,passwd,\"s3cret-2\"", "\"AT^SICS=0,passwd,\"<pwd>\"\" 3", DiffStatus::Changed},
        {"AT^SICS=0,passwd,\"0ther\"", "\"AT^SICS=0,passwd,\"<pwd>\"\" 3", DiffStatus::Changed},
        {"AT^SICS=1,passwd,\"s3cret\"", "\"AT^SICS=1,passwd,\"<pwd>\"\" 3", DiffStatus::Changed},
        {"AT^SICS=0,passwd,\"s3cret\",1", "\"AT^SICS=0,passwd,\"<pwd>\",1\" 3",
         DiffStatus::Changed},
        {"AT^SICS=0,passwd,\"\"", "\"AT^SICS=0,passwd,\"<pwd>\"\" 3", DiffStatus::Changed},
    };
    MDMData modem;
    modem.Name = "M";
    modem.Sects = {Sect(skInit, {{3, "AT^SICS=0,passwd,\"<pwd>\""}})};
    const Mdm28_GPRSPrm gprs = Gprs();
    for (const auto& c : cases) {
        MDMData device = modem;
        device.Sects[0].Strings[0].Text = c.device;
        // Made fresh each pass, because AsWritten adds to secrets.fills.
        SecretPlaces secrets{{}, {gprs.Pwd}};
        const MDMData written = AsWritten(modem, gprs, &secrets.fills);
        const DriverComparison comparison = CompareModems(written, device, secrets);
        const DiffRow& row = comparison.rows.back();
        EXPECT_EQ(row.status, c.status) << c.device;
        EXPECT_EQ(row.left, "\"AT^SICS=0,passwd,\"<pwd>\"\" 3") << c.device;
        EXPECT_EQ(row.right, c.shown) << c.device;
    }

    // A string the file lacks: the passwords given are masked wherever they stand in it.
    MDMData device = modem;
    device.Sects[0].Strings.push_back({3, "AT^SICS=1,passwd,\"0ther\""});
    // No places are recorded here, so only the listed passwords, "0ther" among them, are masked.
    const DriverComparison added =
        CompareModems(AsWritten(modem, gprs), device, {{}, {gprs.Pwd, "0ther"}});
    EXPECT_EQ(added.rows.back().right, "\"AT^SICS=1,passwd,\"<pwd>\"\" 3");
}

TEST(DriverDiff, EachSidesOwnPasswordIsMaskedOnBothSides) {
    MDMData editor = Driver();
    editor.Sects[0].Strings.push_back({1, "AT+CGAUTH=1,1,\"user\",\"s3cret\""});
    MDMData device = Driver();
    device.Sects[0].Strings.push_back({1, "AT+CGAUTH=1,1,\"user\",\"Zq7\""});
    device.Sects[0].Strings.push_back({1, "AT+X=\"s3cret-2\""});
    // Each side holds a different password and both are listed, so neither appears. The differing
    // rows are the CGAUTH string and the added AT+X string.
    const DriverComparison comparison = CompareModems(editor, device, {{}, {"s3cret", "Zq7"}});
    ASSERT_EQ(Differing(comparison).size(), 2u) << FormatDifferences(comparison);
    const std::string text = FormatDifferences(comparison);
    EXPECT_EQ(text.find("Zq7"), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    EXPECT_NE(
        text.find(
            "\"AT+CGAUTH=1,1,\"user\",\"<pwd>\"\" 1 -> \"AT+CGAUTH=1,1,\"user\",\"<pwd>\"\" 1"),
        std::string::npos)
        << text;
    // Where one password starts the other, the longer one is masked whole.
    const DriverComparison longer = CompareModems(editor, device, {{}, {"s3cret", "s3cret-2"}});
    const auto added = Differing(longer);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[1]->status, DiffStatus::Added);
    // "s3cret-2" shows as <pwd>, not as <pwd>-2.
    EXPECT_EQ(added[1]->right, "\"AT+X=\"<pwd>\"\" 1");
}

TEST(DriverDiff, TheSummaryCountsDifferencesInRussian) {
    // Russian plural forms: 1 and 21 take "различие"; 2, 4 and 22 take "различия"; 5, 11, 12 and
    // 111 take "различий"; and zero reads "совпадает".
    const std::pair<int, const char*> cases[] = {
        {0, "совпадает"},    {1, "1 различие"},     {2, "2 различия"},   {4, "4 различия"},
        {5, "5 различий"},   {11, "11 различий"},   {12, "12 различий"}, {21, "21 различие"},
        {22, "22 различия"}, {111, "111 различий"},
    };
    for (const auto& [count, text] : cases) {
        DriverComparison comparison;
        // Three extra rows stay default-constructed and must not be counted.
        comparison.rows.resize(std::size_t(count) + 3);
        for (int i = 0; i < count; ++i) {
            comparison.rows[std::size_t(i)].status = DiffStatus::Changed;
        }
        EXPECT_EQ(ComparisonSummary(comparison), text) << count;
    }
}

} // namespace
} // namespace mdrv
