#pragma once
// `mdrv download [--url URL] OUT`: the maker's current driver database, checked by the same
// reader as the editor's download, written to OUT by its extension.

#include "cli/Args.h"

#include <ostream>

namespace mdrv::cli {

inline const OptionSpec DownloadOptions{{"--url"}, {}};

int Download(const Args& args, std::ostream& out, std::ostream& err);

} // namespace mdrv::cli
