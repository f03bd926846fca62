/*
 * Polls the open port's descriptor without blocking and reports POLLHUP as a hang-up; on Windows
 * always false.
 */
#include "link/LineHangup.h"

#include <QSerialPort>

#ifndef _WIN32
#include <poll.h>
#endif

namespace mdrv {

bool LineHungUp(QSerialPort& port) {
#ifdef _WIN32
    (void)port;
    return false;
#else
    pollfd watched{port.handle(), POLLIN, 0};
    return port.isOpen() && ::poll(&watched, 1, 0) == 1 && (watched.revents & POLLHUP) != 0;
#endif
}

} // namespace mdrv
