// The device's answers to the two identification queries. The first byte picks the mode:
//  - even: the rest is an identification text for the parser and for the date and number
//    helpers on each of its fields;
//  - odd: the rest holds the answer payloads to the type query and to the identification
//    query, each a length byte and that many bytes (a missing one: the device stays silent).
//    A device on an in-memory line gives them, framed as the simulator frames its answers,
//    and the data module identifies it, in a job of its own (bit 1 clear) or inside one that
//    is already running (bit 1 set).
// What the module concludes must follow from the answers, and the port must be released.
#include "FuzzLine.h"
#include "device/Common.h"
#include "device/DevCommand.h"
#include "device/DmMain.h"
#include "device/MainFmFunctions.h"
#include "link/KxUtils.h"
#include "link/MemoryPort.h"
#include "model/Cp1251.h"
#include "sim/SimDevice.h"
#include "sim/SimLink.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using mdrv::fuzz::Line;
using mdrv::fuzz::Require;
using mdrv::fuzz::TakeChunk;
using TypeCode = std::array<std::uint8_t, 4>;

// The runs of characters between tabs, as the device separates its fields.
std::vector<std::string_view> TabFields(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= text.size(); ++at) {
        if (at == text.size() || text[at] == '\t') {
            if (at > start) {
                fields.push_back(text.substr(start, at - start));
            }
            start = at + 1;
        }
    }
    return fields;
}

// The whole piece as a decimal number, sign allowed; nullopt for anything else.
std::optional<long long> WholeNumber(std::string_view piece) {
    long long value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (piece.empty() || error != std::errc() || end != piece.data() + piece.size()) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const std::size_t at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return pieces;
        }
        text.remove_prefix(at + 1);
    }
}

// A date value that is not 0 must be the date and time the text spells out, number for number.
void CheckDate(std::string_view text, double value) {
    using namespace std::chrono;
    if (value == 0) {
        return;
    }
    Require(std::isfinite(value));
    const double whole = std::floor(value);
    const long long secondOfDay = std::llround((value - whole) * 86400);
    Require(secondOfDay >= 0 && secondOfDay < 86400);
    const year_month_day ymd(sys_days(1899y / December / 30) + days(static_cast<long long>(whole)));

    text = mdrv::TrimBlanks(text);
    const std::size_t space = text.find(' ');
    const std::vector<std::string_view> date = SplitAt(text.substr(0, space), '/');
    Require(date.size() == 3);
    Require(WholeNumber(date[0]) == static_cast<long long>(unsigned(ymd.day())));
    Require(WholeNumber(date[1]) == static_cast<long long>(unsigned(ymd.month())));
    Require(WholeNumber(date[2]) == static_cast<long long>(int(ymd.year())));

    const std::string_view time =
        space == std::string_view::npos ? std::string_view() : mdrv::TrimBlanks(text.substr(space));
    std::vector<std::string_view> parts;
    if (!time.empty()) {
        parts = SplitAt(time, ':');
        // A time may end with its separator: "12:" is noon.
        if (parts.size() > 1 && parts.back().empty()) {
            parts.pop_back();
        }
    }
    Require(parts.size() <= 3);
    const long long expected[3] = {secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60};
    for (std::size_t i = 0; i < 3; ++i) {
        Require((i < parts.size() ? WholeNumber(parts[i]) : 0) == expected[i]);
    }
}

void CheckLeadingInteger(std::string_view text) {
    const std::int32_t value = mdrv::ParseLeadingInt(text).Value;
    if (std::none_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        Require(value == 0);
    }
    Require(mdrv::ParseLeadingInt(" " + std::to_string(value)).Value == value);
}

