#pragma once
// Where two modem drivers and two sets of GPRS texts differ, row by row, for a side-by-side
// view and for a stable text form. The left side is the reference (the file, or what was
// sent), the right side the other (the device, or the second file). Sections are matched by
// kind; their strings are aligned as a text diff aligns lines, so a string put in or taken
// out shows as added or removed rather than as every later string changed, and a string that
// only changed its place shows as moved. The GPRS password is never shown: its row says only
// whether the two agree, and the password's text in any string is replaced by "<pwd>".

#include "model/GprsPrm.h"
#include "model/MdmData.h"

#include <string>
#include <string_view>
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

// The parameters, the name and every section's strings of two modems. `secret` (the GPRS
// password, Windows-1251) is masked wherever it appears in a string.
DriverComparison CompareModems(const MDMData& left, const MDMData& right,
                               std::string_view secret = {});
// The same with each side's own password, masked on both sides: the device may keep another
// password than the one the editor would send.
DriverComparison CompareModems(const MDMData& left, const MDMData& right,
                               std::string_view leftSecret, std::string_view rightSecret);
// The key of the GPRS password's row, which holds no text on either side.
inline constexpr std::string_view GprsPasswordKey = "GPRS Pwd";
// Appends the rows of the five GPRS texts; the password's row holds no text.
void CompareGprsTexts(const Mdm28_GPRSPrm& left, const Mdm28_GPRSPrm& right,
                      DriverComparison& into);

// The parameters as the device keeps them: its parameter block holds 16 bits of each timing.
void CutToDeviceWidths(MDMData& modem);
// The driver a write of `modem` with `gprs` leaves in the device: placeholders filled, the
// record's schedule taken, parameters cut to the device's widths, empty sections left out.
MDMData AsWritten(const MDMData& modem, const Mdm28_GPRSPrm& gprs);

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
