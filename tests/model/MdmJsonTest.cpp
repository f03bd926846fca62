/*
 * Tests the JSON form of the modem list and the GPRS parameters. WriteMdmJson writes either part,
 * or both, in a fixed order, converting texts from Windows-1251 and leaving the password out
 * unless asked to include it. ReadMdmJson returns an MdmJsonContent holding whichever parts were
 * present, plus the pwdOmitted flag. Every rejected input raises a JsonFormError whose message
 * names the path and the problem. The tests check that everything written reads back equal, that
 * texts Windows-1251 cannot hold are refused both ways, and that messages stay short and never
 * quote the password.
 */
#include "model/MdmJson.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using namespace mdrv;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Builds a section of `kind` holding the given strings exactly as passed, with their ResMask
// values.
MDMSect Sect(std::uint8_t kind, std::vector<MDMStr> strings) {
    MDMSect sect;
    sect.SectType = kind;
    sect.Strings = std::move(strings);
    return sect;
}

// Slot 2 only: a Cyrillic name ("Модем"), an Init line and an answer line.
MDMList SmallList() {
    MDMList list;
    // ModemInSlot takes the 1-based slot number that the JSON writes as "slot", so slot 2 here
    // appears as "slot": 2, and 15 is the last valid slot.
    MDMData& modem = ModemInSlot(list, 2);
    modem.Name = "\xCC\xEE\xE4\xE5\xEC";
    modem.MdmType = 1;
    modem.Sects = {Sect(skInit, {{3, "AT+CGDCONT=1,\"IP\",\"<apn>\""}}), Sect(skAnswer, {}),
                   Sect(skResult, {{128, "BUSY"}})};
    return list;
}

Mdm28_GPRSPrm SmallGprs() {
    Mdm28_GPRSPrm gprs;
    gprs.APN = "internet";
    gprs.UID = "user";
    gprs.Pwd = "secret";
    gprs.IP = "192.0.2.1";
    gprs.Port = "5000";
    gprs.GPRSConnTimeHour = 1;
    gprs.GPRSConnTimeMin = 30;
    gprs.GPRSPeriod = 2;
    gprs.GPRSPeriodData = 255;
    return gprs;
}

// The message of the refusal of `json`, or "" when it was read.
std::string Refusal(const std::string& json) {
    // Only JsonFormError is caught, so any other exception escapes and fails the test instead of
    // being counted as a refusal.
    try {
        ReadMdmJson(json);
        return "";
    } catch (const JsonFormError& error) {
        return error.what();
    }
}

// A document with one modem whose object is `modem`.
std::string WithModem(const std::string& modem) {
    return R"({"format": "ormi28-modem-drivers", "version": 1, "modems": [)" + modem + "]}";
}

// Holds every modem member except the GPRS schedule, which the form does not require per modem.
// `tail` is inserted after the sections array so that extra keys can be tested.
std::string ModemObject(const std::string& sections, const std::string& tail = "") {
    return R"({"slot": 1, "Name": "M", "InitDelay": 10, "DataTimeout": 60, "AnsTimeout": 20,
        "MdmType": 0, "ConnectTimeout": 60, "CmdDelay": 5, "GPRSInitDel": 5, "sections": [)" +
           sections + "]" + tail + "}";
}

// `text` with its first `from` replaced by `to`.
std::string Replaced(std::string text, std::string_view from, std::string_view to) {
    // `from` must occur in `text`. Otherwise find returns npos, and replace then throws
    // std::out_of_range.
    return text.replace(text.find(from), from.size(), to);
}

// Holds every gprs member except Pwd and PwdOmitted. `members` must begin with a comma when it is
// not empty.
std::string WithGprs(const std::string& members) {
    return R"({"format": "ormi28-modem-drivers", "version": 1, "gprs": {"APN": "a", "UID": "u",
        "IP": "i", "Port": "p", "GPRSConnTimeHour": 0, "GPRSConnTimeMin": 0, "GPRSPeriod": 0,
        "GPRSPeriodData": 0)" +
           members + "}}";
}

} // namespace

