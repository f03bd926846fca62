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

// The adapters' own names by port name: on Windows from the device manager's data ("COM3" ->
// "USB Serial Port (COM3)"), on Linux the USB strings of sysfs ("/dev/ttyUSB0" ->
// "USB-Serial CH340"). Empty elsewhere, and for ports without one (Wine's, a UART's).
std::map<std::string, std::string> SerialPortFriendlyNames();

// The ports under a sysfs tty class folder, as /dev paths, unsorted. A terminal is a port
// when it sits on a device; a UART slot the kernel reserved without finding a chip reports
// type 0 and is left out. Reading names and two small attributes takes well under a
// millisecond, where Qt's udev walk takes some 20 ms, long enough to stall the window that
// polls the list.
std::vector<std::string> PortsInTtyClass(const std::filesystem::path& ttyClass);

// The USB strings of the terminals under a sysfs tty class folder, by /dev path. The nearest
// to the terminal wins: the interface's own string (a CDC ACM function names itself), else
// the USB device's product. A terminal of a USB serial converter sits one folder below its
// interface, an ACM terminal's device is the interface itself; a UART has neither.
std::map<std::string, std::string> DescriptionsInTtyClass(const std::filesystem::path& ttyClass);

} // namespace mdrv
