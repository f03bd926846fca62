#include "link/SerialPortList.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#elif !defined(__linux__)
#include <QSerialPortInfo>
#endif

namespace mdrv {
namespace {

bool LessNoCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
}

#ifdef _WIN32
std::vector<std::string> PortsOfThisMachine() {
    std::vector<std::string> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return ports;
    }
    for (DWORD index = 0;; ++index) {
        char name[256];
        BYTE data[256];
        DWORD nameSize = sizeof name;
        DWORD dataSize = sizeof data - 1;
        DWORD type = 0;
        const LONG status =
            RegEnumValueA(key, index, name, &nameSize, nullptr, &type, data, &dataSize);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status != ERROR_SUCCESS) {
            ports.clear();
            break;
        }
        data[dataSize] = 0;
        ports.emplace_back(reinterpret_cast<const char*>(data));
    }
    RegCloseKey(key);
    return ports;
}
#elif defined(__linux__)
std::vector<std::string> PortsOfThisMachine() {
    return PortsInTtyClass("/sys/class/tty");
}
#else
std::vector<std::string> PortsOfThisMachine() {
    std::vector<std::string> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        ports.push_back(info.systemLocation().toStdString());
    }
    return ports;
}
#endif

// A UART slot without a chip behind it: the serial core reports its type as 0 (unknown).
bool IsEmptyUartSlot(const std::filesystem::path& terminal) {
    std::ifstream type(terminal / "type");
    int value = -1;
    return type >> value && value == 0;
}

} // namespace

std::vector<std::string> PortsInTtyClass(const std::filesystem::path& ttyClass) {
    std::vector<std::string> ports;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(ttyClass, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::filesystem::path terminal = entry->path();
        std::error_code missing;
        if (std::filesystem::exists(terminal / "device", missing) && !IsEmptyUartSlot(terminal)) {
            ports.push_back("/dev/" + terminal.filename().string());
        }
    }
    return ports;
}

std::vector<std::string> ListSerialPorts() {
    std::vector<std::string> ports = PortsOfThisMachine();
    std::sort(ports.begin(), ports.end(), LessNoCase);
    return ports;
}

} // namespace mdrv
