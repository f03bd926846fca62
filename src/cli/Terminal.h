#pragma once

namespace mdrv::cli {

// Progress lines are for a person watching, not for a log or a pipe.
bool StandardErrorIsTerminal();

// Our output is UTF-8; a Windows console shows it as such only when told so.
void UseUtf8Console();

} // namespace mdrv::cli
