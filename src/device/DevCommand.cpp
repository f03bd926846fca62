/*
 * Asks the device for its type code and its identification text, and turns the tab-separated
 * answer into a DevInfo. Its day-month-year date is kept as a day count from 30 Dec 1899, with the
 * time of day as the fraction. VersionText and VersionDateText turn the stored values back into
 * text. Both requests go through AskSingleByte, a one-byte request whose answer payload the
 * callers then read.
 */
#include "device/DevCommand.h"

#include "link/KxUtils.h"
#include "model/Cp1251.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <sstream>
#include <vector>

namespace mdrv {
namespace {

// One request of a single command byte; the answer payload, or false without one.
bool AskSingleByte(TKxComPack& pack, std::uint8_t command, TKxComPackData& answer) {
    TKxComPackData request;
    pack.PrepareTxData(request);
    request.Clear();
    request.Flags.Include(KxPackFlag::pfRequest);
    request.WriteByte(command);
    return pack.SendReceive(request, answer);
}

// Digits and full stops from the start: the version number; the rest: its suffix.
void ParseVersion(std::string_view field, DevInfo& info) {
    // For "1.028b" the number is "1.028" and the suffix "b"; an empty or unparsable number leaves
    // Version at 0, since from_chars does not change the value on failure.
    const std::size_t suffixAt = field.find_first_not_of("0123456789.");
    const std::string_view number = field.substr(0, suffixAt);
    double version = 0;
    std::from_chars(number.data(), number.data() + number.size(), version);
    info.Version = version;
    info.VersionSuffix =
        suffixAt == std::string_view::npos ? std::string() : std::string(field.substr(suffixAt));
}

// Reads one number ending at separator, or the whole text when last, then drops it and the
// separator from text; an empty number or any character from_chars does not take makes it fail.
bool TakeNumber(std::string_view& text, char separator, int& value, bool last) {
    const std::size_t end = last ? text.size() : text.find(separator);
    if (end == std::string_view::npos || end == 0) {
        return false;
    }
    const std::string_view digits = text.substr(0, end);
    const auto [at, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || at != digits.data() + digits.size()) {
        return false;
    }
    text.remove_prefix(last ? end : end + 1);
    return true;
}

} // namespace

double ParseDayMonthYear(std::string_view text) {
    using namespace std::chrono;
    text = TrimBlanks(text);
    const std::size_t space = text.find(' ');
    std::string_view date = text.substr(0, space);
    std::string_view time =
        space == std::string_view::npos ? std::string_view() : TrimBlanks(text.substr(space));
    int day = 0;
    int month = 0;
    int yearNumber = 0;
    // For "15/03/2009" this takes 15 and 3, then 2009 from what is left.
    if (!TakeNumber(date, '/', day, false) || !TakeNumber(date, '/', month, false) ||
        !TakeNumber(date, '/', yearNumber, true)) {
        return 0;
    }
    // The calendar types keep only the low bits of a larger number: day 271 would be day 15.
    if (day < 1 || day > 31 || month < 1 || month > 12 || yearNumber < int(year::min()) ||
        yearNumber > int(year::max())) {
        return 0;
    }
    const year_month_day ymd{year{yearNumber}, std::chrono::month{unsigned(month)},
                             std::chrono::day{unsigned(day)}};
    if (!ymd.ok()) {
        return 0;
    }
    int parts[3] = {0, 0, 0};
    // Up to three colon-separated parts, the last found when no colon is left: "12:30" gives 12,
    // 30 and 0; anything left after three parts fails below.
    for (int i = 0; i < 3 && !time.empty(); ++i) {
        const bool last = time.find(':') == std::string_view::npos;
        if (!TakeNumber(time, ':', parts[i], last)) {
            return 0;
        }
    }
    if (!time.empty() || parts[0] > 23 || parts[1] > 59 || parts[2] > 59 || parts[0] < 0 ||
        parts[1] < 0 || parts[2] < 0) {
        return 0;
    }
    // The day count plus the time as a fraction of a day: 15/03/2009 12:30 gives 39887 + 45000 /
    // 86400, about 39887.5208.
    const auto days = (sys_days(ymd) - sys_days(1899y / December / 30)).count();
    return double(days) + (parts[0] * 3600 + parts[1] * 60 + parts[2]) / 86400.0;
}

bool ParseIdentification(std::string_view text, DevInfo& info) {
    std::vector<std::string> fields;
    SplitText(&fields, text, "\t");
    // Nine fields are needed; a tenth, when present, fills Item9, which is otherwise 0.
    if (fields.size() < std::size_t(IdentificationMinFields)) {
        info.NoDevice = true;
        return false;
    }
    ParseVersion(TrimBlanks(fields[0]), info);
    info.VersionDate = ParseDayMonthYear(fields[1]);
    info.Item2 = ParseLeadingInt(fields[2]).Value;
    info.Item3 = ParseLeadingInt(fields[3]).Value;
    info.Item4 = ParseLeadingInt(fields[4]).Value != 0;
    info.Item5 = ParseLeadingInt(fields[5]).Value;
    info.Item6 = ParseLeadingInt(fields[6]).Value;
    info.Item7 = static_cast<std::uint16_t>(ParseLeadingInt(fields[7]).Value);
    info.Item8 = ParseLeadingInt(fields[8]).Value;
    info.Item9 = fields.size() > 9 ? ParseLeadingInt(fields[9]).Value : 0;
    info.NoDevice = false;
    return true;
}

std::array<std::uint8_t, 4> QueryTypeCode(TKxComPack& pack) {
    std::array<std::uint8_t, 4> code{};
    TKxComPackData answer;
    // ReadBuf fails on an answer shorter than four bytes, which is reported the same as no answer.
    if (!AskSingleByte(pack, CmdQueryTypeCode, answer) || !answer.ReadBuf(code.data(), 4)) {
        return {};
    }
    return code;
}

bool ReadIdentification(TKxComPack& pack, DevInfo& info) {
    TKxComPackData answer;
    if (!AskSingleByte(pack, CmdReadIdentification, answer)) {
        info.NoDevice = true;
        return false;
    }
    std::string text;
    answer.ReadText(text, answer.Length);
    return ParseIdentification(text, info);
}

std::string VersionText(const DevInfo& info) {
    char version[32];
    std::snprintf(version, sizeof version, "%.3f", info.Version);
    return version + Cp1251ToUtf8(info.VersionSuffix);
}

std::string VersionDateText(double days) {
    if (days <= 0) {
        return "-";
    }
    // Days since 30 Dec 1899 back to a calendar date and time.
    using namespace std::chrono;
    // Reverses ParseDayMonthYear to the minute: 39887.5208 gives whole 39887, and 0.5208 * 1440
    // rounds to 750 minutes, shown as "15/03/2009 12:30"; seconds are dropped.
    const auto whole = static_cast<int>(std::floor(days));
    const year_month_day ymd{sys_days(1899y / December / 30) + std::chrono::days(whole)};
    const int minutes = static_cast<int>(std::lround((days - whole) * 1440));
    std::ostringstream out;
    out << std::setfill('0') << std::setw(2) << unsigned(ymd.day()) << '/' << std::setw(2)
        << unsigned(ymd.month()) << '/' << int(ymd.year()) << ' ' << std::setw(2) << minutes / 60
        << ':' << std::setw(2) << minutes % 60;
    return out.str();
}

} // namespace mdrv
