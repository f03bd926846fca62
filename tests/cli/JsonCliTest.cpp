// `mdrv show --json` and `mdrv convert` to and from the JSON form.
#include "cli/Commands.h"
#include "common/MdrvInProcess.h"
#include "common/TempDir.h"
#include "model/DrvFile.h"
#include "model/FileIO.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

using namespace mdrv;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

namespace {

using test::Mdrv;
using test::RunResult;

const fs::path FixturesDir = MDRV_FIXTURES;
const fs::path ExamplesDir = FixturesDir.parent_path().parent_path() / "examples";

// Every file of examples/ and tests/fixtures/, in a fixed order.
std::vector<fs::path> ShippedFiles() {
    std::vector<fs::path> files;
    for (const fs::path& dir : {ExamplesDir, FixturesDir}) {
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The kinds `convert` writes from a file of `kind`.
std::vector<std::string> OutputExtensions(DataFileKind kind) {
    if (kind == DataFileKind::Gprs) {
        return {".gpdat", ".cgpdat"};
    }
    std::vector<std::string> kinds = {".mdrv", ".cmdrv", ".dmdrv", ".cdmdrv"};
    if (kind == DataFileKind::DeviceData) {
        kinds.insert(kinds.end(), {".gpdat", ".cgpdat"});
    }
    return kinds;
}

class JsonCliTest : public ::testing::Test {
protected:
    std::string At(const std::string& name) const { return PathText(dir_ / name); }
    std::string Bytes(const std::string& name) const { return ReadFileBytes(dir_ / name); }
    static std::string Example(const std::string& name) { return PathText(ExamplesDir / name); }

    // Converts and expects success; returns what was said on standard error.
    std::string Convert(const std::vector<std::string>& args) const {
        std::vector<std::string> words = {"convert"};
        words.insert(words.end(), args.begin(), args.end());
        const RunResult run = Mdrv(words);
        EXPECT_EQ(run.status, 0) << ::testing::PrintToString(words) << run.err;
        return run.err;
    }

    test::TempDir temp_{"json-cli"};
    const fs::path& dir_ = temp_.path();
};

} // namespace

// Text -> JSON -> text gives the very bytes of every file the writer makes, of every kind; a
// shipped file the writer would not make itself comes back as the same data.
TEST_F(JsonCliTest, RoundTripThroughJsonKeepsEveryFileOfEveryKind) {
    for (const fs::path& file : ShippedFiles()) {
        const std::string in = PathText(file);
        SCOPED_TRACE(in);
        const DataFileKind kind = ClassifyDataFile(file).kind;
        // A file that is no driver file at all (a picture, a letter) is refused, and one the
        // reader cannot take whole (a list of modems without their sections) is not
        // converted: neither has a form to keep.
        if (const RunResult read = Mdrv({"show", in});
            read.status != 0 || read.err.find("прочитан не полностью") != std::string::npos) {
            EXPECT_TRUE(read.status == 0 ||
                        read.err.find("это не база драйверов модемов") != std::string::npos)
                << read.err;
            continue;
        }
        for (const std::string& ext : OutputExtensions(kind)) {
            SCOPED_TRACE(ext);
            std::vector<std::string> args = {"convert", in, At("canonical" + ext)};
            if (kind == DataFileKind::Database && (ext == ".dmdrv" || ext == ".cdmdrv")) {
                args.insert(args.end(), {"--gprs", Example("Settings.gpdat")});
            }
            const RunResult canonical = Mdrv(args);
            if (canonical.status != 0) { // a device-data file of a database without slot 1
                EXPECT_EQ(canonical.err, "slot 1 is free: nothing to write\n");
                continue;
            }
            Convert({At("canonical" + ext), At("form.json"), "--with-secrets"});
            EXPECT_EQ(Bytes("form.json").rfind("{\n  \"format\": \"ormi28-modem-drivers\",\n", 0),
                      0u);
            Convert({At("form.json"), At("back" + ext)});
            EXPECT_EQ(Bytes("back" + ext), Bytes("canonical" + ext));
            Convert({At("form.json"), At("again.json"), "--with-secrets"});
            EXPECT_EQ(Bytes("again.json"), Bytes("form.json"));
        }
        // The file itself, whether the writer made it or not: the same data back.
        const std::string ext = file.extension().string();
        Convert({in, At("direct.json"), "--with-secrets"});
        Convert({At("direct.json"), At("direct" + ext)});
        Convert({At("direct" + ext), At("direct-again.json"), "--with-secrets"});
        EXPECT_EQ(Bytes("direct-again.json"), Bytes("direct.json"));
    }
    // The shipped examples are files the writer makes: they come back byte for byte.
    for (const std::string name : {"ModemData_28.mdrv", "Settings.gpdat"}) {
        const std::string ext = fs::path(name).extension().string();
        Convert({Example(name), At("example.json"), "--with-secrets"});
        Convert({At("example.json"), At("example" + ext)});
        EXPECT_EQ(Bytes("example" + ext), ReadFileBytes(ExamplesDir / name)) << name;
    }
}

TEST_F(JsonCliTest, ShowJsonPrintsTheFormOfAnyKind) {
    const RunResult gprs = Mdrv({"show", Example("Settings.gpdat"), "--json"});
    ASSERT_EQ(gprs.status, 0) << gprs.err;
    EXPECT_EQ(gprs.out, R"({
  "format": "ormi28-modem-drivers",
  "version": 1,
  "gprs": {
    "APN": "internet.mts.ru",
    "UID": "mts",
    "PwdOmitted": true,
    "IP": "192.0.2.10",
    "Port": "5000",
    "GPRSConnTimeHour": 1,
    "GPRSConnTimeMin": 30,
    "GPRSPeriod": 1,
    "GPRSPeriodData": 0
  }
}
)");
    const RunResult database = Mdrv({"show", Example("ModemData_28.mdrv"), "--json"});
    ASSERT_EQ(database.status, 0) << database.err;
    EXPECT_THAT(database.out, HasSubstr("\"Name\": \"Телеофис RX108\""));
    EXPECT_THAT(database.out, HasSubstr("\"text\": \"AT^SICS=0,apn,\\\"<apn>\\\"\",\n"
                                        "              \"wait\": 3"));
    EXPECT_THAT(database.out, Not(HasSubstr("gprs")));

    // And `show` lists a JSON file as it lists the others.
    Convert({Example("ModemData_28.mdrv"), At("db.json")});
    const RunResult listed = Mdrv({"show", At("db.json")});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, Mdrv({"show", Example("ModemData_28.mdrv")}).out);
    Convert({Example("Settings.gpdat"), At("open.json")});
    EXPECT_THAT(Mdrv({"show", At("open.json")}).out,
                HasSubstr("user \"mts\", password (not in the file)\n"));
}

