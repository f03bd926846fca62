/*
 * Compares two modem drivers, and separately their GPRS texts, into a DriverComparison of rows.
 * Each row carries a key, a caption, both sides' display texts and a status, and the rows can be
 * rendered as a count, a Russian summary or diff lines. CompareAsWritten first builds the driver
 * exactly as a write would leave it: pruned, with GPRS settings applied and numbers cut to device
 * widths. CompareModems then adds the parameter rows and one run of string rows per section kind.
 * Strings are aligned by a longest common subsequence with moves and side-by-side changes, and
 * password text is masked on both sides before it reaches a row.
 */
#include "model/DriverDiff.h"

#include "model/Cp1251.h"
#include "model/DeviceImage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace mdrv {
namespace {

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

// Every occurrence of each password.
Ranges Occurrences(std::string_view text, const std::vector<std::string>& passwords) {
    // Searching again from at + 1 keeps overlapping matches: "aa" in "aaa" gives [0,2) and [1,3),
    // which MaskRanges merges later. An empty password has no places.
    Ranges ranges;
    for (const std::string& password : passwords) {
        for (std::size_t at = password.empty() ? text.npos : text.find(password); at != text.npos;
             at = text.find(password, at + 1)) {
            ranges.emplace_back(at, at + password.size());
        }
    }
    return ranges;
}

// The left's password places carried over to the right text: unchanged where the two agree
// before them, shifted where they agree after them.
Ranges PlacesInOther(std::string_view left, const Ranges& places, std::string_view right) {
    // prefix and suffix are the lengths the texts share at each end, and the suffix is bounded so
    // the two never overlap on either side. Trace: left "PWD=abc;" with place [4,7) and right
    // "PWD=abxc;" give prefix 6 and suffix 2. The place touches the differing part and becomes [4,
    // max(9-2, 7+9-8)) = [4,8), hiding all of "abxc".
    std::size_t prefix = 0;
    while (prefix < left.size() && prefix < right.size() && left[prefix] == right[prefix]) {
        ++prefix;
    }
    std::size_t suffix = 0;
    while (suffix < left.size() - prefix && suffix < right.size() - prefix &&
           left[left.size() - 1 - suffix] == right[right.size() - 1 - suffix]) {
        ++suffix;
    }
    // A place after the differing part moves with the end of the text.
    const auto toRight = [&](std::size_t at) {
        // Shifts by the length difference and clamps into the right text, so a shrinking text
        // cannot push a place below zero.
        return std::size_t(std::clamp<long long>(static_cast<long long>(at + right.size()) -
                                                     static_cast<long long>(left.size()),
                                                 0, static_cast<long long>(right.size())));
    };
    // A place that touches the differing part takes all of it, so that a password that
    // differs shows nothing of either side.
    Ranges ranges;
    for (const auto& [first, last] : places) {
        // Strictly before prefix, so a place ending exactly where the texts part counts as
        // touching.
        if (last < prefix) {
            ranges.emplace_back(first, last);
        } else if (first > left.size() - suffix) {
            ranges.emplace_back(toRight(first), toRight(last));
        } else {
            ranges.emplace_back(std::min(first, prefix),
                                std::max(right.size() - suffix, toRight(last)));
        }
    }
    return ranges;
}

void AddRow(DriverComparison& into, std::string key, std::string caption, std::string left,
            std::string right) {
    // The status comes from comparing the display texts, not the underlying values.
    const DiffStatus status = left == right ? DiffStatus::Same : DiffStatus::Changed;
    into.rows.push_back(
        {std::move(key), std::move(caption), std::move(left), std::move(right), status});
}

void CompareParameters(const MDMData& a, const MDMData& b, DriverComparison& into) {
    into.rows.reserve(into.rows.size() + 13);
    AddRow(into, "Name", "Имя модема", QuotedForUser(a.Name), QuotedForUser(b.Name));
    const std::pair<const char*, const char*> captions[] = {
        {"InitDelay", "Задержка перед инициализацией, с"},
        {"DataTimeout", "Отключение по неактивности, с"},
        {"AnsTimeout", "Реакция модема на команду, с"},
        {"ConnectTimeout", "Ожидание соединения, с"},
        {"SpareTimeout", "Резервный тайм-аут, с"},
        {"CmdDelay", "Интервал между командами, мс"},
        {"GPRSInitDel", "Задержка перед включением GPRS, с"},
        {"MdmType", "GPRS модем"},
        {"GPRSConnTimeHour", "Время связи, часы"},
        {"GPRSConnTimeMin", "Время связи, минуты"},
        {"GPRSPeriod", "Период связи"},
        {"GPRSPeriodData", "Период передачи данных"},
    };
    // Widened to long long so the one-byte fields print as numbers through to_string and not as
    // characters. Each row must stay in step with captions at the same index.
    const long long values[][2] = {
        {a.InitDelay, b.InitDelay},
        {a.DataTimeout, b.DataTimeout},
        {a.AnsTimeout, b.AnsTimeout},
        {a.ConnectTimeout, b.ConnectTimeout},
        {a.SpareTimeout, b.SpareTimeout},
        {a.CmdDelay, b.CmdDelay},
        {a.GPRSInitDel, b.GPRSInitDel},
        {a.MdmType, b.MdmType},
        {a.GPRSConnTimeHour, b.GPRSConnTimeHour},
        {a.GPRSConnTimeMin, b.GPRSConnTimeMin},
        {a.GPRSPeriod, b.GPRSPeriod},
        {a.GPRSPeriodData, b.GPRSPeriodData},
    };
    for (std::size_t i = 0; i < std::size(captions); ++i) {
        AddRow(into, captions[i].first, captions[i].second, std::to_string(values[i][0]),
               std::to_string(values[i][1]));
    }
}

// A string as both the text form and the window show it: the quoted text, its password
// places masked, and its wait in seconds, or for an answer line its answer type.
std::string ShowString(const MDMStr& str, const Ranges& secret, std::uint8_t kind) {
    // Masks before quoting: the ranges index the raw text, and escaping control characters would
    // shift every later position.
    std::string shown = QuotedForUser(MaskRanges(str.Text, secret));
    if (kind != skResult) {
        return shown + ' ' + std::to_string(str.ResMask);
    }
    // An answer line shows its answer type text instead of the number, and nothing after the
    // quotes when MaskToAnswerType gives 0 or less.
    const int type = MaskToAnswerType(str.ResMask);
    return type > 0 ? shown + ' ' + std::string(AnswerTypeTexts[std::size_t(type)]) : shown;
}

// Pairs of equal strings (left index, right index) of a longest common subsequence.
std::vector<std::pair<std::size_t, std::size_t>> CommonStrings(const std::vector<MDMStr>& a,
                                                               const std::vector<MDMStr>& b) {
    // A section holds at most a few hundred strings, so the plain table is small.
    std::vector<std::vector<std::size_t>> tail(a.size() + 1,
                                               std::vector<std::size_t>(b.size() + 1));
    // tail[i][j] is the length of the longest common subsequence of a[i..] and b[j..]. It is
    // filled from the ends, so each cell reads only cells already set.
    for (std::size_t i = a.size(); i-- > 0;) {
        for (std::size_t j = b.size(); j-- > 0;) {
            tail[i][j] =
                a[i] == b[j] ? tail[i + 1][j + 1] + 1 : std::max(tail[i + 1][j], tail[i][j + 1]);
        }
    }
    std::vector<std::pair<std::size_t, std::size_t>> common;
    // Walks forward along one optimal path and, on a tie, skips the left string, so the result is
    // one longest match, not every one.
    for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        if (a[i] == b[j]) {
            common.emplace_back(i++, j++);
        } else if (tail[i + 1][j] >= tail[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    return common;
}

// One string row before its key and texts are set: which string of each side it shows.
struct StringPair {
    std::optional<std::size_t> left;
    std::optional<std::size_t> right;
    DiffStatus status = DiffStatus::Same;
};

// The strings left between two common ones: a removed string equal to an added one anywhere
// in the section moved; of the rest, removed and added strings side by side changed.
std::vector<StringPair> AlignStrings(const std::vector<MDMStr>& a, const std::vector<MDMStr>& b) {
    // Common pairs are claimed first. Then each remaining left string claims the first unclaimed
    // equal right string anywhere in the section, as Moved.
    const auto common = CommonStrings(a, b);
    std::vector<bool> leftTaken(a.size()), rightTaken(b.size());
    for (const auto& [i, j] : common) {
        leftTaken[i] = rightTaken[j] = true;
    }
    std::vector<StringPair> pairs;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t j = 0; j < b.size() && !leftTaken[i]; ++j) {
            if (!rightTaken[j] && a[i] == b[j]) {
                leftTaken[i] = rightTaken[j] = true;
                pairs.push_back({i, j, DiffStatus::Moved});
            }
        }
    }
    std::size_t i = 0, j = 0;
    // Each anchor is a common pair, plus one past the end for the tail. The gap before it pairs
    // unclaimed left and right strings in order as Changed and lists the surplus as Removed or
    // Added. After the inner loop, i and j stand on the anchor itself, which is then emitted as
    // Same.
    for (std::size_t anchor = 0; anchor <= common.size(); ++anchor) {
        const std::size_t leftEnd = anchor < common.size() ? common[anchor].first : a.size();
        const std::size_t rightEnd = anchor < common.size() ? common[anchor].second : b.size();
        while (i < leftEnd || j < rightEnd) {
            while (i < leftEnd && leftTaken[i]) {
                ++i;
            }
            while (j < rightEnd && rightTaken[j]) {
                ++j;
            }
            if (i < leftEnd && j < rightEnd) {
                pairs.push_back({i++, j++, DiffStatus::Changed});
            } else if (i < leftEnd) {
                pairs.push_back({i++, std::nullopt, DiffStatus::Removed});
            } else if (j < rightEnd) {
                pairs.push_back({std::nullopt, j++, DiffStatus::Added});
            }
        }
        if (anchor < common.size()) {
            pairs.push_back({i++, j++, DiffStatus::Same});
        }
    }
    // In the order of the right side; a removed string stays after the string before it.
    std::vector<std::pair<long long, StringPair>> placed;
    // A pair with a right string gets twice its right index as its sort key. A removed string gets
    // one more than twice the right index of the last non-moved pair before it, so it sorts
    // straight after that pair. Moved pairs sit at the front and are skipped so they do not set
    // that index. Left A B C against right A C gives keys 0, 1 and 2, keeping B between A and C.
    long long lastRight = -1;
    for (const StringPair& pair : pairs) {
        if (pair.status != DiffStatus::Moved) {
            lastRight = pair.right ? static_cast<long long>(*pair.right) : lastRight;
        }
        placed.emplace_back(
            pair.right ? static_cast<long long>(*pair.right) * 2 : lastRight * 2 + 1, pair);
    }
    // stable_sort keeps equal keys, such as several removed strings after one row, in their left
    // order.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    pairs.clear();
    for (const auto& [place, pair] : placed) {
        pairs.push_back(pair);
    }
    return pairs;
}

// Indices are shown from 1. A string at left 3 and right 5 gets the suffix, then "3 -> 5";
// otherwise the key shows the one index.
std::string StringKey(std::string_view suffix, const StringPair& pair) {
    const auto number = [](std::size_t index) { return std::to_string(index + 1); };
    std::string key(suffix);
    if (pair.left && pair.right && *pair.left != *pair.right) {
        return key + ' ' + number(*pair.left) + " -> " + number(*pair.right);
    }
    return key + ' ' + number(pair.left ? *pair.left : *pair.right);
}

// The first section of that kind, or nullptr when the driver has none.
const MDMSect* SectOfKind(const MDMData& modem, std::uint8_t kind) {
    const auto found = std::find_if(modem.Sects.begin(), modem.Sects.end(),
                                    [kind](const MDMSect& sect) { return sect.SectType == kind; });
    return found == modem.Sects.end() ? nullptr : &*found;
}

// The password places a write filled into string `str` of section `sect` of the left side.
const Ranges* FilledPlaces(const SecretPlaces& secrets, std::size_t sect, std::size_t str) {
    // sect is the section's position in the left driver's Sects, which is why AsWritten prunes
    // before filling. A fill with no password places is passed over.
    for (const PlaceholderFill& fill : secrets.fills) {
        if (std::size_t(fill.sect) == sect && std::size_t(fill.str) == str &&
            !fill.password.empty()) {
            return &fill.password;
        }
    }
    return nullptr;
}

void CompareSection(const MDMData& a, const MDMData& b, const SectKindInfo& kind,
                    const SecretPlaces& secrets, DriverComparison& into) {
    // A side without the section compares as an empty list, so all of the other side's strings
    // come out Added or Removed.
    static const std::vector<MDMStr> none;
    const MDMSect* left = SectOfKind(a, kind.Value);
    const MDMSect* right = SectOfKind(b, kind.Value);
    const std::vector<MDMStr>& leftStrings = left ? left->Strings : none;
    const std::vector<MDMStr>& rightStrings = right ? right->Strings : none;
    const std::size_t leftSect = left ? std::size_t(left - a.Sects.data()) : 0;
    for (const StringPair& pair : AlignStrings(leftStrings, rightStrings)) {
        // Fill places exist only for a left string. When present they replace the password search
        // on both sides, and PlacesInOther carries them over to the right text.
        const Ranges* filled = pair.left ? FilledPlaces(secrets, leftSect, *pair.left) : nullptr;
        std::string leftShown, rightShown;
        if (pair.left) {
            const MDMStr& str = leftStrings[*pair.left];
            leftShown = ShowString(str, filled ? *filled : Occurrences(str.Text, secrets.passwords),
                                   kind.Value);
        }
        if (pair.right) {
            const MDMStr& str = rightStrings[*pair.right];
            const Ranges places =
                filled ? PlacesInOther(leftStrings[*pair.left].Text, *filled, str.Text)
                       : Occurrences(str.Text, secrets.passwords);
            rightShown = ShowString(str, places, kind.Value);
        }
        // The caption counts from 1 and prefers the right index, the one the rows are ordered by.
        const std::size_t shownIndex = pair.right ? *pair.right : *pair.left;
        into.rows.push_back(
            {StringKey(kind.Suffix, pair),
             std::string(kind.Caption) + ", строка " + std::to_string(shownIndex + 1),
             std::move(leftShown), std::move(rightShown), pair.status});
    }
}

// The Russian plural of "различие" for a count.
std::string_view DifferencesNoun(int count) {
    // 11 to 14 take "различий" whatever the last digit: 21 gives "различие", 23 gives "различия",
    // and 12 and 25 give "различий".
    const int lastTwo = count % 100;
    const int last = count % 10;
    if (lastTwo >= 11 && lastTwo <= 14) {
        return "различий";
    }
    if (last == 1) {
        return "различие";
    }
    return last >= 2 && last <= 4 ? "различия" : "различий";
}

} // namespace

