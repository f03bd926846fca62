/*
 * Checks a modem driver and the GPRS texts against the device limits and reports every breach, not
 * just the first. FindImageProblems looks at the name first, then at each section's strings, and
 * adds the whole-image totals last, so problems come out in that order. FindGprsProblems measures
 * each GPRS field the way it would be sent.
 */
#include "model/ImageLimits.h"

#include "model/Cp1251.h"

#include <optional>
#include <string_view>

namespace mdrv {
namespace {

// Where the first control character other than TAB stands (HasUnwritableControlChar).
std::optional<std::size_t> UnwritableControlCharAt(std::string_view text) {
    // Returns only the first offending position, so a text with several control characters gives
    // one problem, at the first of them.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\t' && IsControlChar(text[i])) {
            return i;
        }
    }
    return std::nullopt;
}

} // namespace

std::vector<ImageProblem> FindImageProblems(const MDMData& modem, int payloadCapacity) {
    std::vector<ImageProblem> problems;
    // With the default capacity of 245, a string's text may hold 235 bytes: 245 less the 3 request
    // head bytes and the 7 record bytes.
    const std::size_t maxText = static_cast<std::size_t>(MaxDeviceTextLength(payloadCapacity));
    std::size_t strings = 0;
    std::size_t textBytes = 0;
    if (modem.Name.size() > static_cast<std::size_t>(MaxDeviceNameLength(payloadCapacity))) {
        problems.push_back({ImageProblemKind::NameTooLong, -1, -1, modem.Name.size()});
    }
    if (const auto at = UnwritableControlCharAt(modem.Name)) {
        problems.push_back({ImageProblemKind::ControlCharInName, -1, -1, *at});
    }
    for (std::size_t s = 0; s < modem.Sects.size(); ++s) {
        const auto& sectStrings = modem.Sects[s].Strings;
        if (sectStrings.size() > MaxDeviceStrings) {
            problems.push_back(
                {ImageProblemKind::TooManyStringsInSection, int(s), -1, sectStrings.size()});
        }
        for (std::size_t i = 0; i < sectStrings.size(); ++i) {
            const std::size_t length = sectStrings[i].Text.size();
            if (length > maxText) {
                problems.push_back({ImageProblemKind::TextTooLong, int(s), int(i), length});
            }
            // One string can give two problems, one for its length and one for a control
            // character.
            if (const auto at = UnwritableControlCharAt(sectStrings[i].Text)) {
                problems.push_back({ImageProblemKind::ControlCharInText, int(s), int(i), *at});
            }
            // Each string costs its length plus its zero byte, so "AT" and "OK" together count 6
            // bytes.
            textBytes += length + 1;
        }
        strings += sectStrings.size();
    }
    if (strings > MaxDeviceStrings) {
        problems.push_back({ImageProblemKind::TooManyStrings, -1, -1, strings});
    }
    if (textBytes > MaxDeviceTextBytes) {
        problems.push_back({ImageProblemKind::TooManyTextBytes, -1, -1, textBytes});
    }
    return problems;
}

std::vector<GprsProblem> FindGprsProblems(const Mdm28_GPRSPrm& prm) {
    std::vector<GprsProblem> problems;
    for (int field = 0; field < image::GprsFieldCount; ++field) {
        // The text is trimmed with TrimBlanks because the field is sent trimmed, so blanks at its
        // edges never count against the limit.
        const std::size_t length = TrimBlanks(*image::GprsField(prm, field)).size();
        if (length > static_cast<std::size_t>(GprsTextLimits[field])) {
            problems.push_back({field, length});
        }
    }
    return problems;
}

} // namespace mdrv
