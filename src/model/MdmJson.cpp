#include "model/MdmJson.h"

#include "model/Cp1251.h"
#include "model/DriverDiff.h"
#include "model/DrvFile.h"
#include "model/MdmText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <vector>

namespace mdrv {
namespace {

// Keys stay in the order they were set: the text is stable and diffs show only changes.
using Json = nlohmann::ordered_json;

constexpr std::string_view FormatName = "ormi28-modem-drivers";
constexpr int FormatVersion = 1;

// Containers of the form nest down to a string's object at depth 6 (the top level is 0).
constexpr int MaxContainerDepth = 6;
// A document of the form holds fewer than 28,000 values (15 modems of six sections of 100
// strings). The parser stops far above that, before a file of 64 MiB of tiny values becomes
// a tree of gigabytes.
constexpr std::size_t MaxJsonValues = std::size_t{1} << 16;

constexpr std::string_view WaitKey = "wait";
// The password's key: its value is never quoted in a message.
constexpr std::string_view PwdKey = "Pwd";
constexpr std::string_view AnswerMaskKey = "answerMask";

std::string_view MaskKey(std::uint8_t kind) {
    return kind == skResult ? AnswerMaskKey : WaitKey;
}

// ---- Writing

std::string Utf8Text(std::string_view cp1251, const std::string& where) {
    std::optional<std::string> utf8 = Cp1251ToUtf8Exact(cp1251);
    if (!utf8) {
        throw JsonFormError(where + ": the byte 0x98 has no character in Windows-1251, so the "
                                    "text cannot be written as JSON");
    }
    return std::move(*utf8);
}

Json SectionJson(const MDMSect& sect, const SectKindInfo& kind, const std::string& where) {
    Json strings = Json::array();
    for (std::size_t i = 0; i < sect.Strings.size(); ++i) {
        const MDMStr& str = sect.Strings[i];
        Json line = Json::object();
        line["text"] = Utf8Text(str.Text, where + ", string " + std::to_string(i + 1));
        line[std::string(MaskKey(kind.Value))] = str.ResMask;
        strings.push_back(std::move(line));
    }
    Json json = Json::object();
    json["kind"] = std::string(kind.Suffix);
    json["strings"] = std::move(strings);
    return json;
}

// The parameters in the order of the text form; SpareTimeout and the schedule bytes, which
// the text form does not carry either, are left out.
Json ModemJson(const MDMData& modem, int slot) {
    const std::string where = "slot " + std::to_string(slot);
    Json json = Json::object();
    json["slot"] = slot;
    json["Name"] = Utf8Text(modem.Name, where + ", the name");
    json["InitDelay"] = modem.InitDelay;
    json["DataTimeout"] = modem.DataTimeout;
    json["AnsTimeout"] = modem.AnsTimeout;
    json["MdmType"] = modem.MdmType;
    json["ConnectTimeout"] = modem.ConnectTimeout;
    json["CmdDelay"] = modem.CmdDelay;
    json["GPRSInitDel"] = modem.GPRSInitDel;
    Json sections = Json::array();
    for (const MDMSect& sect : modem.Sects) {
        // A section of no known kind has no name in the text form and is not written there.
        if (const SectKindInfo* kind = FindSectKind(sect.SectType)) {
            sections.push_back(
                SectionJson(sect, *kind, where + ", section " + std::string(kind->Suffix)));
        }
    }
    json["sections"] = std::move(sections);
    return json;
}

Json GprsJson(const Mdm28_GPRSPrm& gprs, bool withPwd) {
    Json json = Json::object();
    json["APN"] = Utf8Text(gprs.APN, "GPRS APN");
    json["UID"] = Utf8Text(gprs.UID, "GPRS UID");
    if (withPwd) {
        json[std::string(PwdKey)] = Utf8Text(gprs.Pwd, "GPRS Pwd");
    } else {
        json["PwdOmitted"] = true;
    }
    json["IP"] = Utf8Text(gprs.IP, "GPRS IP");
    json["Port"] = Utf8Text(gprs.Port, "GPRS Port");
    json["GPRSConnTimeHour"] = gprs.GPRSConnTimeHour;
    json["GPRSConnTimeMin"] = gprs.GPRSConnTimeMin;
    json["GPRSPeriod"] = gprs.GPRSPeriod;
    json["GPRSPeriodData"] = gprs.GPRSPeriodData;
    return json;
}

// ---- Reading

// The place of a value: a path from the top level such as modems[2].sections[0].kind.
std::string Child(const std::string& where, std::string_view key) {
    return where.empty() ? std::string(key) : where + '.' + std::string(key);
}
std::string Element(const std::string& where, std::size_t index) {
    return where + '[' + std::to_string(index) + ']';
}

[[noreturn]] void Refuse(const std::string& where, const std::string& what) {
    throw JsonFormError((where.empty() ? std::string("top level") : where) + ": " + what);
}

// Input quoted in a message, cut after 40 bytes: a message repeats no file of megabytes.
std::string Excerpt(std::string text) {
    constexpr std::size_t MaxShown = 40;
    if (text.size() > MaxShown) {
        std::size_t cut = MaxShown;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
            --cut; // not inside a UTF-8 sequence
        }
        text.resize(cut);
        text += "...";
    }
    return text;
}

// What kind of value it is, for a value that must not be shown.
std::string KindOf(const Json& value) {
    switch (value.type()) {
    case Json::value_t::object:
        return "an object";
    case Json::value_t::array:
        return "an array";
    case Json::value_t::string:
        return "a string";
    case Json::value_t::boolean:
        return "a boolean";
    case Json::value_t::null:
        return "null";
    default:
        return "a number";
    }
}

// A value as the message shows it: JSON text (quoted and escaped), cut to an excerpt.
std::string Shown(const Json& value) {
    return value.is_structured() ? KindOf(value) : Excerpt(value.dump());
}

std::string Quoted(std::string_view key) {
    return Excerpt(Json(std::string(key)).dump());
}

std::string QuotedList(std::initializer_list<std::string_view> keys) {
    std::string list;
    for (const std::string_view key : keys) {
        list += (list.empty() ? "" : ", ") + Quoted(key);
    }
    return list;
}

// An object holding no other keys than `keys`.
void ExpectObject(const Json& value, const std::string& where,
                  std::initializer_list<std::string_view> keys) {
    if (!value.is_object()) {
        Refuse(where, "expected an object, got " + Shown(value));
    }
    for (const auto& item : value.items()) {
        if (std::find(keys.begin(), keys.end(), item.key()) == keys.end()) {
            Refuse(where,
                   "unknown key " + Quoted(item.key()) + " (expected " + QuotedList(keys) + ")");
        }
    }
}

const Json* FindMember(const Json& object, std::string_view key) {
    const auto found = object.find(std::string(key));
    return found == object.end() ? nullptr : &*found;
}

const Json& Member(const Json& object, std::string_view key, const std::string& where) {
    const Json* member = FindMember(object, key);
    if (member == nullptr) {
        Refuse(where, "expected the key " + Quoted(key));
    }
    return *member;
}

std::int64_t IntegerIn(const Json& value, std::int64_t min, std::int64_t max,
                       const std::string& where) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(max) && static_cast<std::int64_t>(number) >= min) {
            return static_cast<std::int64_t>(number);
        }
    } else if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number >= min && number <= max) {
            return number;
        }
    }
    const std::string expected =
        min == max ? std::to_string(min)
                   : "an integer " + std::to_string(min) + ".." + std::to_string(max);
    Refuse(where, "expected " + expected + ", got " + Shown(value));
}