// ranges is taken by value, so sorting leaves the caller's list alone. Overlapping or touching
// ranges merge into one mask: [2,4) and [4,6) in "ab1234cd" give "ab", the mask, then "cd".
std::string MaskRanges(std::string_view text, Ranges ranges) {
    std::sort(ranges.begin(), ranges.end());
    std::string out;
    std::size_t from = 0;
    for (std::size_t i = 0; i < ranges.size();) {
        const std::size_t first = ranges[i].first;
        std::size_t last = ranges[i].second;
        for (++i; i < ranges.size() && ranges[i].first <= last; ++i) {
            last = std::max(last, ranges[i].second);
        }
        // An empty place still shows the mask: an empty password is a password too.
        out.append(text.substr(from, first - from)).append(PasswordMask);
        from = last;
    }
    return out.append(text.substr(from));
}

// An empty password has no occurrences, so the text comes back unchanged.
std::string MaskPassword(std::string_view text, const std::string& password) {
    return MaskRanges(text, Occurrences(text, {password}));
}

void MaskPasswordInStrings(MDMList& list, const std::string& password) {
    for (MDMData& modem : list.Modems) {
        for (MDMSect& sect : modem.Sects) {
            for (MDMStr& str : sect.Strings) {
                str.Text = MaskPassword(str.Text, password);
            }
        }
    }
}

