// The pieces of a device command on several ports that need no device: the port's name in
// file names, the live lines and the table of results.
#include "cli/DeviceBatch.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace mdrv;
using namespace mdrv::cli;

// Each case pairs a port name with its file name. "/dev/" is dropped and the remaining slashes and
// colons become underscores, so "/dev/serial/by-id/usb-FTDI:A1" gives "serial_by-id_usb-FTDI_A1".
// Parent steps are dropped, so "../../etc/passwd" gives "etc_passwd". A name with nothing left,
// such as "/", falls back to "port".
TEST(PortFileName, KeepsThePortsNameAndNothingThatLeadsElsewhere) {
    const struct {
        const char* port;
        const char* file;
    } cases[] = {
        {"/dev/ttyUSB0", "ttyUSB0"},
        {"COM3", "COM3"},
        {"\\\\.\\COM10", "COM10"},
        {"/dev/pts/3", "pts_3"},
        {"/dev/serial/by-id/usb-FTDI:A1", "serial_by-id_usb-FTDI_A1"},
        {"../../etc/passwd", "etc_passwd"},
        {"/", "port"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PortFileName(c.port), c.file) << c.port;
    }
    // ExpandPortPattern replaces every "%p" with the port's file name, here twice. A pattern
    // without "%p" comes back unchanged.
    EXPECT_EQ(ExpandPortPattern("logs/%p/write-%p.txt", "/dev/ttyUSB1"),
              "logs/ttyUSB1/write-ttyUSB1.txt");
    EXPECT_EQ(ExpandPortPattern("write.log", "COM3"), "write.log");
}

TEST(LiveLines, ShowEachPortsStepAndEndAndRedrawInPlace) {
    LiveLines lines({"COM3", "/dev/ttyUSB0"});
    lines.Step(0, {DevicePhase::Strings, "запись строк", 3, 12});
    lines.Step(1, {DevicePhase::Identification, "идентификация прибора"});
    // Port names are padded to one column: "/dev/ttyUSB0" is 12 characters plus two blanks, so
    // every name takes 14. A step with counts adds ": done / total"; one without shows only its
    // label.
    EXPECT_EQ(lines.Lines(80), (std::vector<std::string>{"COM3          запись строк: 3 / 12",
                                                         "/dev/ttyUSB0  идентификация прибора"}));
    // A line never reaches the terminal's last column, where it would wrap.
    EXPECT_EQ(lines.Lines(20).at(0), "COM3          запис");

    std::ostringstream terminal;
    lines.Draw(terminal, 80);
    // The first draw starts right at the first line's erase-line escape and moves the cursor up
    // not at all, since nothing was drawn before it.
    EXPECT_EQ(terminal.str().find("\x1b[2KCOM3 "), 0u) << terminal.str();
    EXPECT_EQ(terminal.str().find("\x1b[2A"), std::string::npos);

    terminal.str("");
    lines.Draw(terminal, 80);
    EXPECT_EQ(terminal.str(), "") << "nothing changed";

    // A finished port shows its end and its time with two decimals. After lines have been drawn, a
    // redraw goes back to the column start, moves up two lines, and rewrites both lines, each
    // after an erase.
    PortResult failed;
    failed.seconds = 1.5;
    lines.Finish(1, failed);
    lines.Draw(terminal, 80);
    EXPECT_EQ(terminal.str(), "\r\x1b[2A\x1b[2KCOM3          запись строк: 3 / 12\n"
                              "\x1b[2K/dev/ttyUSB0  failed, 1.50 s\n");
}

// The time is shown with two decimals, so 2.345 s is expected as "2.35 s". An empty firmware shows
// as "-". The result column holds "ok" for status 0, else the summary if there is one, else only
// the first line of the first message.
TEST(ResultTable, GivesEachPortItsResultTimeAndFirmware) {
    PortResult done;
    done.status = 0;
    done.seconds = 2.345;
    done.firmware = "1.028";
    PortResult differs;
    differs.seconds = 2.5;
    differs.firmware = "1.030";
    differs.messages = {"The driver read back differs from the one written:", "name differs"};
    differs.summary = "read back differs: name differs";
    PortResult absent;
    absent.messages = {"Cannot open the port COM9: порт не найден\nsecond line"};
    EXPECT_EQ(ResultTable({"/dev/ttyUSB0", "COM3", "COM9"}, {done, differs, absent}),
              "port          time    firmware  result\n"
              "/dev/ttyUSB0  2.35 s  1.028     ok\n"
              "COM3          2.50 s  1.030     read back differs: name differs\n"
              "COM9          0.00 s  -         Cannot open the port COM9: порт не найден\n");
}