std::int64_t IntegerAt(const Json& object, std::string_view key, std::int64_t min, std::int64_t max,
                       const std::string& where) {
    return IntegerIn(Member(object, key, where), min, max, Child(where, key));
}

std::int32_t Int32At(const Json& object, std::string_view key, const std::string& where) {
    return static_cast<std::int32_t>(IntegerAt(object, key, INT32_MIN, INT32_MAX, where));
}

std::uint8_t ByteAt(const Json& object, std::string_view key, const std::string& where,
                    std::int64_t max = 255) {
    return static_cast<std::uint8_t>(IntegerAt(object, key, 0, max, where));
}

std::string TextAt(const Json& object, std::string_view key, const std::string& where) {
    const Json& value = Member(object, key, where);
    if (!value.is_string()) {
        Refuse(Child(where, key),
               "expected a string, got " + (key == PwdKey ? KindOf(value) : Shown(value)));
    }
    std::optional<std::string> bytes = Utf8ToCp1251Exact(value.get_ref<const std::string&>());
    if (!bytes) {
        Refuse(Child(where, key), "the text holds a character that Windows-1251 does not have");
    }
    return std::move(*bytes);
}

const Json& ArrayAt(const Json& object, std::string_view key, const std::string& where) {
    const Json& value = Member(object, key, where);
    if (!value.is_array()) {
        Refuse(Child(where, key), "expected an array, got " + Shown(value));
    }
    return value;
}

