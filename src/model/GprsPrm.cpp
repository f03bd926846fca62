/*
 * Moves GPRS connection settings between an INI document, a Mdm28_GPRSPrm record and a modem's
 * data. Reading takes five texts from the Scheduler section and four schedule numbers from the
 * Link section, and writing puts them back after trimming and after refusing any text with a
 * control character the INI cannot carry. Applying to a modem copies the schedule and fills
 * placeholders in every section string, noting each changed string and which of its bytes came
 * from the password. RestorePlaceholders later uses those notes to put the templates back.
 * Failures land in prm.ErrorText instead of escaping as exceptions.
 */
#include "model/GprsPrm.h"

#include "model/Cp1251.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace mdrv {
namespace {

constexpr std::string_view SchedulerSection = "Scheduler";
constexpr std::string_view LinkSection = "Link";

// One table of key names and members, shared by reading, writing, trimming and the
// control-character check, so all four cover the same texts in the same order.
struct TextField {
    std::string_view key;
    std::string Mdm28_GPRSPrm::*field;
};
constexpr TextField TextFields[] = {
    {"APN", &Mdm28_GPRSPrm::APN}, {"UID", &Mdm28_GPRSPrm::UID},   {"Pwd", &Mdm28_GPRSPrm::Pwd},
    {"IP", &Mdm28_GPRSPrm::IP},   {"Port", &Mdm28_GPRSPrm::Port},
};

struct ScheduleField {
    std::string_view key;
    std::uint8_t Mdm28_GPRSPrm::*field;
};
constexpr ScheduleField ScheduleFields[] = {
    {"GPRSConnTimeHour", &Mdm28_GPRSPrm::GPRSConnTimeHour},
    {"GPRSConnTimeMin", &Mdm28_GPRSPrm::GPRSConnTimeMin},
    {"GPRSPeriod", &Mdm28_GPRSPrm::GPRSPeriod},
    {"GPRSPeriodData", &Mdm28_GPRSPrm::GPRSPeriodData},
};

// The order matters: a text put in by an earlier step is searched by the later ones.
constexpr std::pair<std::string_view, std::string Mdm28_GPRSPrm::*> Placeholders[] = {
    {"<apn>", &Mdm28_GPRSPrm::APN}, {"<uid>", &Mdm28_GPRSPrm::UID},
    {"<pwd>", &Mdm28_GPRSPrm::Pwd}, {"<port>", &Mdm28_GPRSPrm::Port},
    {"<ip>", &Mdm28_GPRSPrm::IP},
};

// A text with a flag per byte: true where the byte came from the password.
struct MarkedText {
    std::string text;
    std::vector<bool> secret;
};

// Every placeholder replaced by `value`; the inserted bytes are secret when the value is
// the password or when the placeholder itself lay in secret bytes.
void FillPlaceholder(MarkedText& marked, std::string_view placeholder, std::string_view value,
                     bool valueIsSecret) {
    // The loop copies the gap between the end of one match and the start of the next, so it relies
    // on the found positions being ascending and not overlapping.
    const std::vector<std::size_t> found = FindAllNoCase(marked.text, placeholder);
    // With no match, marked is left as it is instead of being rebuilt.
    if (found.empty()) {
        return;
    }
    MarkedText result;
    std::size_t from = 0;
    for (const std::size_t at : found) {
        result.text.append(marked.text, from, at - from);
        result.secret.insert(result.secret.end(), marked.secret.begin() + std::ptrdiff_t(from),
                             marked.secret.begin() + std::ptrdiff_t(at));
        // If any byte of the matched placeholder was secret, the whole inserted value is secret.
        // For example, a password "a<ip>" fills first, so its five bytes are secret. The later
        // "<ip>" step then finds its match inside them, and the IP text put there stays hidden as
        // part of the password.
        const auto matched = marked.secret.begin() + std::ptrdiff_t(at);
        const bool secret =
            valueIsSecret || std::find(matched, matched + std::ptrdiff_t(placeholder.size()),
                                       true) != matched + std::ptrdiff_t(placeholder.size());
        result.text.append(value);
        result.secret.insert(result.secret.end(), value.size(), secret);
        // Text and flags grow by the same counts, so secret[k] keeps describing text[k].
        from = at + placeholder.size();
    }
    result.text.append(marked.text, from);
    result.secret.insert(result.secret.end(), marked.secret.begin() + std::ptrdiff_t(from),
                         marked.secret.end());
    marked = std::move(result);
}

// Merges runs of true flags into half-open [start, end) ranges. For example, flags 0,1,1,0,1 give
// (1,3) and (4,5).
std::vector<std::pair<std::size_t, std::size_t>> SecretRanges(const std::vector<bool>& secret) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (std::size_t at = 0; at < secret.size(); ++at) {
        if (!secret[at]) {
            continue;
        }
        if (!ranges.empty() && ranges.back().second == at) {
            ranges.back().second = at + 1;
        } else {
            ranges.emplace_back(at, at + 1);
        }
    }
    return ranges;
}

