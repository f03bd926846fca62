#pragma once
// Whether the far end has closed a serial line that is still open here. A pseudo-terminal
// whose other side went away only reads as end of file, which the serial port does not
// report as an error; without this check a wait would spin until its deadline.

class QSerialPort;

namespace mdrv {

// False where the system reports a hang-up as an error of its own (Windows) or when the
// line is fine.
bool LineHungUp(QSerialPort& port);

} // namespace mdrv