const SectKindInfo& KindAt(const Json& object, const std::string& where) {
    const Json& value = Member(object, "kind", where);
    for (const SectKindInfo& kind : SectKinds) {
        if (value.is_string() && value.get_ref<const std::string&>() == kind.Suffix) {
            return kind;
        }
    }
    Refuse(Child(where, "kind"), "expected one of \"Init\", \"InitGPRS\", \"Answer\", "
                                 "\"ResetGPRS\", \"ResetCall\", \"Result\", got " +
                                     Shown(value));
}

MDMStr StringFromJson(const Json& json, std::uint8_t kind, const std::string& where) {
    const std::string_view maskKey = MaskKey(kind);
    ExpectObject(json, where, {"text", maskKey});
    MDMStr str;
    str.Text = TextAt(json, "text", where);
    str.ResMask = static_cast<std::uint16_t>(IntegerAt(json, maskKey, 0, 0xFFFF, where));
    return str;
}

MDMSect SectionFromJson(const Json& json, const std::string& where) {
    ExpectObject(json, where, {"kind", "strings"});
    MDMSect sect;
    sect.SectType = KindAt(json, where).Value;
    const Json& strings = ArrayAt(json, "strings", where);
    if (strings.size() > static_cast<std::size_t>(MaxStringsPerTextSection)) {
        Refuse(Child(where, "strings"), "expected at most " +
                                            std::to_string(MaxStringsPerTextSection) +
                                            " strings, got " + std::to_string(strings.size()));
    }
    for (std::size_t i = 0; i < strings.size(); ++i) {
        sect.Strings.push_back(
            StringFromJson(strings[i], sect.SectType, Element(Child(where, "strings"), i)));
    }
    return sect;
}

void ModemFromJson(const Json& json, const std::string& where, MDMList& list,
                   std::array<bool, ModemSlotCount>& taken) {
    ExpectObject(json, where,
                 {"slot", "Name", "InitDelay", "DataTimeout", "AnsTimeout", "MdmType",
                  "ConnectTimeout", "CmdDelay", "GPRSInitDel", "sections"});
    const auto slot = static_cast<int>(IntegerAt(json, "slot", 1, ModemSlotCount, where));
    if (taken[static_cast<std::size_t>(slot - 1)]) {
        Refuse(Child(where, "slot"), "slot " + std::to_string(slot) + " is given twice");
    }
    taken[static_cast<std::size_t>(slot - 1)] = true;
    MDMData& modem = ModemInSlot(list, slot);
    modem.Name = TextAt(json, "Name", where);
    if (modem.Name.empty()) {
        Refuse(Child(where, "Name"), "expected a name (a free slot is left out of \"modems\")");
    }
    modem.InitDelay = Int32At(json, "InitDelay", where);
    modem.DataTimeout = Int32At(json, "DataTimeout", where);
    modem.AnsTimeout = Int32At(json, "AnsTimeout", where);
    modem.MdmType = ByteAt(json, "MdmType", where, 1);
    modem.ConnectTimeout = Int32At(json, "ConnectTimeout", where);
    modem.CmdDelay = Int32At(json, "CmdDelay", where);
    modem.GPRSInitDel = ByteAt(json, "GPRSInitDel", where);
    const std::string sectionsWhere = Child(where, "sections");
    const Json& sections = ArrayAt(json, "sections", where);
    std::set<std::uint8_t> kinds;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        MDMSect sect = SectionFromJson(sections[i], Element(sectionsWhere, i));
        // The text form names a section by its kind: two of one kind would become one.
        if (!kinds.insert(sect.SectType).second) {
            Refuse(Child(Element(sectionsWhere, i), "kind"),
                   "a second section of kind " + Quoted(FindSectKind(sect.SectType)->Suffix));
        }
        modem.Sects.push_back(std::move(sect));
    }
}

