#pragma once
// `mdrv` run in the test's own process, its two streams and exit status kept.

#include "cli/Commands.h"

#include <sstream>
#include <string>
#include <vector>

namespace mdrv::test {

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

inline RunResult Mdrv(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = cli::RunMdrv(args, out, err);
    return {status, out.str(), err.str()};
}

} // namespace mdrv::test
