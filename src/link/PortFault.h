#pragma once
// What went wrong with a serial port, in the terms the user can act on. Each system's port
// maps its own error codes onto these, so both speak the same Russian words.

namespace mdrv {

enum class PortFault {
    NotFound,
    Busy,
    AlreadyOpen,
    NotOpen,
    WriteFailed,
    ReadFailed,
    Gone,
    Unsupported,
    TimedOut,
};

// The user's words (Russian, UTF-8).
const char* PortFaultText(PortFault fault);

} // namespace mdrv
