#pragma once
// A new pseudo-terminal for the simulated device (POSIX only), and ending the simulator
// cleanly on SIGINT and SIGTERM.

#include <cstddef>
#include <string>

namespace mdrv::sim {

struct PtyPair {
    int master = -1;
    int slave = -1; // held open so that the line stays up while the PC side reopens it
    std::string slavePath;
};

// False with the system's reason in `error` where there is no pseudo-terminal (Windows).
bool OpenPty(PtyPair& pty, std::string& error);
void ClosePty(PtyPair& pty);

// Reads what the master has; 0 when nothing, -1 on an error.
long ReadPty(int master, char* buffer, std::size_t size);
bool WritePty(int master, const char* bytes, std::size_t size);

// Makes SIGINT and SIGTERM end the application's event loop.
void QuitOnTerminationSignals();

} // namespace mdrv::sim
