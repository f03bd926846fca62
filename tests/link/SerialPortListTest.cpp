// The machine's port list read from a sysfs tty class folder built for the test.
#include "link/SerialPortList.h"

#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

namespace mdrv {
namespace {

struct Terminal {
    const char* name;
    bool onDevice;
    const char* type; // the serial core's type attribute; nullptr when the driver has none
};

TEST(SerialPortList, PortsAreTheTerminalsOnADeviceExceptEmptyUartSlots) {
    const Terminal terminals[] = {
        {"tty0", false, nullptr},     // a virtual console
        {"ptmx", false, nullptr},     // the pseudo-terminal master
        {"ttyS0", true, "4"},         // a 16550A UART
        {"ttyS1", true, "0"},         // a reserved slot with no chip
        {"ttyUSB0", true, nullptr},   // a USB adapter, no type attribute
        {"ttyACM0", true, nullptr},   // a USB modem
        {"ttyS2", true, "garbage\n"}, // an unreadable type is not taken for an empty slot
    };
    test::TempDir root("ttyclass");
    for (const Terminal& terminal : terminals) {
        const std::filesystem::path folder = root.path() / terminal.name;
        std::filesystem::create_directories(terminal.onDevice ? folder / "device" : folder);
        if (terminal.type != nullptr) {
            std::ofstream(folder / "type") << terminal.type;
        }
    }
    std::vector<std::string> ports = PortsInTtyClass(root.path());
    std::sort(ports.begin(), ports.end());
    EXPECT_EQ(ports, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyS2",
                                               "/dev/ttyUSB0"}));
}

TEST(SerialPortList, AMissingClassFolderGivesNoPorts) {
    test::TempDir root("ttyclass");
    EXPECT_TRUE(PortsInTtyClass(root.path() / "absent").empty());
}

#ifndef _WIN32 // sysfs, and the links it is made of, are Linux's
struct Adapter {
    const char* name;
    const char* device;    // the terminal's device folder under devices/, as sysfs links it
    const char* interface; // the interface's string, in the folder `interfaceAt`; or nullptr
    const char* interfaceAt;
    const char* product; // the USB device's product, in the folder `productAt`; or nullptr
    const char* productAt;
    const char* expected; // nullptr: no description
};

TEST(SerialPortList, DescriptionsComeFromTheNearestUsbString) {
    const Adapter adapters[] = {
        // A converter's terminal sits below its interface, which sits below the USB device.
        {"ttyUSB0", "usb1/1-1/1-1:1.0/ttyUSB0", nullptr, nullptr, "USB-Serial CH340", "usb1/1-1",
         "USB-Serial CH340"},
        // An ACM terminal's device is the interface, which names the function itself.
        {"ttyACM0", "usb1/1-2/1-2:1.0", "CDC Abstract Control Model", "usb1/1-2/1-2:1.0",
         "Modem Board", "usb1/1-2", "CDC Abstract Control Model"},
        {"ttyACM1", "usb1/1-3/1-3:1.0", nullptr, nullptr, "Pico", "usb1/1-3", "Pico"},
        // A UART on the board: no USB strings, and a product far above is not its own.
        {"ttyS0", "platform/serial8250/pnp0", nullptr, nullptr, "Not this", "", nullptr},
    };
    test::TempDir root("ttyclass");
    const std::filesystem::path devices = root.path() / "devices";
    const std::filesystem::path ttyClass = root.path() / "class" / "tty";
    const auto write = [&devices](const char* folder, const char* file, const char* text) {
        if (text != nullptr) {
            std::ofstream(devices / folder / file) << text << "\n";
        }
    };
    for (const Adapter& adapter : adapters) {
        std::filesystem::create_directories(devices / adapter.device);
        std::filesystem::create_directories(ttyClass / adapter.name);
        std::filesystem::create_directory_symlink(devices / adapter.device,
                                                  ttyClass / adapter.name / "device");
        write(adapter.interfaceAt, "interface", adapter.interface);
        write(adapter.productAt, "product", adapter.product);
    }
    const std::map<std::string, std::string> found = DescriptionsInTtyClass(ttyClass);
    for (const Adapter& adapter : adapters) {
        const auto description = found.find(std::string("/dev/") + adapter.name);
        if (adapter.expected == nullptr) {
            EXPECT_EQ(description, found.end()) << adapter.name;
        } else {
            ASSERT_NE(description, found.end()) << adapter.name;
            EXPECT_EQ(description->second, adapter.expected) << adapter.name;
        }
    }
}
#endif

} // namespace
} // namespace mdrv
