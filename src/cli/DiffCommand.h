#pragma once
// `mdrv diff A B [--modem N]`: where two driver files of any kind differ, modem by modem and
// in their GPRS texts, in a stable text form for review and version control. Exit status as
// diff's: 0 the same, 1 different, 2 trouble.

#include "cli/Args.h"
#include "model/DriverDiff.h"

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace mdrv::cli {

inline const OptionSpec DiffOptions{{"--modem"}, {}};

int Diff(const Args& args, std::ostream& out, std::ostream& err);

// A heading and the comparison under it, such as "modem 2 \"MC35\"" or "gprs".
using ComparisonParts = std::vector<std::pair<std::string, DriverComparison>>;

// Prints the parts that differ under the two names, nothing when all agree; 0 when they
// agree, 1 when not.
int ReportComparison(const std::string& leftName, const std::string& rightName,
                     const ComparisonParts& parts, std::ostream& out);

// What a write of slot `slot` of a file with `settings` would leave in the device, against
// what the device holds: its driver (slot 1 of `device`) and its GPRS texts.
ComparisonParts CompareWithDevice(const MDMList& file, int slot, const Mdm28_GPRSPrm& settings,
                                  const MDMList& device, const Mdm28_GPRSPrm& deviceGprs);

} // namespace mdrv::cli
