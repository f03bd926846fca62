/*
 * Holds the tables of a modem driver's section kinds and answer types, and converts between an
 * answer type and its one-bit mask. It also handles modem names: it trims and cuts a typed name,
 * compares names by a trimmed, case-folded key, finds clashes across the list and builds the
 * messages about them. SectFirstIndex turns a section's position into the index of its first
 * string, counting the strings of all sections in one run.
 */
#include "model/MdmData.h"

#include "model/Cp1251.h"

#include <algorithm>
#include <bit>

namespace mdrv {

const std::array<SectKindInfo, 6> SectKinds = {{
    {skInit, "Init", "Инициализация", false},
    {skInitGPRS, "InitGPRS", "Инициализация GPRS", true},
    {skAnswer, "Answer", "Ответ на звонок", false},
    {skResetGPRS, "ResetGPRS", "Сброс GPRS", true},
    {skResetCall, "ResetCall", "Отбой звонка", false},
    {skResult, "Result", "Ответы модема", false},
}};

const std::array<std::uint8_t, 6> EditorSectOrder = {skInit,   skResetCall, skAnswer,
                                                     skResult, skInitGPRS,  skResetGPRS};

// Index 0 is empty for "no answer type", which matches the 0 that MaskToAnswerType gives for an
// empty mask.
const std::array<std::string_view, 9> AnswerTypeTexts = {
    "", "OK", "Error", "Connect", "Ring", "NoCarrier", "NoAnswer", "NoDialTone", "Busy"};

const SectKindInfo* FindSectKind(std::uint8_t value) {
    // The table is searched by Value, not by position; a value that is not listed gives null.
    const auto found =
        std::find_if(SectKinds.begin(), SectKinds.end(),
                     [value](const SectKindInfo& kind) { return kind.Value == value; });
    return found == SectKinds.end() ? nullptr : &*found;
}

std::uint16_t AnswerTypeToMask(int answerType) {
    // Types 1 to 8 map to bits 0 to 7, so type 3 gives mask 4; any other type gives 0.
    if (answerType < 1 || answerType > 8) {
        return 0;
    }
    return static_cast<std::uint16_t>(1u << (answerType - 1));
}

int MaskToAnswerType(std::uint16_t mask) {
    // Only the lowest set bit counts: mask 4 gives 3, and mask 6 gives 2.
    return mask == 0 ? 0 : 1 + std::countr_zero(mask);
}

void ClearModems(MDMList& list) {
    // The modems stay in the list, so their number is kept; only their names and sections are
    // emptied.
    for (MDMData& modem : list.Modems) {
        modem.Name.clear();
        modem.Sects.clear();
    }
}

void PruneEmptySects(MDMData& modem) {
    std::erase_if(modem.Sects, [](const MDMSect& sect) { return sect.Strings.empty(); });
}

bool PruneAndCheckModemNames(MDMList& list) {
    for (MDMData& modem : list.Modems) {
        PruneEmptySects(modem);
    }
    return FindNameClashes(list).empty();
}

std::string KeptModemName(std::string_view typed) {
    // The name is trimmed first and then cut to ModemNameMaxLength bytes, so blanks at its edges
    // never use up the length.
    return std::string(TrimBlanks(typed).substr(0, std::size_t{ModemNameMaxLength}));
}

std::string NameKey(std::string_view name) {
    return FoldCase1251(TrimBlanks(name));
}

int SlotWithSameName(const MDMList& list, std::string_view name, int exceptSlot) {
    const std::string key = NameKey(name);
    for (int slot = 1; slot <= ModemSlotCount; ++slot) {
        const std::string& other = ModemInSlot(list, slot).Name;
        // An empty name never clashes, and exceptSlot lets a modem be compared without matching
        // its own name. The first matching slot from 1 up is returned, or 0 when none matches.
        if (slot != exceptSlot && !other.empty() && NameKey(other) == key) {
            return slot;
        }
    }
    return 0;
}

std::vector<NameClash> FindNameClashes(const MDMList& list) {
    std::vector<std::string> keys;
    for (const MDMData& modem : list.Modems) {
        keys.push_back(NameKey(modem.Name));
    }
    const auto same = [&](std::size_t a, std::size_t b) {
        return !list.Modems[a].Name.empty() && !list.Modems[b].Name.empty() && keys[a] == keys[b];
    };
    std::vector<NameClash> clashes;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        bool seen = false;
        // A modem whose key appeared earlier is already in that earlier modem's group, so it
        // starts no group of its own.
        for (std::size_t j = 0; j < i && !seen; ++j) {
            seen = same(i, j);
        }
        if (list.Modems[i].Name.empty() || seen) {
            continue;
        }
        // Numbers are 1-based positions in Modems. Names "A", "", "a ", "B", "A" give one clash,
        // {1, 3, 5}, shown with the name "A".
        NameClash clash{{int(i) + 1}, list.Modems[i].Name};
        for (std::size_t j = i + 1; j < keys.size(); ++j) {
            if (same(i, j)) {
                clash.numbers.push_back(int(j) + 1);
            }
        }
        // A name met only once makes a group of one, which is not a clash.
        if (clash.numbers.size() > 1) {
            clashes.push_back(std::move(clash));
        }
    }
    return clashes;
}

namespace {

// "2 и 5", "2, 5 и 7".
std::string SlotNumbers(const std::vector<int>& numbers) {
    std::string text;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i != 0) {
            text += i + 1 == numbers.size() ? " и " : ", ";
        }
        text += std::to_string(numbers[i]);
    }
    return text;
}

} // namespace

std::string DuplicateNamesText(const std::vector<NameClash>& clashes) {
    std::string text = DuplicateNamesMessage;
    for (const NameClash& clash : clashes) {
        // Names are kept in Windows-1251, so control characters are escaped and the text is
        // converted to UTF-8 for display.
        text += "\nМодемы " + SlotNumbers(clash.numbers) + ": «" +
                Cp1251ToUtf8(EscapeControlChars(clash.name)) + "»";
    }
    return text;
}

std::string NameTakenText(int slot, std::string_view name) {
    return "Имя совпадает с именем модема " + std::to_string(slot) + " «" +
           Cp1251ToUtf8(EscapeControlChars(name)) +
           "»: в файле базы имена не различаются по регистру букв и пробелам по краям.\n"
           "Имя не изменено";
}

int SectFirstIndex(const MDMData& modem, int index) {
    if (index < 0 || index >= static_cast<int>(modem.Sects.size())) {
        return -1;
    }
    int first = 0;
    // Adds up the string counts of all earlier sections: with sections of 3 and 2 strings, index 1
    // gives 3, and index 0 gives 0.
    for (std::size_t i = 0; i < static_cast<std::size_t>(index); ++i) {
        first += static_cast<int>(modem.Sects[i].Strings.size());
    }
    return first;
}

} // namespace mdrv