void ParseText(std::string_view text) {
    mdrv::DevInfo info;
    const bool parsed = mdrv::ParseIdentification(text, info);
    const std::vector<std::string_view> fields = TabFields(text);
    Require(parsed == (fields.size() >= std::size_t(mdrv::IdentificationMinFields)));
    Require(info.NoDevice == !parsed);
    if (parsed) {
        Require(std::isfinite(info.Version) && info.Version >= 0);
        // The suffix is what follows the number: the field's tail, starting with no digit.
        const std::string_view version = mdrv::TrimBlanks(fields[0]);
        Require(version.ends_with(info.VersionSuffix));
        Require(info.VersionSuffix.empty() ||
                std::string_view("0123456789.").find(info.VersionSuffix[0]) ==
                    std::string_view::npos);
        CheckDate(fields[1], info.VersionDate);
    }
    CheckDate(text, mdrv::ParseDayMonthYear(text));
    for (const std::string_view field : fields) {
        CheckDate(field, mdrv::ParseDayMonthYear(field));
        CheckLeadingInteger(field);
    }
}

void IdentifyOnLine(std::string_view bytes, bool insideJob) {
    const std::optional<std::string> typeAnswer = TakeChunk(bytes);
    const std::optional<std::string> identAnswer = TakeChunk(bytes);
    Line line([&](std::string_view request) -> std::optional<std::string> {
        if (request == std::string_view("\x02", 1)) {
            return typeAnswer;
        }
        if (request == std::string_view("\x11", 1)) {
            return identAnswer;
        }
        return std::nullopt;
    });

    mdrv::DevInfo info;
    if (insideJob) {
        Require(mdrv::BeginJob());
        mdrv::IdentifyDevice(info);
        Require(line.module.FOpenCount == 1 && line.module.JobActive());
        mdrv::EndJob();
    } else {
        mdrv::RefreshDevInfo();
        info = mdrv::CurrentDevInfo();
    }

    TypeCode code{};
    if (typeAnswer && typeAnswer->size() >= code.size()) {
        std::copy_n(typeAnswer->begin(), code.size(), code.begin());
    }
    const bool asksIdentification = code == TypeCode{0, 3, 1, 0};
    mdrv::DevInfo parsed;
    const bool identified =
        asksIdentification && identAnswer && mdrv::ParseIdentification(*identAnswer, parsed);
    const char* failure = nullptr;
    if (code == TypeCode{}) {
        failure = mdrv::NoMeterMessage;
    } else if (asksIdentification) {
        failure = identified ? nullptr : mdrv::NoMeterMessage;
    } else if (code != TypeCode{0, 3, 1, 1}) {
        failure = mdrv::WrongDeviceMessage;
    }

    Require(info.NoDevice == (failure != nullptr));
    Require(info.Variant1 == (code == TypeCode{0, 3, 1, 1}));
    Require(code == TypeCode{} || info.TypeCode == code);
    if (identified) {
        Require(info.Version == parsed.Version && info.VersionSuffix == parsed.VersionSuffix &&
                info.VersionDate == parsed.VersionDate && info.Item2 == parsed.Item2 &&
                info.Item3 == parsed.Item3 && info.Item4 == parsed.Item4 &&
                info.Item5 == parsed.Item5 && info.Item6 == parsed.Item6 &&
                info.Item7 == parsed.Item7 && info.Item8 == parsed.Item8 &&
                info.Item9 == parsed.Item9);
    }
    const std::vector<std::string> expectedMessages =
        failure != nullptr ? std::vector<std::string>{failure} : std::vector<std::string>{};
    Require(mdrv::JobMessages() == expectedMessages);
    std::vector<std::string> expectedRequests{std::string("\x02", 1)};
    if (asksIdentification) {
        expectedRequests.emplace_back("\x11", 1);
    }
    Require(line.Requests == expectedRequests);
    Require(line.module.FOpenCount == 0 && !line.module.JobActive());
    Require(mdrv::CurrentCursor() == mdrv::crDefault);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((data[0] & 1) == 0) {
        ParseText(bytes);
    } else {
        IdentifyOnLine(bytes, (data[0] & 2) != 0);
    }
    return 0;
}