TEST(MdmJson, WritesTheDocumentedFormInAFixedOrder) {
    const MDMList list = SmallList();
    const Mdm28_GPRSPrm gprs = SmallGprs();
    // The expected text fixes two-space indents, the key order and a final newline. Init strings
    // carry their ResMask as "wait", while Result strings carry it as "answerMask". The name is
    // written as UTF-8. With the third argument false, "PwdOmitted": true takes the place of
    // "Pwd".
    EXPECT_EQ(WriteMdmJson(&list, &gprs, false), R"({
  "format": "ormi28-modem-drivers",
  "version": 1,
  "modems": [
    {
      "slot": 2,
      "Name": "Модем",
      "InitDelay": 10,
      "DataTimeout": 60,
      "AnsTimeout": 60,
      "MdmType": 1,
      "ConnectTimeout": 60,
      "CmdDelay": 5,
      "GPRSInitDel": 5,
      "sections": [
        {
          "kind": "Init",
          "strings": [
            {
              "text": "AT+CGDCONT=1,\"IP\",\"<apn>\"",
              "wait": 3
            }
          ]
        },
        {
          "kind": "Answer",
          "strings": []
        },
        {
          "kind": "Result",
          "strings": [
            {
              "text": "BUSY",
              "answerMask": 128
            }
          ]
        }
      ]
    }
  ],
  "gprs": {
    "APN": "internet",
    "UID": "user",
    "PwdOmitted": true,
    "IP": "192.0.2.1",
    "Port": "5000",
    "GPRSConnTimeHour": 1,
    "GPRSConnTimeMin": 30,
    "GPRSPeriod": 2,
    "GPRSPeriodData": 255
  }
}
)");
    const std::string withPwd = WriteMdmJson(nullptr, &gprs, true);
    EXPECT_THAT(withPwd, HasSubstr("\"UID\": \"user\",\n    \"Pwd\": \"secret\",\n    \"IP\""));
    EXPECT_THAT(withPwd, ::testing::Not(HasSubstr("modems")));
    // A null list leaves "modems" out and a null gprs leaves "gprs" out. The flag that includes
    // the password does not change that.
    EXPECT_THAT(WriteMdmJson(&list, nullptr, true), ::testing::Not(HasSubstr("gprs")));
}

TEST(MdmJson, ReadsBackEverythingItWrites) {
    MDMList list = SmallList();
    std::string everyByte; // every byte but 0x98, the one without a character
    // Starts at 1, so the NUL byte is tested separately in the Init string below.
    for (int c = 1; c < 256; ++c) {
        if (c != 0x98) {
            everyByte += static_cast<char>(c);
        }
    }
    MDMData& full = ModemInSlot(list, 15);
    full.Name = " \t" + everyByte;
    // The edge values of int32 and a leading blank and tab in the name check that the reader
    // neither clamps numbers nor trims texts.
    full.InitDelay = INT32_MIN;
    full.DataTimeout = INT32_MAX;
    full.AnsTimeout = -1;
    full.ConnectTimeout = 0;
    full.CmdDelay = 7;
    full.GPRSInitDel = 255;
    // Out of kind order, an empty one among them and an empty text: as the model holds them.
    full.Sects = {Sect(skResult, {{0xFFFF, everyByte}, {0, ""}}), Sect(skInitGPRS, {}),
                  Sect(skInit, {{0, std::string("A\0B\\\"", 5)}})};
    Mdm28_GPRSPrm gprs = SmallGprs();
    gprs.Pwd = everyByte;
    gprs.APN = "";

    // The password is included, so the read gives both parts and pwdOmitted is false.
    const MdmJsonContent back = ReadMdmJson(WriteMdmJson(&list, &gprs, true));
    ASSERT_TRUE(back.list && back.gprs);
    // The comparison covers all 15 slots. Section order, the empty InitGPRS section, a ResMask of
    // 0xFFFF, an empty text and an embedded NUL, backslash and quote must all survive unchanged.
    EXPECT_EQ(back.list->Modems, list.Modems);
    EXPECT_FALSE(back.pwdOmitted);
    EXPECT_EQ(
        std::tie(back.gprs->APN, back.gprs->UID, back.gprs->Pwd, back.gprs->IP, back.gprs->Port),
        std::tie(gprs.APN, gprs.UID, gprs.Pwd, gprs.IP, gprs.Port));
    EXPECT_EQ(std::tuple(back.gprs->GPRSConnTimeHour, back.gprs->GPRSConnTimeMin,
                         back.gprs->GPRSPeriod, back.gprs->GPRSPeriodData),
              std::tuple(1, 30, 2, 255));

    // Without the list the read leaves `list` empty. An omitted password reads back as an empty
    // Pwd with pwdOmitted set, while the other texts are still read.
    const MdmJsonContent omitted = ReadMdmJson(WriteMdmJson(nullptr, &gprs, false));
    EXPECT_FALSE(omitted.list);
    ASSERT_TRUE(omitted.gprs);
    EXPECT_TRUE(omitted.pwdOmitted);
    EXPECT_EQ(omitted.gprs->Pwd, "");
    EXPECT_EQ(omitted.gprs->Port, "5000");
}

