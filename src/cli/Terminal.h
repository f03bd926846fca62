#pragma once

#include <cstddef>

namespace mdrv::cli {

// Progress lines are for a person watching, not for a log or a pipe.
bool StandardErrorIsTerminal();

// Whether lines on the error stream can be redrawn in place: a terminal that takes the
// cursor-movement sequences (a Windows console is asked to take them).
bool StandardErrorRedraws();
// The width of the error stream's terminal; 80 when it cannot tell.
std::size_t StandardErrorColumns();

// Our output is UTF-8; a Windows console shows it as such only when told so.
void UseUtf8Console();

} // namespace mdrv::cli
