// The machine's port list read from a sysfs tty class folder built for the test.
#include "link/SerialPortList.h"

#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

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

} // namespace
} // namespace mdrv