TEST(MdmJson, RefusesTextsTheOtherSideCannotCarry) {
    const auto writeRefusal = [](const MDMList* list, const Mdm28_GPRSPrm* gprs) -> std::string {
        try {
            WriteMdmJson(list, gprs, true);
            return "";
        } catch (const JsonFormError& error) {
            return error.what();
        }
    };
    MDMList badName = SmallList();
    ModemInSlot(badName, 2).Name += '\x98';
    // Writing refuses the byte 0x98 and names the place. Slots and strings are counted from 1
    // here, so Strings[0] of slot 2 is "string 1".
    EXPECT_THAT(writeRefusal(&badName, nullptr), HasSubstr("slot 2, the name: the byte 0x98"));
    MDMList badString = SmallList();
    ModemInSlot(badString, 2).Sects[2].Strings[0].Text = "BU\x98SY";
    EXPECT_THAT(writeRefusal(&badString, nullptr),
                HasSubstr("slot 2, section Result, string 1: the byte 0x98"));
    Mdm28_GPRSPrm badPwd = SmallGprs();
    badPwd.Pwd = "\x98";
    EXPECT_THAT(writeRefusal(nullptr, &badPwd), HasSubstr("GPRS Pwd: the byte 0x98"));

    // Characters Windows-1251 lacks: a CJK one and the C1 control that would be 0x98. An
    // unpaired surrogate is not even JSON.
    for (const std::string text : {"\xE4\xB8\xAD", "\\u0098", "\\ud800"}) {
        const std::string json = WithModem(ModemObject(
            R"({"kind": "Init", "strings": [{"text": "AT)" + text + R"(", "wait": 1}]})"));
        // The first two texts are refused by the character check with the JSON path. The lone
        // surrogate is already refused by the parser as invalid JSON.
        EXPECT_THAT(Refusal(json),
                    HasSubstr(text == "\\ud800" ? "not valid JSON"
                                                : "modems[0].sections[0].strings[0].text: the "
                                                  "text holds a character"))
            << text;
    }
    EXPECT_THAT(Refusal(WithGprs(R"(, "Pwd": "\u20AC\u2116\u0401ok")")), "");
    EXPECT_THAT(Refusal(WithGprs(R"(, "Pwd": "\u20AC\u00E9")")),
                HasSubstr("gprs.Pwd: the text holds a character that Windows-1251 does not have"));
}