// The texts may come from a device: one that the INI text cannot carry is refused, and the
// password is not repeated in the message.
std::string DescribeUnsafeGprsText(const Mdm28_GPRSPrm& prm) {
    // Only the first offending text in table order is reported; an empty result means every text
    // is fit to write.
    for (const TextField& text : TextFields) {
        const std::string& value = prm.*text.field;
        if (!HasUnwritableControlChar(value)) {
            continue;
        }
        const std::string what = text.field == &Mdm28_GPRSPrm::Pwd
                                     ? std::string("пароль")
                                     : std::string(text.key) + " " + QuotedForUser(value);
        return "GPRS: " + what + " содержит управляющий символ";
    }
    return {};
}

} // namespace

// Trimmed before reading finishes, writing and applying, so the stored, checked and substituted
// values are the same.
void TrimGPRSTexts(Mdm28_GPRSPrm& prm) {
    for (const TextField& text : TextFields) {
        std::string& value = prm.*text.field;
        value = std::string(TrimBlanks(value));
    }
}

bool ReadGPRSPrm(Mdm28_GPRSPrm& prm, const IniDocument& document) {
    // Cleared first so that a successful read leaves no old message behind.
    prm.ErrorText.clear();
    try {
        for (const TextField& text : TextFields) {
            prm.*text.field = document.ReadString(SchedulerSection, text.key);
        }
        TrimGPRSTexts(prm);
        for (const ScheduleField& number : ScheduleFields) {
            // The cast keeps the low byte, so 300 in the INI becomes 44; a missing key gives 0.
            prm.*number.field =
                static_cast<std::uint8_t>(document.ReadInteger(LinkSection, number.key, 0));
        }
        return true;
    } catch (const std::exception& error) {
        prm.ErrorText = error.what();
        return false;
    }
}

bool WriteGPRSPrm(Mdm28_GPRSPrm& prm, IniDocument& document) {
    TrimGPRSTexts(prm);
    // The check runs before any key is written, so a refused text leaves the document unchanged.
    prm.ErrorText = DescribeUnsafeGprsText(prm);
    if (!prm.ErrorText.empty()) {
        return false;
    }
    try {
        for (const TextField& text : TextFields) {
            document.WriteString(SchedulerSection, text.key, prm.*text.field);
        }
        for (const ScheduleField& number : ScheduleFields) {
            document.WriteInteger(LinkSection, number.key, prm.*number.field);
        }
        return true;
    } catch (const std::exception& error) {
        prm.ErrorText = error.what();
        return false;
    }
}

// fills may be null. Each recorded entry holds the section and string index, the text as it was
// before filling, and the secret byte ranges of the filled text.
void ApplyGPRSToModem(Mdm28_GPRSPrm& prm, MDMData& modem, std::vector<PlaceholderFill>* fills) {
    TrimGPRSTexts(prm);
    GiveGPRSSchedule(prm, modem);
    for (std::size_t s = 0; s < modem.Sects.size(); ++s) {
        auto& strings = modem.Sects[s].Strings;
        for (std::size_t i = 0; i < strings.size(); ++i) {
            MarkedText marked{strings[i].Text, std::vector<bool>(strings[i].Text.size(), false)};
            for (const auto& [placeholder, field] : Placeholders) {
                FillPlaceholder(marked, placeholder, prm.*field, field == &Mdm28_GPRSPrm::Pwd);
            }
            // Strings without placeholders are left untouched and are not recorded.
            if (marked.text == strings[i].Text) {
                continue;
            }
            if (fills != nullptr) {
                fills->push_back({int(s), int(i), strings[i].Text, SecretRanges(marked.secret)});
            }
            strings[i].Text = std::move(marked.text);
        }
    }
}

// A template is put back only where the string still equals the filled copy, so edits made after
// filling survive. Indices that are out of range in either modem are skipped.
void RestorePlaceholders(MDMData& modem, const MDMData& filled,
                         const std::vector<PlaceholderFill>& fills) {
    for (const PlaceholderFill& fill : fills) {
        const auto s = std::size_t(fill.sect);
        const auto i = std::size_t(fill.str);
        if (s >= modem.Sects.size() || i >= modem.Sects[s].Strings.size() ||
            s >= filled.Sects.size() || i >= filled.Sects[s].Strings.size()) {
            continue;
        }
        std::string& text = modem.Sects[s].Strings[i].Text;
        if (text == filled.Sects[s].Strings[i].Text) {
            text = fill.templateText;
        }
    }
}

// GiveGPRSSchedule and TakeGPRSSchedule copy the same four schedule fields in opposite directions.
void GiveGPRSSchedule(const Mdm28_GPRSPrm& prm, MDMData& modem) {
    modem.GPRSConnTimeHour = prm.GPRSConnTimeHour;
    modem.GPRSConnTimeMin = prm.GPRSConnTimeMin;
    modem.GPRSPeriod = prm.GPRSPeriod;
    modem.GPRSPeriodData = prm.GPRSPeriodData;
}

void TakeGPRSSchedule(Mdm28_GPRSPrm& prm, const MDMData& modem) {
    prm.GPRSConnTimeHour = modem.GPRSConnTimeHour;
    prm.GPRSConnTimeMin = modem.GPRSConnTimeMin;
    prm.GPRSPeriod = modem.GPRSPeriod;
    prm.GPRSPeriodData = modem.GPRSPeriodData;
}

} // namespace mdrv