MDMList ModemListFromJson(const Json& modems) {
    if (!modems.is_array()) {
        Refuse("modems", "expected an array, got " + Shown(modems));
    }
    MDMList list;
    std::array<bool, ModemSlotCount> taken{};
    for (std::size_t i = 0; i < modems.size(); ++i) {
        ModemFromJson(modems[i], Element("modems", i), list, taken);
    }
    return list;
}

// The password, or nothing when "PwdOmitted" stands in its place.
std::optional<std::string> PwdFromJson(const Json& json, const std::string& where) {
    const Json* omitted = FindMember(json, "PwdOmitted");
    if (omitted == nullptr) {
        if (FindMember(json, "Pwd") == nullptr) {
            Refuse(where, "expected the key \"Pwd\", or \"PwdOmitted\": true");
        }
        return TextAt(json, PwdKey, where);
    }
    if (*omitted != true) {
        Refuse(Child(where, "PwdOmitted"), "expected true, got " + Shown(*omitted));
    }
    if (FindMember(json, "Pwd") != nullptr) {
        Refuse(where, "\"Pwd\" and \"PwdOmitted\" together");
    }
    return std::nullopt;
}

Mdm28_GPRSPrm GprsFromJson(const Json& json, bool& pwdOmitted) {
    const std::string where = "gprs";
    ExpectObject(json, where,
                 {"APN", "UID", "Pwd", "PwdOmitted", "IP", "Port", "GPRSConnTimeHour",
                  "GPRSConnTimeMin", "GPRSPeriod", "GPRSPeriodData"});
    Mdm28_GPRSPrm gprs;
    gprs.APN = TextAt(json, "APN", where);
    gprs.UID = TextAt(json, "UID", where);
    std::optional<std::string> pwd = PwdFromJson(json, where);
    pwdOmitted = !pwd;
    gprs.Pwd = pwd.value_or("");
    gprs.IP = TextAt(json, "IP", where);
    gprs.Port = TextAt(json, "Port", where);
    gprs.GPRSConnTimeHour = ByteAt(json, "GPRSConnTimeHour", where);
    gprs.GPRSConnTimeMin = ByteAt(json, "GPRSConnTimeMin", where);
    gprs.GPRSPeriod = ByteAt(json, "GPRSPeriod", where);
    gprs.GPRSPeriodData = ByteAt(json, "GPRSPeriodData", where);
    return gprs;
}

// The parser's message without its "[json.exception.parse_error.101] " tag.
std::string Untagged(const std::string& message) {
    const std::size_t tagEnd = message.find("] ");
    return tagEnd == std::string::npos ? message : message.substr(tagEnd + 2);
}

// The parser's message without what it last read, which may run from well before the fault
// (over a password just before it, or over a string of megabytes): its line and column say
// where. What it expected instead is kept.
std::string ParseErrorText(const Json::parse_error& error) {
    std::string text = Untagged(error.what());
    constexpr std::string_view LastRead = "; last read: '";
    const std::size_t read = text.find(LastRead);
    if (read == std::string::npos) {
        return EscapeControlChars(text);
    }
    // After the quoted text the parser names one of the tokens it expected.
    constexpr std::string_view Expected = "'; expected ";
    const std::size_t expected = text.rfind(Expected);
    std::string tail;
    if (expected != std::string::npos && expected >= read + LastRead.size()) {
        const std::string_view name = std::string_view(text).substr(expected + Expected.size());
        for (const std::string_view known :
             {"string literal", "']'", "'}'", "':'", "end of input", "'[', '{', or a literal"}) {
            if (name == known) {
                tail = text.substr(expected + 1);
            }
        }
    }
    return EscapeControlChars(text.substr(0, read) + tail);
}

// The parser's message of a number too large for any type: the number, cut short, unless it
// is the password's value.
std::string OverflowText(const Json::out_of_range& error, bool inPassword) {
    std::string text = Untagged(error.what());
    constexpr std::string_view Parsing = "parsing '";
    const std::size_t at = text.find(Parsing);
    if (at == std::string::npos) {
        return EscapeControlChars(text);
    }
    const std::size_t from = at + Parsing.size();
    const std::size_t to = text.back() == '\'' ? text.size() - 1 : text.size();
    const std::string number = to > from ? text.substr(from, to - from) : std::string();
    return EscapeControlChars(
        text.substr(0, from - 1) +
        (inPassword ? std::string("the password (not shown)") : "'" + Excerpt(number) + "'"));
}

