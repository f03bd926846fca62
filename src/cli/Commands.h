#pragma once
// The `mdrv` commands. Exit status: 0 success, 1 the operation failed (reason on the error
// stream), 2 wrong usage (with a short usage text).

#include <ostream>
#include <string>
#include <vector>

namespace mdrv::cli {

enum ExitCode { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

// `args` are the words after the program name: UTF-8 on Windows, the bytes as given elsewhere.
int RunMdrv(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

std::string UsageText();

} // namespace mdrv::cli
