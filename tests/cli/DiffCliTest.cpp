// `mdrv diff`: the stable text of the differences between two driver files, and diff's exit
// codes.
#include "cli/Commands.h"
#include "common/MdrvInProcess.h"
#include "common/TempDir.h"
#include "model/DrvFile.h"
#include "model/FileIO.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

using namespace mdrv;
namespace fs = std::filesystem;

namespace {

using test::Mdrv;
using test::RunResult;

// Fixture that gives each test its own temporary directory, with helpers that build paths in it
// and write changed copies of the sample database there.
class DiffCliTest : public ::testing::Test {
protected:
    std::string At(const std::string& name) const { return PathText(dir_ / name); }
    static std::string Sample() { return std::string(MDRV_FIXTURES) + "/ModemData_28.mdrv"; }

    // Loads the fixture again on each call, so a caller may change the list it gets without
    // affecting later loads. A failed load is only a non-fatal expectation, and the list is still
    // returned.
    static MDMList LoadedSample() {
        MDMList list;
        std::string messages;
        EXPECT_TRUE(LoadDrvFile(Sample(), list, nullptr, messages)) << messages;
        return list;
    }
    // The sample database changed by `change`, written as `name`.
    std::string Changed(const std::string& name, const std::function<void(MDMList&)>& change) {
        // Starts from a fresh load, applies `change`, and saves the result into the test's
        // directory. The returned path is what the diff commands below receive.
        MDMList list = LoadedSample();
        change(list);
        std::string messages;
        EXPECT_TRUE(SaveDrvFile(dir_ / name, list, nullptr, messages)) << messages;
        return At(name);
    }

    test::TempDir temp_{"diff"};
    // This reference binds to a member of temp_, so temp_ must stay declared before it: members
    // are initialised in declaration order.
    const fs::path& dir_ = temp_.path();
};

} // namespace