TEST(MdmJson, RefusesWhatIsNotTheFormAndSaysWhereAndWhat) {
    const std::string init = R"({"kind": "Init", "strings": []})";
    // An Init section of `count` strings.
    const auto initOf = [](int count) {
        std::string strings;
        for (int i = 0; i < count; ++i) {
            strings += std::string(i == 0 ? "" : ",") + R"({"text": "AT", "wait": 1})";
        }
        return R"({"kind": "Init", "strings": [)" + strings + "]}";
    };
    // Fifty thousand nested arrays must be refused for their depth rather than overflowing the
    // parser's stack.
    std::string deep = R"({"format": "ormi28-modem-drivers", "version": 1, "modems": )";
    deep += std::string(50000, '[') + std::string(50000, ']') + "}";
    // Seventy thousand numbers in one array go past the limit of 65536 values.
    std::string wide = R"({"format": "ormi28-modem-drivers", "version": 1, "modems": [)";
    for (int i = 0; i < 70000; ++i) {
        wide += i == 0 ? "0" : ",0";
    }
    wide += "]}";

    // Paths count array items from 0, as in modems[1], unlike the 1-based slots in write errors.
    // Integers are checked for type and range: 1.0, "1" and true are refused, and the message
    // shows the value given. A Result string allows only "text" and "answerMask". A key given
    // twice is refused in any object. The password needs "Pwd" or "PwdOmitted": true, but not
    // both. A section may hold at most 100 strings.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "not valid JSON"},
        {"{} x", "not valid JSON"},
        {R"({"format": "ormi28-modem-drivers", "version": 88E888888888, "modems": []})",
         "not valid JSON: number overflow parsing '88E888888888'"},
        {"[1]", "top level: expected an object, got an array"},
        {R"({"format": "other", "version": 1, "modems": []})",
         R"(format: expected "ormi28-modem-drivers", got "other")"},
        {R"({"version": 1, "modems": []})", R"(top level: expected the key "format")"},
        {R"({"format": "ormi28-modem-drivers", "version": 2, "modems": []})",
         "version: expected 1, got 2"},
        {R"({"format": "ormi28-modem-drivers", "version": 1})",
         R"(top level: expected "modems", "gprs" or both)"},
        {R"({"format": "ormi28-modem-drivers", "version": 1, "modems": [], "extra": 1})",
         R"(top level: unknown key "extra")"},
        {R"({"format": "ormi28-modem-drivers", "version": 1, "modems": {}})",
         "modems: expected an array, got an object"},
        {R"({"format": "ormi28-modem-drivers", "version": 1, "version": 1, "modems": []})",
         R"(the key "version" twice in one object)"},
        {WithModem(ModemObject(init, R"(, "Spare": 1)")), R"(modems[0]: unknown key "Spare")"},
        {WithModem(R"({"slot": 1})"), R"(modems[0]: expected the key "Name")"},
        {WithModem(ModemObject(init) + "," + ModemObject(init)),
         "modems[1].slot: slot 1 is given twice"},
        {WithModem(Replaced(ModemObject(init), "\"slot\": 1", "\"slot\": 16")),
         "modems[0].slot: expected an integer 1..15, got 16"},
        {WithModem(Replaced(ModemObject(init), "\"slot\": 1", "\"slot\": 1.0")),
         "modems[0].slot: expected an integer 1..15, got 1.0"},
        {WithModem(Replaced(ModemObject(init), "\"slot\": 1", "\"slot\": \"1\"")),
         R"(modems[0].slot: expected an integer 1..15, got "1")"},
        {WithModem(Replaced(ModemObject(init), "\"M\"", "\"\"")),
         "modems[0].Name: expected a name"},
        {WithModem(Replaced(ModemObject(init), "\"M\"", "5")),
         "modems[0].Name: expected a string, got 5"},
        {WithModem(Replaced(ModemObject(init), "10", "2147483648")),
         "modems[0].InitDelay: expected an integer -2147483648..2147483647, got 2147483648"},
        {WithModem(Replaced(ModemObject(init), "10", "18446744073709551615")),
         "modems[0].InitDelay: expected an integer -2147483648..2147483647"},
        {WithModem(Replaced(ModemObject(init), "\"MdmType\": 0", "\"MdmType\": 2")),
         "modems[0].MdmType: expected an integer 0..1, got 2"},
        {WithModem(Replaced(ModemObject(init), "\"GPRSInitDel\": 5", "\"GPRSInitDel\": 256")),
         "modems[0].GPRSInitDel: expected an integer 0..255, got 256"},
        {WithModem(ModemObject(R"({"kind": "init", "strings": []})")),
         R"(modems[0].sections[0].kind: expected one of "Init", "InitGPRS", "Answer", )"
         R"("ResetGPRS", "ResetCall", "Result", got "init")"},
        {WithModem(ModemObject(init + "," + init)),
         R"(modems[0].sections[1].kind: a second section of kind "Init")"},
        {WithModem(ModemObject(initOf(101))),
         "modems[0].sections[0].strings: expected at most 100 strings, got 101"},
        {WithModem(ModemObject(R"({"kind": "Result", "strings": [{"text": "OK", "wait": 1}]})")),
         R"(modems[0].sections[0].strings[0]: unknown key "wait" (expected "text", "answerMask"))"},
        {WithModem(ModemObject(R"({"kind": "Init", "strings": [{"text": "AT", "wait": -1}]})")),
         "modems[0].sections[0].strings[0].wait: expected an integer 0..65535, got -1"},
        {WithModem(ModemObject(R"({"kind": "Init", "strings": [{"text": 5, "wait": 1}]})")),
         "modems[0].sections[0].strings[0].text: expected a string, got 5"},
        {WithModem(ModemObject(R"({"kind": "Init", "strings": [{"text": "AT", "wait": true}]})")),
         "modems[0].sections[0].strings[0].wait: expected an integer 0..65535, got true"},
        {WithModem(ModemObject(R"({"kind": "Init", "strings": [{"wait": 1}]})")),
         R"(modems[0].sections[0].strings[0]: expected the key "text")"},
        {WithGprs(""), R"(gprs: expected the key "Pwd", or "PwdOmitted": true)"},
        {WithGprs(R"(, "PwdOmitted": false)"), "gprs.PwdOmitted: expected true, got false"},
        {WithGprs(R"(, "PwdOmitted": true, "Pwd": "x")"),
         R"(gprs: "Pwd" and "PwdOmitted" together)"},
        {WithGprs(R"(, "Pwd": "x", "GPRSPeriod": 1)"), R"(the key "GPRSPeriod" twice)"},
        {Replaced(WithGprs(R"(, "Pwd": "x")"), "\"GPRSPeriodData\": 0", "\"GPRSPeriodData\": 300"),
         "gprs.GPRSPeriodData: expected an integer 0..255, got 300"},
        {Replaced(WithGprs(R"(, "Pwd": "x")"), "\"a\"", "null"),
         "gprs.APN: expected a string, got null"},
        {Replaced(WithGprs(R"(, "Pwd": "x")"), "\"a\"", "\"" + std::string(60, 'a') + "\" 1"),
         "not valid JSON: parse error at line 1"},
        {deep, "nested deeper than the form has them"},
        {wide, "more than 65536 values"},
    };
    for (const auto& [json, expected] : cases) {
        EXPECT_THAT(Refusal(json), HasSubstr(expected)) << json.substr(0, 300);
    }
    // The boundaries are accepted: a minimal modem, exactly 100 strings, and gprs with the
    // password omitted.
    EXPECT_EQ(Refusal(WithModem(ModemObject(init))), "");
    EXPECT_EQ(Refusal(WithModem(ModemObject(initOf(100)))), "");
    EXPECT_EQ(Refusal(WithGprs(R"(, "PwdOmitted": true)")), "");
}

