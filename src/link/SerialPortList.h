#pragma once
// The machine's serial port names: on Windows the values of the registry key
// HARDWARE\DEVICEMAP\SERIALCOMM, elsewhere what Qt finds. Sorted as text without regard to
// case, so COM10 comes before COM2.

#include <string>
#include <vector>

namespace mdrv {

std::vector<std::string> ListSerialPorts();

} // namespace mdrv
