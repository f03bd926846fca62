#pragma once
// The driver database: fifteen modem slots, each a modem driver with timing parameters,
// a GPRS flag, a name and up to six sections of AT-command strings. Plain value types;
// text is 8-bit Windows-1251.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mdrv {

inline constexpr int ModemSlotCount = 15;
// The editor's limit on a modem's name, in characters (bytes of Windows-1251).
inline constexpr int ModemNameMaxLength = 20;

// One line of a section: a command with its answer wait in seconds (kinds 1..5), or an
// answer text with its answer-type bit (kind 6).
struct MDMStr {
    std::uint16_t ResMask = 0;
    std::string Text;

    bool operator==(const MDMStr&) const = default;
};

struct MDMSect {
    std::int32_t FirstStr = 0; // device image only
    std::int32_t StrCount = 0; // device image only
    std::vector<MDMStr> Strings;
    std::uint8_t SectType = 0;

    bool operator==(const MDMSect&) const = default;
};

struct MDMData {
    std::int32_t InitDelay = 10;
    std::int32_t DataTimeout = 60;
    std::int32_t AnsTimeout = 60;
    std::int32_t ConnectTimeout = 60;
    std::int32_t SpareTimeout = 60;
    std::int32_t CmdDelay = 5;
    std::uint8_t GPRSInitDel = 5;
    std::uint8_t MdmType = 0;
    std::string Name;
    std::uint8_t GPRSConnTimeHour = 0;
    std::uint8_t GPRSConnTimeMin = 0;
    std::uint8_t GPRSPeriod = 0;
    std::uint8_t GPRSPeriodData = 0;
    std::vector<MDMSect> Sects;

    bool operator==(const MDMData&) const = default;
};

struct MDMList {
    std::array<MDMData, ModemSlotCount> Modems;
    std::string ErrorText;
};

// A name typed for a modem as it is kept: without blanks at its edges, at most
// ModemNameMaxLength characters.
std::string KeptModemName(std::string_view typed);

// The modem of a slot numbered from 1, as the user and the files number them; a number
// outside 1..ModemSlotCount throws std::out_of_range.
inline MDMData& ModemInSlot(MDMList& list, int slot) {
    return list.Modems.at(static_cast<std::size_t>(slot - 1));
}
inline const MDMData& ModemInSlot(const MDMList& list, int slot) {
    return list.Modems.at(static_cast<std::size_t>(slot - 1));
}

// Shown when two occupied slots share a name and nothing is saved or written (UTF-8).
inline constexpr const char* DuplicateNamesMessage =
    "Совпадение имен модемов не допускается.\nДанные не сохранены";

// The six section kinds: value, name suffix in files, caption (UTF-8) and GPRS flag.
struct SectKindInfo {
    std::uint8_t Value;
    std::string_view Suffix;
    std::string_view Caption;
    bool Gprs;
};

enum SectKind : std::uint8_t {
    skInit = 1,
    skInitGPRS = 2,
    skAnswer = 3,
    skResetGPRS = 4,
    skResetCall = 5,
    skResult = 6,
};

// In the order of the kind values, which is also the order the text reader builds them.
extern const std::array<SectKindInfo, 6> SectKinds;
// The order in which the editor lists the kinds.
extern const std::array<std::uint8_t, 6> EditorSectOrder;

// nullptr when `value` is not one of the six kinds.
const SectKindInfo* FindSectKind(std::uint8_t value);

// Answer types 0..8 of the answer lines; 0 (empty text) means no type.
extern const std::array<std::string_view, 9> AnswerTypeTexts;

std::uint16_t AnswerTypeToMask(int answerType);
int MaskToAnswerType(std::uint16_t mask);

// Frees every slot (name and sections); numeric fields keep their values.
void ClearModems(MDMList& list);
// Removes the sections without strings, keeping the order of the others.
void PruneEmptySects(MDMData& modem);
// Prunes every modem, then true when no two occupied slots share a name as the text format
// finds it (NameKey).
bool PruneAndCheckModemNames(MDMList& list);

// A name as the text format finds its sections: without the blanks at its edges and without
// regard to letter case. Two modems with one key would share their sections in a file.
std::string NameKey(std::string_view name);
// The number (from 1) of the first occupied slot other than `exceptSlot` whose name has the
// key of `name`, or 0.
int SlotWithSameName(const MDMList& list, std::string_view name, int exceptSlot);

// Occupied slots that share one name key: their numbers (from 1) and the first slot's name
// (Windows-1251).
struct NameClash {
    std::vector<int> numbers;
    std::string name;
};
// Every name key held by more than one occupied slot, in the order of its first slot.
std::vector<NameClash> FindNameClashes(const MDMList& list);
// DuplicateNamesMessage and a line for each clash, naming the slots and the name (UTF-8):
// "Модемы 2 и 5: «Siemens MC35»".
std::string DuplicateNamesText(const std::vector<NameClash>& clashes);
// Why a slot may not take a name that slot `slot` holds as `name` (UTF-8).
std::string NameTakenText(int slot, std::string_view name);
// The index of section `index`'s first string in the device's flat list; -1 past the end.
int SectFirstIndex(const MDMData& modem, int index);

} // namespace mdrv