// Every row whose status is not Same counts once, moved strings included.
int DriverComparison::Differences() const {
    return int(std::count_if(rows.begin(), rows.end(),
                             [](const DiffRow& row) { return row.status != DiffStatus::Same; }));
}

// Parameter rows come first, then the sections in EditorSectOrder, whatever order the drivers hold
// them in.
DriverComparison CompareModems(const MDMData& left, const MDMData& right,
                               const SecretPlaces& secrets) {
    DriverComparison comparison;
    CompareParameters(left, right, comparison);
    for (const std::uint8_t kind : EditorSectOrder) {
        CompareSection(left, right, *FindSectKind(kind), secrets, comparison);
    }
    return comparison;
}

void CompareGprsTexts(const Mdm28_GPRSPrm& left, const Mdm28_GPRSPrm& right,
                      DriverComparison& into) {
    AddRow(into, "GPRS APN", std::string(GprsFieldNames[0]), QuotedForUser(left.APN),
           QuotedForUser(right.APN));
    AddRow(into, "GPRS UID", std::string(GprsFieldNames[1]), QuotedForUser(left.UID),
           QuotedForUser(right.UID));
    // The password row carries no texts, only whether the two passwords are equal, so neither
    // password reaches a row.
    into.rows.push_back({std::string(GprsPasswordKey), std::string(GprsFieldNames[2]), "", "",
                         left.Pwd == right.Pwd ? DiffStatus::Same : DiffStatus::Changed});
    AddRow(into, "GPRS IP", std::string(GprsFieldNames[3]), QuotedForUser(left.IP),
           QuotedForUser(right.IP));
    AddRow(into, "GPRS Port", std::string(GprsFieldNames[4]), QuotedForUser(left.Port),
           QuotedForUser(right.Port));
}

