#pragma once
// The `mdrv` commands. Exit status: 0 success, 1 the operation failed (reason on the error
// stream), 2 wrong usage (with a short usage text).

#include "cli/Args.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace mdrv::cli {

enum ExitCode { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

// `args` are the words after the program name: UTF-8 on Windows, the bytes as given elsewhere.
int RunMdrv(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// A command with its options and its part of the usage text, which says what it does and
// what its options mean; `mdrv NAME --help` prints that part alone.
struct Command {
    std::string name;
    std::function<int(const Args&, std::ostream&, std::ostream&)> run;
    OptionSpec options;
    std::string usage;
};

// Every command, in the order the usage text lists them.
const std::vector<Command>& Commands();

// The whole usage: every command's part.
std::string UsageText();

} // namespace mdrv::cli