// A message quotes at most a short excerpt of the input, and nothing of the password's value,
// whatever is wrong with it.
TEST(MdmJson, MessagesQuoteShortExcerptsAndNeverThePassword) {
    // One mebibyte each, so any message that quoted a whole value would break the 250-character
    // limit below.
    const std::string huge(1 << 20, 'x');
    const std::string bigNumber(1 << 20, '9');
    // The password cases plant "TopSecretPw" or 7351982 wherever parsing fails. The messages keep
    // only the parser's expectation, or call the value "the password (not shown)". Other long
    // values are cut to their first 40 characters, with a key's opening quote and 39 characters,
    // before "...".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {WithGprs(R"(, "Pwd": "TopSecretPw)"), "invalid string: missing closing quote"},
        {WithGprs(R"(, "Pwd": "TopSecretPw\q")"), "invalid string: forbidden character"},
        {WithGprs(R"(, "Pwd": TopSecretPw)"), "invalid literal"},
        {WithGprs(R"(, "Pwd" "TopSecretPw")"), "expected ':'"},
        {WithGprs(R"(, "Pwd": "TopSecretPw" tru)"), "invalid literal; expected '}'"},
        {WithGprs(R"(, "Pwd": "TopSecretPw",tru)"), "invalid literal; expected string literal"},
        {WithGprs(R"(, "Pwd": 7351982)"), "gprs.Pwd: expected a string, got a number"},
        {WithGprs(R"(, "Pwd": [7351982])"), "gprs.Pwd: expected a string, got an array"},
        {WithGprs(R"(, "Pwd": 7351982e999)"), "number overflow parsing the password (not shown)"},
        // Other values are quoted cut short; the parser's expectation is kept.
        {"{} x", "parse error at line 1, column 4: syntax error while parsing value - invalid "
                 "literal; expected end of input"},
        {WithGprs(R"(, "Pwd": "x", "Extra": ")" + huge), "invalid string: missing closing quote"},
        {Replaced(WithGprs(R"(, "Pwd": "x")"), "\"a\"", bigNumber),
         "number overflow parsing '" + std::string(40, '9') + "...'"},
        {WithGprs(R"(, "Pwd": "x", ")" + huge + R"(": 1)"),
         "unknown key \"" + std::string(39, 'x') + "..."},
        {WithGprs(R"(, "Pwd": "x", ")" + huge + R"(": 1, ")" + huge + R"(": 1)"),
         "the key \"" + std::string(39, 'x') + "... twice"},
    };
    for (const auto& [json, expected] : cases) {
        const std::string message = Refusal(json);
        EXPECT_THAT(message, HasSubstr(expected)) << json.substr(0, 100);
        // The check covers every case, including those without a password, so no message may echo
        // either marker.
        EXPECT_THAT(message, Not(HasSubstr("TopSecretPw")));
        EXPECT_THAT(message, Not(HasSubstr("7351982")));
        EXPECT_LT(message.size(), 250u) << message.substr(0, 300);
    }
}