// A round trip through the parameter block keeps only what the device stores: an InitDelay of
// 70000 comes back as 4464, its low 16 bits.
void CutToDeviceWidths(MDMData& modem) {
    image::DecodeParamBlock(image::EncodeParamBlock(modem), modem);
}

MDMData AsWritten(const MDMData& modem, const Mdm28_GPRSPrm& gprs,
                  std::vector<PlaceholderFill>* fills) {
    MDMData written = modem;
    // Pruned first, so that the places of the fills are those of the driver returned.
    PruneEmptySects(written);
    Mdm28_GPRSPrm record = gprs;
    // Works on a copy of the settings, so gprs itself is left untouched; fills, when given, is
    // passed on to receive the fill places.
    ApplyGPRSToModem(record, written, fills);
    // Cut last, after the GPRS settings are applied, so the numbers compare as the device would
    // hand them back.
    CutToDeviceWidths(written);
    return written;
}

DriverComparison CompareAsWritten(const MDMData& modem, const Mdm28_GPRSPrm& settings,
                                  const MDMData& device, const Mdm28_GPRSPrm& deviceGprs) {
    // Both the local password and the device's password are masked wherever they occur, on either
    // side.
    SecretPlaces secrets{{}, {settings.Pwd, deviceGprs.Pwd}};
    const MDMData written = AsWritten(modem, settings, &secrets.fills);
    return CompareModems(written, device, secrets);
}