// The tree of a JSON text whose size, depth and number of values the form could have, with
// no key twice in one object (the second would silently win).
Json ParseBounded(std::string_view text) {
    std::size_t values = 0;
    std::vector<std::set<std::string>> keysOfOpenObjects;
    // The parser is reading the password's value: a number too large there is not quoted.
    bool inPassword = false;
    const auto guard = [&](int depth, Json::parse_event_t event, Json& parsed) {
        inPassword =
            event == Json::parse_event_t::key && parsed.get_ref<const std::string&>() == PwdKey;
        switch (event) {
        case Json::parse_event_t::object_start:
            keysOfOpenObjects.emplace_back();
            [[fallthrough]];
        case Json::parse_event_t::array_start:
            if (depth > MaxContainerDepth) {
                throw JsonFormError("objects and arrays nested deeper than the form has them");
            }
            [[fallthrough]];
        case Json::parse_event_t::value:
            if (++values > MaxJsonValues) {
                throw JsonFormError("more than " + std::to_string(MaxJsonValues) +
                                    " values, far more than the form holds");
            }
            break;
        case Json::parse_event_t::key:
            if (!keysOfOpenObjects.back().insert(parsed.get<std::string>()).second) {
                throw JsonFormError("the key " + Excerpt(parsed.dump()) + " twice in one object");
            }
            break;
        case Json::parse_event_t::object_end:
            keysOfOpenObjects.pop_back();
            break;
        case Json::parse_event_t::array_end:
            break;
        }
        return true;
    };
    // A number too large for any type is the parser's out_of_range, not a parse_error.
    try {
        return Json::parse(text.begin(), text.end(), guard);
    } catch (const Json::parse_error& error) {
        throw JsonFormError("not valid JSON: " + ParseErrorText(error));
    } catch (const Json::out_of_range& error) {
        throw JsonFormError("not valid JSON: " + OverflowText(error, inPassword));
    }
}

} // namespace

std::string WriteMdmJson(const MDMList* list, const Mdm28_GPRSPrm* gprs, bool withPwd) {
    Json root = Json::object();
    root["format"] = std::string(FormatName);
    root["version"] = FormatVersion;
    if (list != nullptr) {
        // A text left without the password leaves it out of the strings it was filled into.
        std::optional<MDMList> masked;
        if (gprs != nullptr && !withPwd) {
            MaskPasswordInStrings(masked.emplace(*list), gprs->Pwd);
        }
        Json modems = Json::array();
        for (int slot = 1; slot <= ModemSlotCount; ++slot) {
            const MDMData& modem = ModemInSlot(masked ? *masked : *list, slot);
            if (!modem.Name.empty()) {
                modems.push_back(ModemJson(modem, slot));
            }
        }
        root["modems"] = std::move(modems);
    }
    if (gprs != nullptr) {
        root["gprs"] = GprsJson(*gprs, withPwd);
    }
    return root.dump(2) + '\n';
}

MdmJsonContent ReadMdmJson(std::string_view text) {
    if (text.size() > MaxDocumentSize) {
        throw JsonFormError("larger than " + std::to_string(MaxDocumentSize >> 20) + " MiB");
    }
    const Json root = ParseBounded(text);
    ExpectObject(root, "", {"format", "version", "modems", "gprs"});
    const Json& format = Member(root, "format", "");
    if (format != FormatName) {
        Refuse("format", "expected " + Quoted(FormatName) + ", got " + Shown(format));
    }
    IntegerAt(root, "version", FormatVersion, FormatVersion, "");
    MdmJsonContent content;
    if (const Json* modems = FindMember(root, "modems")) {
        content.list = ModemListFromJson(*modems);
    }
    if (const Json* gprs = FindMember(root, "gprs")) {
        content.gprs = GprsFromJson(*gprs, content.pwdOmitted);
    }
    if (!content.list && !content.gprs) {
        Refuse("", "expected \"modems\", \"gprs\" or both");
    }
    return content;
}

} // namespace mdrv
