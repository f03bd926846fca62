/*
 * Compares two driver files, or a file against a device, and prints where they differ. Compare
 * loads both files, rejects a pair that shares neither a driver list nor GPRS settings, and builds
 * one part per compared modem slot plus one for the GPRS texts. ReportComparison prints only the
 * parts that differ, under a single "---"/"+++" header, and its return value is the exit status.
 * CompareWithDevice builds the same kind of parts for a file slot against a device, so both paths
 * end in ReportComparison. Diff wraps Compare so that any failure other than a usage error becomes
 * a message and ExitUsage.
 */
#include "cli/DiffCommand.h"

#include "cli/Commands.h"
#include "cli/DataFiles.h"
#include "model/Cp1251.h"

#include <exception>
#include <initializer_list>

namespace mdrv::cli {
namespace {

// Whether a slot holds no modem.
bool IsFree(const MDMData& modem) {
    // A slot counts as free only when both its name and its sections are empty, so a nameless
    // modem that still has sections is compared.
    return modem.Name.empty() && modem.Sects.empty();
}

std::string ModemHeading(int slot, const MDMData& left, const MDMData& right) {
    // The left name is used, falling back to the right, so a modem on one side only still gets its
    // name. For example, slot 3 empty on the left and holding "MC35" on the right gives "modem 3"
    // followed by the quoted right name.
    const std::string& name = left.Name.empty() ? right.Name : left.Name;
    return "modem " + std::to_string(slot) + (name.empty() ? "" : " " + QuotedForUser(name));
}

// The passwords of the files that hold GPRS settings: a device-data file's strings hold its
// password where a placeholder was filled, and either password may stand in either file.
SecretPlaces FilePasswords(const DataFile& a, const DataFile& b) {
    SecretPlaces secrets;
    // Files are taken left then right, and only those with GPRS settings add a password; with
    // neither, the list stays empty.
    for (const DataFile* file : {&a, &b}) {
        if (file->HasGprs()) {
            secrets.passwords.push_back(file->gprs.Pwd);
        }
    }
    return secrets;
}

// The modems to compare: with a device-data file (one modem) on either side, it meets slot
// `--modem` of the other; two databases meet slot by slot, or in slot `--modem` only.
ComparisonParts CompareLists(const Args& args, const DataFile& a, const DataFile& b) {
    // Zero, the default given here, stands for "no slot chosen", as the test in the loop reads it.
    const int chosen = args.IntValue("--modem", 0, 1, ModemSlotCount);
    const bool single =
        a.type.kind == DataFileKind::DeviceData || b.type.kind == DataFileKind::DeviceData;
    const auto slotOf = [&](const DataFile& file, int slot) -> const MDMData& {
        // A device-data file holds its one modem in slot 1, so every slot of the other file meets
        // that same modem.
        return ModemInSlot(file.list, file.type.kind == DataFileKind::DeviceData ? 1 : slot);
    };
    const SecretPlaces secrets = FilePasswords(a, b);
    ComparisonParts parts;
    for (int slot = 1; slot <= ModemSlotCount; ++slot) {
        // Traced: no --modem and two databases compares every slot; no --modem with a device-data
        // file on either side compares slot 1 only; --modem 4 compares slot 4 only, whatever the
        // kinds.
        const bool wanted = chosen != 0 ? slot == chosen : !single || slot == 1;
        const MDMData& left = slotOf(a, slot);
        const MDMData& right = slotOf(b, slot);
        // Slots free on both sides get no part at all, so they never produce a heading.
        if (wanted && !(IsFree(left) && IsFree(right))) {
            parts.emplace_back(ModemHeading(slot, left, right),
                               CompareModems(left, right, secrets));
        }
    }
    return parts;
}

int Compare(const Args& args, std::ostream& out) {
    args.ExpectPositional(2);
    const std::string& leftName = args.Positional()[0];
    const std::string& rightName = args.Positional()[1];
    const DataFile a = LoadDataFile(PathArg(leftName));
    const DataFile b = LoadDataFile(PathArg(rightName));
    ComparisonParts parts;
    // This throws only when exactly one file holds a list and they do not both hold GPRS settings.
    // A device-data file with GPRS set against a GPRS-only file passes, and only the GPRS texts
    // are compared.
    if (a.HasList() != b.HasList() && !(a.HasGprs() && b.HasGprs())) {
        throw Failure("\"" + leftName + "\" and \"" + rightName + "\" hold nothing alike: " +
                      "a driver database cannot be compared with GPRS settings alone");
    }
    if (a.HasList() && b.HasList()) {
        parts = CompareLists(args, a, b);
    }
    if (a.HasGprs() && b.HasGprs()) {
        DriverComparison gprs;
        CompareGprsTexts(a.gprs, b.gprs, gprs);
        parts.emplace_back("gprs", std::move(gprs));
    }
    return ReportComparison(leftName, rightName, parts, out);
}

} // namespace

int ReportComparison(const std::string& leftName, const std::string& rightName,
                     const ComparisonParts& parts, std::ostream& out) {
    bool headed = false;
    // Parts are printed in the order they were built. The header goes out once, before the first
    // differing part, and when every part is the same nothing is printed and 0 is returned.
    for (const auto& [heading, comparison] : parts) {
        if (comparison.Same()) {
            continue;
        }
        if (!headed) {
            out << "--- " << leftName << "\n+++ " << rightName << '\n';
            headed = true;
        }
        out << heading << '\n' << FormatDifferences(comparison, "  ");
    }
    return headed ? 1 : 0;
}

ComparisonParts CompareWithDevice(const MDMList& file, int slot, const Mdm28_GPRSPrm& settings,
                                  const MDMList& device, const Mdm28_GPRSPrm& deviceGprs) {
    const MDMData& modem = ModemInSlot(file, slot);
    // The device's driver is always read from slot 1 of `device`, whichever slot of the file is
    // written.
    const MDMData& held = ModemInSlot(device, 1);
    ComparisonParts parts;
    parts.emplace_back(ModemHeading(slot, modem, held),
                       CompareAsWritten(modem, settings, held, deviceGprs));
    DriverComparison gprs;
    CompareGprsTexts(settings, deviceGprs, gprs);
    // The GPRS part is always added, even when the texts agree; ReportComparison skips it then.
    parts.emplace_back("gprs", std::move(gprs));
    return parts;
}

int Diff(const Args& args, std::ostream& out, std::ostream& err) {
    // As diff does, trouble is 2, so that 1 always means "they differ".
    try {
        return Compare(args, out);
    } catch (const UsageError&) {
        throw;
    } catch (const std::exception& error) {
        err << error.what() << '\n';
        return ExitUsage;
    }
}

} // namespace mdrv::cli
