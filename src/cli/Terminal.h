#pragma once

namespace mdrv::cli {

// Progress lines are for a person watching, not for a log or a pipe.
bool StandardErrorIsTerminal();

} // namespace mdrv::cli
