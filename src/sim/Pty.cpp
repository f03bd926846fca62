/*
 * On Windows every function is a stub that fails or does nothing, so the simulator needs a real
 * serial port there. Elsewhere OpenPty creates a pseudo-terminal pair, puts both ends in raw mode
 * and makes the master non-blocking, so ReadPty returns 0 instead of waiting and WritePty loops
 * until every byte is out. QuitOnTerminationSignals carries SIGINT and SIGTERM into the Qt event
 * loop through a socket pair: the handler only writes a byte, and a notifier on the other end
 * calls quit from the loop.
 */
#include "sim/Pty.h"

#ifdef _WIN32

namespace mdrv::sim {

bool OpenPty(PtyPair&, std::string& error) {
    error = "pseudo-terminals do not exist here; give --port with one end of a null-modem "
            "pair of serial ports";
    return false;
}
void ClosePty(PtyPair&) {}
long ReadPty(int, char*, std::size_t) {
    return -1;
}
bool WritePty(int, const char*, std::size_t) {
    return false;
}
void QuitOnTerminationSignals() {}

} // namespace mdrv::sim

#else

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace mdrv::sim {
namespace {

// Index 1 is written by the signal handler and index 0 is watched by the notifier; both stay -1
// until QuitOnTerminationSignals creates the pair.
int signalPipe[2] = {-1, -1};

void WriteSignalByte(int) {
    // The byte's value does not matter; only its arrival wakes the notifier.
    const char byte = 1;
    [[maybe_unused]] const auto written = write(signalPipe[1], &byte, 1);
}

bool MakeRaw(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) {
        return false;
    }
    // Raw mode turns off echo, line editing and character translation, so frame bytes pass through
    // unchanged in both directions.
    cfmakeraw(&settings);
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

} // namespace

bool OpenPty(PtyPair& pty, std::string& error) {
    pty.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) {
        error = std::strerror(errno);
        ClosePty(pty);
        return false;
    }
    const char* name = ptsname(pty.master);
    pty.slave = name != nullptr ? open(name, O_RDWR | O_NOCTTY) : -1;
    if (pty.slave < 0 || !MakeRaw(pty.slave) || !MakeRaw(pty.master)) {
        error = std::strerror(errno);
        ClosePty(pty);
        return false;
    }
    pty.slavePath = name;
    // Without O_NONBLOCK a read with nothing waiting would block; with it, ReadPty sees EAGAIN and
    // reports 0.
    fcntl(pty.master, F_SETFL, fcntl(pty.master, F_GETFL) | O_NONBLOCK);
    return true;
}

void ClosePty(PtyPair& pty) {
    for (int* fd : {&pty.slave, &pty.master}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

long ReadPty(int master, char* buffer, std::size_t size) {
    const ssize_t got = read(master, buffer, size);
    if (got < 0) {
        // EAGAIN from the non-blocking master and EINTR both mean nothing was read yet, so both
        // give 0, the same as an empty read.
        return errno == EAGAIN || errno == EINTR ? 0 : -1;
    }
    return got;
}

bool WritePty(int master, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t put = write(master, bytes, size);
        // EAGAIN retries at once, so a full slave buffer makes this loop spin until the other side
        // drains it.
        if (put < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += put;
        // A partial write advances past the bytes taken and writes the rest on the next pass.
        size -= static_cast<unsigned long>(put);
    }
    return true;
}

void QuitOnTerminationSignals() {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        return;
    }
    auto* notifier =
        new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    // quit runs from the event loop once the notifier fires, never inside the signal handler.
    QObject::connect(notifier, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
    struct sigaction action {};
    action.sa_handler = WriteSignalByte;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace mdrv::sim

#endif
