/*
 * Lists the machine's serial ports and the adapter names shown beside them, with one branch for
 * each system chosen at compile time. On Windows, port names come from a registry key and friendly
 * names from the Ports device class, and registry strings are ended and converted to UTF-8 by
 * shared helpers. On Linux, both come from walking a sysfs tty folder. Ports are listed by asking
 * the system each time, and no state is kept between calls.
 */
#include "link/SerialPortList.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
// The GUIDs of devguid.h are defined here, not only declared.
#include <initguid.h>
// After windows.h and initguid.h, which they rely on.
#include <devguid.h>
#include <setupapi.h>
#elif !defined(__linux__)
#include <QSerialPortInfo>
#endif

namespace mdrv {
namespace {

// Compares byte by byte after lowering case. "COM1" and "com1" compare equal, so std::sort may
// leave such a pair in either order.
bool LessNoCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
}

#ifdef _WIN32
std::string Utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // A size of 0 means the conversion failed, and 1 means only the terminator was there; both
    // give an empty string.
    if (size <= 1) {
        return {};
    }
    std::string converted(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, converted.data(), size, nullptr, nullptr);
    converted.pop_back(); // the terminating zero
    return converted;
}

// A registry text of `bytes` bytes in `text`, whose room is one character larger.
void EndText(wchar_t* text, DWORD bytes) {
    // Closes the text after `bytes` bytes. For example, 10 bytes put the zero at index 5, and a
    // full 256 bytes put it at index 128, the extra slot. A value that already ends in a zero just
    // gets a second one.
    text[bytes / sizeof(wchar_t)] = L'\0';
}

std::vector<std::string> PortsOfThisMachine() {
    std::vector<std::string> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return ports;
    }
    // The sizes are declared inside the loop because RegEnumValueW overwrites them with what it
    // wrote, and each value needs the full room again.
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        wchar_t data[128 + 1]; // 256 bytes and room for the terminating zero
        DWORD nameSize = 256;
        // Only 256 bytes are offered, so the registry can never fill the slot that EndText writes
        // into.
        DWORD dataSize = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LONG status = RegEnumValueW(key, index, name, &nameSize, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data), &dataSize);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status != ERROR_SUCCESS) {
            // Any failure other than the end of the list, such as a value too long for the
            // buffers, drops the whole list rather than returning part of it. The key is still
            // closed after the break.
            ports.clear();
            break;
        }
        // Values that are not text are skipped.
        if (type == REG_SZ) {
            EndText(data, dataSize);
            ports.push_back(Utf8(data));
        }
    }
    RegCloseKey(key);
    return ports;
}

// The "PortName" value of a port device's own registry key, such as COM3.
std::string DevicePortName(HDEVINFO devices, SP_DEVINFO_DATA& device) {
    // Opens the device's hardware key; if it cannot be opened, the device gets no port name and is
    // left out of the friendly names.
    HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) {
        return {};
    }
    wchar_t port[64 + 1];
    // The size is in bytes, one character short of the buffer, which leaves room for EndText's
    // zero.
    DWORD size = sizeof port - sizeof(wchar_t);
    DWORD type = 0;
    const bool read = RegQueryValueExW(key, L"PortName", nullptr, &type,
                                       reinterpret_cast<BYTE*>(port), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (!read || type != REG_SZ) {
        return {};
    }
    EndText(port, size);
    return Utf8(port);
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
    // A missing file or a value that is not a number fails the extraction and keeps the terminal.
    // A type of 4 also keeps it; only 0 drops it.
    return type >> value && value == 0;
}

// The first line of a sysfs attribute; empty when there is none.
std::string Attribute(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    // A missing or unreadable file leaves the line empty, which callers treat as having no
    // attribute.
    std::getline(in, line);
    return line;
}

// The terminal's device, its parent and grandparent: as far as the USB device of a converter.
constexpr int DescriptionLevels = 3;

std::string UsbDescription(const std::filesystem::path& terminal) {
    std::error_code error;
    // Resolving the symlink makes parent_path climb the real device tree. If it fails, the loop
    // never runs and the result is empty.
    std::filesystem::path folder = std::filesystem::canonical(terminal / "device", error);
    for (int level = 0; !error && level < DescriptionLevels; ++level) {
        // At each level, "interface" is tried before "product", and a nearer folder beats a
        // farther one.
        for (const char* name : {"interface", "product"}) {
            std::string text = Attribute(folder / name);
            if (!text.empty()) {
                return text;
            }
        }
        folder = folder.parent_path();
    }
    return {};
}

} // namespace

std::map<std::string, std::string> DescriptionsInTtyClass(const std::filesystem::path& ttyClass) {
    std::map<std::string, std::string> descriptions;
    for (const std::string& port : PortsInTtyClass(ttyClass)) {
        // For example, "/dev/ttyUSB0" becomes "ttyUSB0", the entry's name under the tty class
        // folder.
        const std::string name = port.substr(port.rfind('/') + 1);
        std::string description = UsbDescription(ttyClass / name);
        if (!description.empty()) {
            descriptions[port] = std::move(description);
        }
    }
    return descriptions;
}

std::vector<std::string> PortsInTtyClass(const std::filesystem::path& ttyClass) {
    std::vector<std::string> ports;
    std::error_code error;
    // The error-code overloads turn a missing folder into an empty list. An error while stepping
    // ends the walk but keeps the ports already found.
    for (std::filesystem::directory_iterator entry(ttyClass, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::filesystem::path terminal = entry->path();
        std::error_code missing;
        // An error while checking counts as having no device. Terminals without a device link are
        // never listed.
        if (std::filesystem::exists(terminal / "device", missing) && !IsEmptyUartSlot(terminal)) {
            ports.push_back("/dev/" + terminal.filename().string());
        }
    }
    return ports;
}

std::map<std::string, std::string> SerialPortFriendlyNames() {
    std::map<std::string, std::string> names;
#ifdef _WIN32
    // Only devices of the Ports class that are present now are enumerated.
    HDEVINFO devices = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) {
        return names;
    }
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    // SetupDiEnumDeviceInfo fails past the last device, which ends the loop.
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        const std::string port = DevicePortName(devices, device);
        wchar_t friendly[256 + 1];
        DWORD size = 0;
        // Devices without a port name are skipped before the property is read. Only 256 characters
        // are offered, so EndText's zero always fits; `size` receives the bytes written.
        if (!port.empty() &&
            SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_FRIENDLYNAME, nullptr,
                                              reinterpret_cast<BYTE*>(friendly),
                                              sizeof friendly - sizeof(wchar_t), &size)) {
            EndText(friendly, size);
            names[port] = Utf8(friendly);
        }
    }
    SetupDiDestroyDeviceInfoList(devices);
#elif defined(__linux__)
    // Other systems than Windows and Linux return the empty map.
    names = DescriptionsInTtyClass("/sys/class/tty");
#endif
    return names;
}

std::vector<std::string> ListSerialPorts() {
    std::vector<std::string> ports = PortsOfThisMachine();
    std::sort(ports.begin(), ports.end(), LessNoCase);
    return ports;
}

} // namespace mdrv
