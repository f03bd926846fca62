/*
 * Reads and writes the driver database in its INI text form, and checks before writing that every
 * modem would be read back as it is. The list section holds one ItemN key per slot with the
 * modem's name. Each named modem has a parameter section under its trimmed name and one section
 * per known kind, named "<name>.<Suffix>", whose StringN keys each hold a quoted text and a mask.
 * WriteModemList runs DescribeUnsafeText and DescribeUnreadableText on every slot first and writes
 * nothing if either reports a problem. Both list functions catch std::exception and report it
 * through list.ErrorText with a false result.
 */
#include "model/MdmText.h"

#include "model/Cp1251.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <optional>

namespace mdrv {
namespace {

std::string ItemKey(int slot) {
    return "Item" + std::to_string(slot);
}
std::string StringKey(int number) {
    return "String" + std::to_string(number);
}

// The name under which a modem's sections are written and found. The reader trims section
// headers and list values, so blanks around a name (a device may send them) are left out
// here, or the modem's sections would never be found again.
std::string SectionBaseName(std::string_view name) {
    return std::string(TrimBlanks(name));
}

std::string KindSectionName(std::string_view baseName, const SectKindInfo& kind) {
    std::string name(baseName);
    name += '.';
    name += kind.Suffix;
    return name;
}

// True when the trimmed name has its parameter section or any of the six kind sections.
// ReadModemList uses it only to add a warning; the modem is read either way.
bool HasAnySection(const IniDocument& document, std::string_view name) {
    const std::string_view base = TrimBlanks(name);
    return document.SectionExists(base) ||
           std::any_of(SectKinds.begin(), SectKinds.end(), [&](const SectKindInfo& kind) {
               return document.SectionExists(KindSectionName(base, kind));
           });
}

// Decimal after optional blanks; anything else gives 0.
std::uint16_t ParseMask(std::string_view text) {
    text = TrimBlanks(text);
    if (!text.empty() && text[0] == '+') {
        text.remove_prefix(1);
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return 0;
    }
    return static_cast<std::uint16_t>(static_cast<unsigned long long>(value) & 0xFFFFu);
}

// The first string, in section order, that holds a control character the file cannot carry,
// described in Russian; empty when there is none. Sections of no known kind are skipped because
// WriteModem never writes them.
std::string DescribeUnsafeStrings(const MDMData& modem) {
    for (const MDMSect& sect : modem.Sects) {
        const SectKindInfo* kind = FindSectKind(sect.SectType);
        if (kind == nullptr) {
            continue; // never written
        }
        for (std::size_t i = 0; i < sect.Strings.size(); ++i) {
            const std::string& text = sect.Strings[i].Text;
            if (HasUnwritableControlChar(text)) {
                return "модем " + QuotedForUser(modem.Name) + ", секция \"" +
                       std::string(kind->Caption) + "\", строка " + std::to_string(i + 1) + " " +
                       QuotedForUser(text) + " содержит управляющий символ";
            }
        }
    }
    return {};
}

} // namespace

// A free slot (empty name) passes, since WriteModem writes nothing for it. A name of blanks alone
// is refused because trimming would leave an empty base name for its sections.
std::string DescribeUnsafeText(const MDMData& modem) {
    if (modem.Name.empty()) {
        return {};
    }
    if (TrimBlanks(modem.Name).empty()) {
        return "имя модема " + QuotedForUser(modem.Name) + " состоит из одних пробелов";
    }
    if (HasUnwritableControlChar(modem.Name)) {
        return "имя модема " + QuotedForUser(modem.Name) + " содержит управляющий символ";
    }
    return DescribeUnsafeStrings(modem);
}

// Why the reader would not give the text back as it is, or empty.
std::string_view UnreadableTextReason(std::string_view text) {
    if (text.empty()) {
        return "пустая: файл базы пустые строки не хранит";
    }
    if (TrimBlanks(text).size() != text.size()) {
        return "с пробелами по краям: файл базы их не хранит";
    }
    return {};
}

// Also refuses a section with more strings than ReadSection reads, because the extra ones would be
// lost on reading.
std::string DescribeUnreadableText(const MDMData& modem) {
    if (modem.Name.empty()) {
        return {};
    }
    for (const MDMSect& sect : modem.Sects) {
        const SectKindInfo* kind = FindSectKind(sect.SectType);
        if (kind == nullptr) {
            continue; // never written
        }
        const std::string where =
            "модем " + QuotedForUser(modem.Name) + ", секция \"" + std::string(kind->Caption) + '"';
        if (sect.Strings.size() > std::size_t{MaxStringsPerTextSection}) {
            return where + ": " + std::to_string(sect.Strings.size()) +
                   " строк, а файл базы читает не больше " +
                   std::to_string(MaxStringsPerTextSection);
        }
        for (std::size_t i = 0; i < sect.Strings.size(); ++i) {
            const std::string& text = sect.Strings[i].Text;
            if (const std::string_view reason = UnreadableTextReason(text); !reason.empty()) {
                return where + ", строка " + std::to_string(i + 1) + " " + QuotedForUser(text) +
                       " " + std::string(reason);
            }
        }
    }
    return {};
}

// The text lies between the first and the last double quote, so quotes inside it survive. The mask
// follows the first comma after the closing quote. For example, "AT+CSQ", 3 gives the text AT+CSQ
// and mask 3, and "ATZ" with no comma gives mask 0. False, with the line skipped, when there are
// fewer than two quotes or the trimmed text is empty.
bool ParseStringValue(std::string_view value, MDMStr& out) {
    const std::size_t first = value.find('"');
    const std::size_t last = value.rfind('"');
    if (first == std::string_view::npos || first == last) {
        return false;
    }
    const std::string_view text = TrimBlanks(value.substr(first + 1, last - first - 1));
    if (text.empty()) {
        return false;
    }
    const std::string_view rest = value.substr(last + 1);
    const std::size_t comma = rest.find(',');
    out.Text = std::string(text);
    out.ResMask = comma == std::string_view::npos ? 0 : ParseMask(rest.substr(comma + 1));
    return true;
}

// The exact form ParseStringValue reads back: {ResMask 5, Text ATZ} becomes "ATZ", 5.
std::string FormatStringValue(const MDMStr& str) {
    return '"' + str.Text + "\", " + std::to_string(str.ResMask);
}

// Reads String1, String2 and so on, stopping at the first missing or empty value or at
// MaxStringsPerTextSection. A value that does not parse is dropped without stopping the loop, so
// later strings still load.
MDMSect ReadSection(const IniDocument& document, std::string_view sectionName, std::uint8_t kind,
                    bool* cut) {
    MDMSect sect;
    sect.SectType = kind;
    const auto present = [&](int n) {
        const auto value = document.ReadValue(sectionName, StringKey(n));
        return value && !value->empty() ? value : std::nullopt;
    };
    int n = 1;
    for (; n <= MaxStringsPerTextSection; ++n) {
        const auto value = present(n);
        if (!value) {
            break;
        }
        MDMStr str;
        if (ParseStringValue(*value, str)) {
            sect.Strings.push_back(std::move(str));
        }
    }
    if (cut != nullptr) {
        *cut = n > MaxStringsPerTextSection && present(n).has_value();
    }
    return sect;
}

// Numbers the strings from 1 without gaps, because ReadSection stops at the first missing key.
void WriteSection(const MDMSect& sect, std::string_view sectionName, IniDocument& document) {
    for (std::size_t i = 0; i < sect.Strings.size(); ++i) {
        document.WriteString(sectionName, StringKey(static_cast<int>(i + 1)),
                             FormatStringValue(sect.Strings[i]));
    }
}

// Expects modem.Name to be set already from the list section. Each parameter falls back to its
// default when the key is missing. The sections are rebuilt as all six kinds in SectKinds order,
// including empty ones, so a read modem always has six sections.
void ReadModem(MDMData& modem, const IniDocument& document, std::vector<std::string>* warnings) {
    // A view, not a copy: a name may be as long as a hostile file makes it.
    const std::string_view base = TrimBlanks(modem.Name);
    modem.InitDelay = document.ReadInteger(base, "InitDelay", 10);
    modem.DataTimeout = document.ReadInteger(base, "DataTimeout", 60);
    // A file without the key has always been read as 20 s; a new record starts at the 60 of
    // MDMData, so the two defaults differ on purpose.
    modem.AnsTimeout = document.ReadInteger(base, "AnsTimeout", 20);
    modem.MdmType = static_cast<std::uint8_t>(document.ReadInteger(base, "MdmType", 0));
    // MdmType is a flag: any stored value above 1 is read as 1.
    if (modem.MdmType > 1) {
        modem.MdmType = 1;
    }
    modem.ConnectTimeout = document.ReadInteger(base, "ConnectTimeout", 60);
    modem.CmdDelay = document.ReadInteger(base, "CmdDelay", 5);
    modem.GPRSInitDel = static_cast<std::uint8_t>(document.ReadInteger(base, "GPRSInitDel", 5));
    // Cleared so that a second read of the same record does not append a second set of sections.
    modem.Sects.clear();
    for (const SectKindInfo& kind : SectKinds) {
        const std::string sectionName = KindSectionName(base, kind);
        bool cut = false;
        modem.Sects.push_back(ReadSection(document, sectionName, kind.Value, &cut));
        if (cut && warnings != nullptr) {
            warnings->push_back("секция " + QuotedForUser(sectionName) + ": строки после " +
                                std::to_string(MaxStringsPerTextSection) +
                                "-й не прочитаны (больше файл базы не читает)");
        }
    }
}

// Uses the trimmed base name, the same one ReadModem looks up, so the sections are found again.
// Only sections of known kinds are written.
void WriteModem(const MDMData& modem, IniDocument& document) {
    if (modem.Name.empty()) {
        return;
    }
    const std::string base = SectionBaseName(modem.Name);
    document.WriteInteger(base, "InitDelay", modem.InitDelay);
    document.WriteInteger(base, "DataTimeout", modem.DataTimeout);
    document.WriteInteger(base, "AnsTimeout", modem.AnsTimeout);
    document.WriteInteger(base, "MdmType", modem.MdmType);
    document.WriteInteger(base, "ConnectTimeout", modem.ConnectTimeout);
    document.WriteInteger(base, "CmdDelay", modem.CmdDelay);
    document.WriteInteger(base, "GPRSInitDel", modem.GPRSInitDel);
    for (const MDMSect& sect : modem.Sects) {
        if (const SectKindInfo* kind = FindSectKind(sect.SectType)) {
            WriteSection(sect, KindSectionName(base, *kind), document);
        }
    }
}

// All slot names are read before any modem, and ClearModems first frees every slot, so a slot
// absent from the list stays free. The numeric fields of free slots keep the values they had
// before.
bool ReadModemList(MDMList& list, const IniDocument& document, std::vector<std::string>* warnings) {
    list.ErrorText.clear();
    try {
        ClearModems(list);
        for (int slot = 1; slot <= ModemSlotCount; ++slot) {
            ModemInSlot(list, slot).Name = document.ReadString(ModemListSection, ItemKey(slot));
        }
        for (int slot = 1; slot <= ModemSlotCount; ++slot) {
            MDMData& modem = ModemInSlot(list, slot);
            if (modem.Name.empty()) {
                continue;
            }
            // The writer gives every modem its section of parameters: one listed without any
            // section of its own was cut off or lost, and reads with defaults and no strings.
            if (warnings != nullptr && !HasAnySection(document, modem.Name)) {
                warnings->push_back("слот " + std::to_string(slot) + ": нет секций модема " +
                                    QuotedForUser(modem.Name) +
                                    ", его параметры прочитаны по умолчанию, строк нет");
            }
            ReadModem(modem, document, warnings);
        }
        return true;
    } catch (const std::exception& error) {
        list.ErrorText = error.what();
        return false;
    }
}

// Every slot is checked before anything is written, so a refused database leaves the document
// untouched. The first problem found is the one reported, prefixed with its slot number.
bool WriteModemList(MDMList& list, IniDocument& document) {
    list.ErrorText.clear();
    for (int slot = 1; slot <= ModemSlotCount; ++slot) {
        const MDMData& modem = ModemInSlot(list, slot);
        std::string problem = DescribeUnsafeText(modem);
        if (problem.empty()) {
            problem = DescribeUnreadableText(modem);
        }
        if (!problem.empty()) {
            list.ErrorText = "Слот " + std::to_string(slot) + ": " + problem;
            return false;
        }
    }
    try {
        for (int slot = 1; slot <= ModemSlotCount; ++slot) {
            // Item keys are written for all slots, free ones with an empty name, so a stale name
            // left in the document cannot reappear as an occupied slot.
            document.WriteString(ModemListSection, ItemKey(slot), ModemInSlot(list, slot).Name);
        }
        for (const MDMData& modem : list.Modems) {
            WriteModem(modem, document);
        }
        return true;
    } catch (const std::exception& error) {
        list.ErrorText = error.what();
        return false;
    }
}

} // namespace mdrv