TEST_F(JsonCliTest, ThePasswordGoesIntoJsonOnlyWithSecrets) {
    const RunResult secret = Mdrv({"show", Example("Settings.gpdat"), "--json", "--with-secrets"});
    ASSERT_EQ(secret.status, 0) << secret.err;
    EXPECT_THAT(secret.out, HasSubstr("\"UID\": \"mts\",\n    \"Pwd\": \"mts\",\n"));
    EXPECT_THAT(secret.out, Not(HasSubstr("PwdOmitted")));

    Convert({Example("ModemData_28.mdrv"), At("d.dmdrv"), "--gprs", Example("Settings.gpdat")});
    Convert({At("d.dmdrv"), At("open.json")});
    EXPECT_THAT(Bytes("open.json"), Not(HasSubstr("\"Pwd\"")));
    EXPECT_THAT(Bytes("open.json"), HasSubstr("\"PwdOmitted\": true"));
    Convert({At("d.dmdrv"), At("secret.json"), "--with-secrets"});
    EXPECT_THAT(Bytes("secret.json"), HasSubstr("\"Pwd\": \"mts\""));
#ifndef _WIN32 // modes are POSIX; the access list Windows gives a secret file is tested in
               // tests/model
    const auto mode = [this](const char* name) {
        return fs::status(dir_ / name).permissions() & fs::perms::all;
    };
    EXPECT_EQ(mode("secret.json"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(mode("open.json") & fs::perms::others_read, fs::perms::none);
#endif

    // Read back without the password: said on standard error wherever it would be lost.
    const std::string said = "\"" + At("open.json") + "\" holds no GPRS password";
    EXPECT_EQ(Convert({At("open.json"), At("db.mdrv")}), "");
    EXPECT_EQ(Convert({At("open.json"), At("open-again.json")}), "");
    EXPECT_THAT(Convert({At("open.json"), At("back.dmdrv")}), HasSubstr(said));
    EXPECT_THAT(Bytes("back.dmdrv"), HasSubstr("\r\nPwd=\r\n"));
    EXPECT_THAT(Convert({At("open.json"), At("back.cgpdat")}), HasSubstr(said));
    EXPECT_THAT(Convert({At("open.json"), At("still-open.json"), "--with-secrets"}),
                HasSubstr(said));
    EXPECT_THAT(Bytes("still-open.json"), HasSubstr("\"PwdOmitted\": true"));
    EXPECT_THAT(Convert({At("d.dmdrv"), At("x.dmdrv"), "--gprs", At("open.json")}),
                HasSubstr(said));
    const RunResult check = Mdrv({"check", "--gprs", At("open.json")});
    EXPECT_EQ(check.status, 0);
    EXPECT_THAT(check.err, HasSubstr(said));
    // A device would be given an empty password: refused before the port is opened.
    const RunResult write = Mdrv({"device", "write", "--port", At("no-port"), At("open.json")});
    EXPECT_EQ(write.status, 1);
    EXPECT_THAT(write.err, HasSubstr(said + " (written without --with-secrets): give the GPRS "
                                            "settings with --gprs FILE"));
}

// A device-data file holds the password where a placeholder was filled. Whatever leaves the
// password out leaves it out of those strings too, with the placeholder in its place, so that
// the settings fill it in again.
TEST_F(JsonCliTest, WithoutSecretsThePasswordIsLeftOutOfTheStringsToo) {
    WriteFileAtomically(dir_ / "s.gpdat", "[Scheduler]\nUID=u\nPwd=S3cr3tPW\n");
    Convert({Example("ModemData_28.mdrv"), At("d.dmdrv"), "--gprs", At("s.gpdat")});
    ASSERT_THAT(Bytes("d.dmdrv"), HasSubstr("passwd,\"S3cr3tPW\""));
    const std::string masked = "AT^SICS=0,passwd,\\\"<pwd>\\\"";

    Convert({At("d.dmdrv"), At("open.json")});
    const RunResult json = Mdrv({"show", At("d.dmdrv"), "--json"});
    const RunResult listed = Mdrv({"show", At("d.dmdrv")});
    Convert({At("d.dmdrv"), At("db.mdrv")});
    for (const std::string& out : {Bytes("open.json"), json.out}) {
        EXPECT_THAT(out, HasSubstr(masked));
        EXPECT_THAT(out, Not(HasSubstr("S3cr3tPW")));
    }
    EXPECT_THAT(listed.out, HasSubstr("\"AT^SICS=0,passwd,\"<pwd>\"\"  wait 3 s"));
    EXPECT_THAT(Bytes("db.mdrv"), HasSubstr("String4=\"AT^SICS=0,passwd,\"<pwd>\"\", 3"));
    for (const std::string& out : {listed.out, Bytes("db.mdrv")}) {
        EXPECT_THAT(out, Not(HasSubstr("S3cr3tPW")));
    }

    // Given the settings again, the placeholder takes the password back: the same file.
    Convert({At("open.json"), At("again.dmdrv"), "--gprs", At("s.gpdat")});
    EXPECT_EQ(Bytes("again.dmdrv"), Bytes("d.dmdrv"));
    // With the secrets the strings keep it.
    Convert({At("d.dmdrv"), At("secret.json"), "--with-secrets"});
    EXPECT_THAT(Bytes("secret.json"), HasSubstr("AT^SICS=0,passwd,\\\"S3cr3tPW\\\""));
}

TEST_F(JsonCliTest, WithSecretsAppliesToJsonOutputOnly) {
    const std::vector<std::vector<std::string>> cases = {
        {"show", Example("Settings.gpdat"), "--with-secrets"},
        {"convert", Example("Settings.gpdat"), At("x.gpdat"), "--with-secrets"},
        {"convert", Example("ModemData_28.mdrv"), At("x.json"), "--modem", "2"},
        {"convert", Example("ModemData_28.mdrv"), At("x.json"), "--gprs",
         Example("Settings.gpdat")},
        {"device", "read", "--port", At("no-port"), At("x.dmdrv"), "--with-secrets"},
        {"device", "info", "--port", At("no-port"), "--with-secrets"},
        {"device", "write", "--port", At("no-port"), Example("ModemData_28.mdrv"),
         "--with-secrets"},
    };
    for (const auto& args : cases) {
        const RunResult run = Mdrv(args);
        EXPECT_EQ(run.status, 2) << ::testing::PrintToString(args);
        EXPECT_THAT(run.err, HasSubstr("usage: mdrv"));
    }
    EXPECT_FALSE(fs::exists(dir_ / "x.gpdat"));
    EXPECT_FALSE(fs::exists(dir_ / "x.json"));
    EXPECT_FALSE(fs::exists(dir_ / "x.dmdrv"));
}

TEST_F(JsonCliTest, AFileNotOfTheFormIsRefusedAndNothingIsWritten) {
    std::string form = R"({"format": "ormi28-modem-drivers", "version": 1, "modems": [
        {"slot": 1, "Name": "M", "InitDelay": 10, "DataTimeout": 60, "AnsTimeout": 20,
         "MdmType": 2, "ConnectTimeout": 60, "CmdDelay": 5, "GPRSInitDel": 5, "sections": []}]})";
    struct Case {
        std::string text;
        std::string message;
    };
    const std::vector<Case> cases = {
        {form, "modems[0].MdmType: expected an integer 0..1, got 2"},
        {"[ModemList]\r\nItem1=M\r\n", "not valid JSON: parse error at line 1, column 2"},
        {"", "not valid JSON"},
    };
    WriteFileAtomically(dir_ / "out.mdrv", "kept");
    for (const Case& c : cases) {
        WriteFileAtomically(dir_ / "in.json", c.text);
        const RunResult run = Mdrv({"convert", At("in.json"), At("out.mdrv")});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind("\"" + At("in.json") + "\": ", 0), 0u) << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.message));
        EXPECT_EQ(Bytes("out.mdrv"), "kept");
    }
    // Beyond the size of any driver file: refused before it is read.
    fs::resize_file(dir_ / "in.json", MaxDocumentSize + 1);
    const RunResult large = Mdrv({"show", At("in.json")});
    EXPECT_EQ(large.status, 1);
    EXPECT_THAT(large.err, HasSubstr("файл слишком велик"));
}