std::string ComparisonSummary(const DriverComparison& comparison) {
    const int count = comparison.Differences();
    // Zero differences read as "совпадает"; otherwise the summary is the count and its noun, for
    // example "3 различия".
    return count == 0 ? "совпадает"
                      : std::to_string(count) + ' ' + std::string(DifferencesNoun(count));
}

std::vector<std::string> DifferenceLines(const DriverComparison& comparison) {
    std::vector<std::string> lines;
    for (const DiffRow& row : comparison.rows) {
        // Same rows give no line. ~ marks a change, + an addition, - a removal and > a move, which
        // shows the right text.
        switch (row.status) {
        case DiffStatus::Same:
            break;
        case DiffStatus::Changed:
            // The password row holds no texts, so it prints only that the passwords differ.
            lines.push_back(row.key == GprsPasswordKey
                                ? "~ GPRS Pwd: differs"
                                : "~ " + row.key + ": " + row.left + " -> " + row.right);
            break;
        case DiffStatus::Added:
            lines.push_back("+ " + row.key + ": " + row.right);
            break;
        case DiffStatus::Removed:
            lines.push_back("- " + row.key + ": " + row.left);
            break;
        case DiffStatus::Moved:
            lines.push_back("> " + row.key + ": " + row.right);
            break;
        }
    }
    return lines;
}

// Each line gets indent before it and a newline after, so no differences give an empty string.
std::string FormatDifferences(const DriverComparison& comparison, std::string_view indent) {
    std::string out;
    for (const std::string& line : DifferenceLines(comparison)) {
        out.append(indent).append(line).append("\n");
    }
    return out;
}

} // namespace mdrv
