#pragma once
// The machine's serial port names: on Windows the values of the registry key
// HARDWARE\DEVICEMAP\SERIALCOMM, on Linux the terminals of /sys/class/tty that sit on a
// device, elsewhere what Qt finds. Sorted as text without regard to case, so COM10 comes
// before COM2.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace mdrv {

std::vector<std::string> ListSerialPorts();

// The adapters' own names by port name ("COM3" -> "USB Serial Port (COM3)"), from the
// Windows device manager's data. Empty elsewhere, and for ports without one (Wine's).
std::map<std::string, std::string> SerialPortFriendlyNames();

// The ports under a sysfs tty class folder, as /dev paths, unsorted. A terminal is a port
// when it sits on a device; a UART slot the kernel reserved without finding a chip reports
// type 0 and is left out. Reading names and two small attributes takes well under a
// millisecond, where Qt's udev walk takes some 20 ms, long enough to stall the window that
// polls the list.
std::vector<std::string> PortsInTtyClass(const std::filesystem::path& ttyClass);

} // namespace mdrv