TEST_F(JsonCliTest, ATextWithoutACharacterIsRefusedNotMangled) {
    WriteFileAtomically(dir_ / "odd.mdrv", "[ModemList]\r\nItem1=M\r\n[M.Init]\r\n"
                                           "String1=\"AT\x98\", 2\r\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"convert", At("odd.mdrv"), At("odd.json")},
          std::vector<std::string>{"show", At("odd.mdrv"), "--json"}}) {
        const RunResult run = Mdrv(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "\"" + At("odd.mdrv") +
                               "\": slot 1, section Init, string 1: the byte 0x98 has no "
                               "character in Windows-1251, so the text cannot be written as "
                               "JSON\n");
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(fs::exists(dir_ / "odd.json"));
}

// Names the text format would take for one modem: convert writes nothing, check reports them.
TEST_F(JsonCliTest, NamesOneInTheTextFormatAreRefused) {
    const auto modem = [](int slot, const std::string& name) {
        return R"({"slot": )" + std::to_string(slot) + R"(, "Name": ")" + name +
               R"(", "InitDelay": 10, "DataTimeout": 60, "AnsTimeout": 20, "MdmType": 0,
                "ConnectTimeout": 60, "CmdDelay": 5, "GPRSInitDel": 5, "sections": []})";
    };
    const std::string head = R"({"format": "ormi28-modem-drivers", "version": 1, "modems": [)";
    for (const std::string& second :
         {std::string("SIEMENS MC35I"), std::string(" Siemens MC35i")}) {
        WriteFileAtomically(dir_ / "in.json",
                            head + modem(1, "Siemens MC35i") + ", " + modem(2, second) + "]}");
        const RunResult convert = Mdrv({"convert", At("in.json"), At("out.mdrv")});
        EXPECT_EQ(convert.status, 1) << second;
        EXPECT_THAT(convert.err, HasSubstr("Модемы 1 и 2: «Siemens MC35i»")) << second;
        EXPECT_FALSE(fs::exists(dir_ / "out.mdrv")) << second;

        const RunResult check = Mdrv({"check", At("in.json")});
        EXPECT_EQ(check.status, 1) << second;
        EXPECT_THAT(check.out, HasSubstr("Модемы 1 и 2: «Siemens MC35i»")) << second;
    }
}
