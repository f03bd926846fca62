#pragma once
// Where two modem drivers and two sets of GPRS texts differ, row by row, for a side-by-side
// view and for a stable text form. The left side is the reference (the file, or what was
// sent), the right side the other (the device, or the second file). Sections are matched by
// kind; their strings are aligned as a text diff aligns lines, so a string put in or taken
// out shows as added or removed rather than as every later string changed, and a string that
// only changed its place shows as moved. The GPRS password is never shown: its row says only
// whether the two agree, and where a write put it into a string the string shows "<pwd>".

#include "model/GprsPrm.h"
#include "model/MdmData.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mdrv {

enum class DiffStatus { Same, Changed, Added, Removed, Moved };

struct DiffRow {
    std::string key; // stable, for the text form: "InitDelay", "Init 3", "GPRS APN"
    std::string caption; // for the window (UTF-8): "Задержка перед инициализацией, с"
    std::string left; // what each side holds, shown as UTF-8; empty where it has nothing
    std::string right;
    DiffStatus status = DiffStatus::Same;
};

struct DriverComparison {
    std::vector<DiffRow> rows; // every row, the equal ones too, in the order of the editor

    int Differences() const;
    bool Same() const { return Differences() == 0; }
};

// Where the password stands in the strings, for showing them without it.
struct SecretPlaces {
    // Where a write filled the password into the left side's strings. The other side's
    // string is masked at the same places where the two agree around them, and wholly where
    // they differ over them: a differing password then shows only as a differing row.
    std::vector<PlaceholderFill> fills;
    // Passwords (Windows-1251) masked wherever they appear in a string without such places.
    std::vector<std::string> passwords;
};

// What stands in for the password where it is shown or written without it: the placeholder
// a write fills the password into, so that a file so written takes it back from the settings.
inline constexpr std::string_view PasswordMask = "<pwd>";

// `text` with each range [first, second), overlapping ones merged, replaced by the mask.
std::string MaskRanges(std::string_view text,
                       std::vector<std::pair<std::size_t, std::size_t>> ranges);
// `text` with every occurrence of `password` (Windows-1251) replaced by the mask; an empty
// password occurs nowhere.
std::string MaskPassword(std::string_view text, const std::string& password);
// Every string of every modem of `list` so masked.
void MaskPasswordInStrings(MDMList& list, const std::string& password);

// The parameters, the name and every section's strings of two modems.
DriverComparison CompareModems(const MDMData& left, const MDMData& right,
                               const SecretPlaces& secrets = {});
// The key of the password's row, which holds no text.
inline constexpr std::string_view GprsPasswordKey = "GPRS Pwd";

// Appends the rows of the five GPRS texts; the password's row holds no text.
void CompareGprsTexts(const Mdm28_GPRSPrm& left, const Mdm28_GPRSPrm& right,
                      DriverComparison& into);

// The parameters as the device keeps them: its parameter block holds 16 bits of each timing.
void CutToDeviceWidths(MDMData& modem);
// The driver a write of `modem` with `gprs` leaves in the device: placeholders filled, the
// record's schedule taken, parameters cut to the device's widths, empty sections left out.
// `fills`, when given, receives where the placeholders were filled in the driver returned.
MDMData AsWritten(const MDMData& modem, const Mdm28_GPRSPrm& gprs,
                  std::vector<PlaceholderFill>* fills = nullptr);

// What a write of `modem` with `settings` would leave in the device against the driver the
// device holds; either side's password is masked in the strings of both.
DriverComparison CompareAsWritten(const MDMData& modem, const Mdm28_GPRSPrm& settings,
                                  const MDMData& device, const Mdm28_GPRSPrm& deviceGprs);

// "совпадает" or "N различий" with the noun agreeing with N (UTF-8).
std::string ComparisonSummary(const DriverComparison& comparison);

// The differing rows, one line each, for review and version control:
//   ~ InitDelay: 10 -> 12
//   + Init 4: "AT&W" 1
//   - Answer 2: "ATA" 3
//   > Init 2 -> 5: "ATE0" 1
//   ~ GPRS Pwd: differs
std::vector<std::string> DifferenceLines(const DriverComparison& comparison);
// The same lines, each started by `indent` and ended by a newline.
std::string FormatDifferences(const DriverComparison& comparison, std::string_view indent = {});

} // namespace mdrv