TEST_F(DiffCliTest, TheSameDriversInAnyKindOfFileAreNoDifference) {
    // The packed copy holds the same drivers as the sample. Comparing the sample with itself and
    // with that copy shows that the kind of file alone is no difference: exit 0, nothing printed.
    ASSERT_EQ(Mdrv({"convert", Sample(), At("packed.cmdrv")}).status, 0);
    for (const std::string& other : {Sample(), At("packed.cmdrv")}) {
        const RunResult run = Mdrv({"diff", Sample(), other});
        EXPECT_EQ(run.status, 0) << other << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(DiffCliTest, DifferencesArePrintedModemByModemUnderBothNames) {
    const std::string changed = Changed("changed.mdrv", [](MDMList& list) {
        // Both changes touch slot 2 only: one field is bumped, and a string is put first in its
        // first section. The diff must show one modem block and nothing for slot 1.
        ModemInSlot(list, 2).InitDelay += 1;
        auto& strings = ModemInSlot(list, 2).Sects.front().Strings;
        strings.insert(strings.begin(), MDMStr{1, "AT&F"});
    });
    const RunResult run = Mdrv({"diff", Sample(), changed});
    ASSERT_EQ(run.status, 1) << run.err;
    const std::string name = ModemInSlot(LoadedSample(), 2).Name;
    // Everything before the first change line: the two paths exactly as given, then the slot
    // number and the modem's name as loaded.
    EXPECT_EQ(run.out.substr(0, run.out.find("  ~")),
              "--- " + Sample() + "\n+++ " + changed + "\nmodem 2 \"" + name + "\"\n");
    EXPECT_NE(run.out.find("  ~ InitDelay: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(": \"AT&F\" 1\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("modem 1"), std::string::npos) << run.out;

    // Slot 3 was not changed, so limiting the diff to it gives exit 0 even though slot 2 differs.
    const RunResult only = Mdrv({"diff", Sample(), changed, "--modem", "3"});
    EXPECT_EQ(only.status, 0) << only.out;
}

TEST_F(DiffCliTest, ADeviceDataFileMeetsTheChosenSlotAndThePasswordIsNeverPrinted) {
    WriteFileAtomically(dir_ / "a.gpdat", "[Scheduler]\nAPN=apn.one\nPwd=hunter2\n");
    WriteFileAtomically(dir_ / "b.gpdat", "[Scheduler]\nAPN=apn.two\nPwd=swordfish\n");
    ASSERT_EQ(
        Mdrv({"convert", Sample(), At("a.dmdrv"), "--modem", "2", "--gprs", At("a.gpdat")}).status,
        0);
    ASSERT_EQ(
        Mdrv({"convert", Sample(), At("b.dmdrv"), "--modem", "2", "--gprs", At("b.gpdat")}).status,
        0);
    // The two device-data files come from the same slot and differ only in their settings' APN and
    // password.
    const RunResult run = Mdrv({"diff", At("a.dmdrv"), At("b.dmdrv")});
    ASSERT_EQ(run.status, 1) << run.err;
    EXPECT_NE(
        run.out.find("gprs\n  ~ GPRS APN: \"apn.one\" -> \"apn.two\"\n  ~ GPRS Pwd: differs\n"),
        std::string::npos)
        << run.out;
    // Neither password may appear anywhere. A differing password is reported only as "differs".
    EXPECT_EQ(run.out.find("hunter2"), std::string::npos);
    EXPECT_EQ(run.out.find("swordfish"), std::string::npos);

    // The device-data file's one modem against slot 2 of the database it came from: only its
    // filled placeholder differs. Without --modem it meets slot 1, another modem.
    const RunResult slotTwo = Mdrv({"diff", Sample(), At("a.dmdrv"), "--modem", "2"});
    EXPECT_EQ(slotTwo.status, 1);
    // Expected output from the first modem line on: just two strings differ, each with its
    // placeholder filled by the APN.
    EXPECT_EQ(slotTwo.out.substr(slotTwo.out.find("\nmodem")),
              "\nmodem 2 \"Wavecom Fastrack\"\n"
              "  ~ Init 3: \"AT+CGDCONT=1,\"IP\",\"<apn>\"\" 3 -> "
              "\"AT+CGDCONT=1,\"IP\",\"apn.one\"\" 3\n"
              "  ~ InitGPRS 3: \"AT+WIPBR=2,6,11,\"<apn>\"\" 3 -> "
              "\"AT+WIPBR=2,6,11,\"apn.one\"\" 3\n");
    const RunResult slotOne = Mdrv({"diff", Sample(), At("a.dmdrv")});
    EXPECT_EQ(slotOne.status, 1);
    EXPECT_NE(slotOne.out.find("\nmodem 1 "), std::string::npos) << slotOne.out;
}

// Where a device-data file's strings hold its filled-in password, the diff shows "<pwd>":
// against another device-data file, against the database it came from, and either way round.
TEST_F(DiffCliTest, AFilledInPasswordIsMaskedInTheStrings) {
    WriteFileAtomically(dir_ / "a.gpdat", "[Scheduler]\nUID=u\nPwd=S3cr3tPW\n");
    WriteFileAtomically(dir_ / "b.gpdat", "[Scheduler]\nUID=u\nPwd=Other9pw\n");
    // Each side is converted from the sample with its own settings file. The diffs below pair them
    // with slot 1.
    for (const char* side : {"a", "b"}) {
        ASSERT_EQ(Mdrv({"convert", Sample(), At(std::string(side) + ".dmdrv"), "--gprs",
                        At(std::string(side) + ".gpdat")})
                      .status,
                  0);
    }
    const RunResult files = Mdrv({"diff", At("a.dmdrv"), At("b.dmdrv")});
    ASSERT_EQ(files.status, 1) << files.err;
    // The two passwords differ, yet both sides print as "<pwd>", so the change line shows
    // identical text on each side.
    EXPECT_NE(files.out.find("  ~ InitGPRS 4: \"AT^SICS=0,passwd,\"<pwd>\"\" 3 -> "
                             "\"AT^SICS=0,passwd,\"<pwd>\"\" 3\n"),
              std::string::npos)
        << files.out;
    // Both orders are tried, so the masking holds whether the device-data file is on the left or
    // on the right.
    for (const auto& [left, right] :
         {std::pair{Sample(), At("a.dmdrv")}, std::pair{At("a.dmdrv"), Sample()}}) {
        const RunResult run = Mdrv({"diff", left, right, "--modem", "1"});
        ASSERT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.out.find("\"AT^SICS=0,passwd,\"<pwd>\"\" 3 -> "
                               "\"AT^SICS=0,passwd,\"<pwd>\"\" 3\n"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(run.out.find("S3cr3tPW"), std::string::npos) << run.out;
    }
    EXPECT_EQ(files.out.find("S3cr3tPW"), std::string::npos) << files.out;
    EXPECT_EQ(files.out.find("Other9pw"), std::string::npos) << files.out;
}

TEST_F(DiffCliTest, TroubleExitsWithTwo) {
    WriteFileAtomically(dir_ / "s.gpdat", "[Scheduler]\nAPN=x\n");
    ASSERT_EQ(Mdrv({"convert", Sample(), At("packed.cmdrv")}).status, 0);
    // The first 300 bytes of a valid packed file make a file that cannot be read whole.
    WriteFileAtomically(dir_ / "broken.cmdrv", ReadFileBytes(dir_ / "packed.cmdrv").substr(0, 300));
    // Trouble cases: a single file, a missing file, a truncated file, a settings file in place of
    // drivers, and slot 16.
    const std::vector<std::vector<std::string>> cases = {
        {"diff", Sample()},
        {"diff", Sample(), At("missing.mdrv")},
        {"diff", Sample(), At("broken.cmdrv")},
        {"diff", Sample(), At("s.gpdat")},
        {"diff", Sample(), Sample(), "--modem", "16"},
    };
    // Each case must exit 2, explain itself on standard error, and print nothing on standard
    // output, which keeps exit 2 apart from the 0 and 1 that report differences.
    for (const auto& args : cases) {
        const RunResult run = Mdrv(args);
        EXPECT_EQ(run.status, 2) << ::testing::PrintToString(args);
        EXPECT_NE(run.err, "") << ::testing::PrintToString(args);
        EXPECT_EQ(run.out, "");
    }
}
