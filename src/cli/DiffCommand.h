#pragma once
// `mdrv diff A B [--modem N]`: where two driver files of any kind differ, modem by modem and
// in their GPRS texts, in a stable text form for review and version control. Exit status as
// diff's: 0 the same, 1 different, 2 trouble.

#include "cli/Args.h"
#include "model/DriverDiff.h"

#include <ostream>
#include <string>

namespace mdrv::cli {

inline const OptionSpec DiffOptions{{"--modem"}, {}};

int Diff(const Args& args, std::ostream& out, std::ostream& err);

// Prints the comparison of `left` and `right` under the two names, nothing when they agree;
// 0 when they agree, 1 when not.
int ReportComparison(const std::string& leftName, const std::string& rightName,
                     const std::vector<std::pair<std::string, DriverComparison>>& parts,
                     std::ostream& out);

} // namespace mdrv::cli
