#pragma once
// `mdrv device info|read|write|restore|diff`: the device commands of the editor, run without
// a window.

#include "cli/Args.h"

#include <ostream>

namespace mdrv::cli {

extern const OptionSpec DeviceOptions;
int RunDevice(const Args& args, std::ostream& out, std::ostream& err);

} // namespace mdrv::cli
