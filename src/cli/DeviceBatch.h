#pragma once
// One device command on several ports at once: a thread per port, each with its own data
// module, serial port and exchange log; a live line per port while they run and a table of
// the results at the end.

#include "device/DeviceBackup.h"
#include "device/MdmDevice.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace mdrv::cli {

// How a command ended on one port.
struct PortResult {
    int status = 1;  // 0: done (for a write: written and read back as sent); 1: failed
    std::string out; // what the command prints for the port
    std::vector<std::string> messages; // its failure or warnings, as the one-port command prints
    std::string summary;  // the failure in one line for the table; the first message when empty
    std::string firmware; // the version the device reported; empty when none answered
    double seconds = 0;
};

// The command on the port with this index; `shown` takes its steps for the live line.
using PortJob = std::function<PortResult(std::size_t index, const DeviceProgress& shown)>;

// Stands in for the port's name in a file name given with several ports ("log-%p.txt").
inline constexpr std::string_view PortPlaceholder = "%p";

// `pattern` with every PortPlaceholder replaced by the port's file name.
std::string ExpandPortPattern(const std::string& pattern, const std::string& port);

// A step as a progress line shows it: "запись строк: 3 / 12".
std::string StepText(const DeviceStep& step);

// Runs `job` once, timed; an exception it throws becomes a failure with its message.
PortResult RunPortJob(const PortJob& job, std::size_t index, const DeviceProgress& shown);

// The live line of each port: what it does now, and how it ended. Steps arrive from the
// ports' threads; the lines are drawn from one.
class LiveLines {
public:
    explicit LiveLines(std::vector<std::string> ports);

    void Step(std::size_t index, const DeviceStep& step);
    void Finish(std::size_t index, const PortResult& result);
    // True once every port has finished, false when `timeout` passed first. What a port's
    // thread wrote before it finished is then the waiting thread's to read.
    bool WaitForAll(std::chrono::milliseconds timeout);
    // "PORT  what it does", each line cut to fit `columns`.
    std::vector<std::string> Lines(std::size_t columns) const;
    // Draws the lines on a terminal, over the ones drawn before; nothing when none changed.
    void Draw(std::ostream& terminal, std::size_t columns);

private:
    mutable std::mutex mutex_;
    std::condition_variable finished_;
    std::size_t finishedCount_ = 0;
    std::vector<std::string> ports_;
    std::vector<std::string> states_;
    bool changed_ = true;
    std::size_t drawn_ = 0;
};

// The final table: each port's result, its time and the firmware version.
std::string ResultTable(const std::vector<std::string>& ports,
                        const std::vector<PortResult>& results);

// Runs `job` on every port at once, a thread each; one port's failure stops none of the
// others. With `live`, redraws a line per port on `err` meanwhile. Then prints each port's
// messages (on `err`) and output, and the table (on `out`). 0 when every port is done, else 1.
int RunOnPorts(const std::vector<std::string>& ports, const PortJob& job, bool live,
               std::ostream& out, std::ostream& err);

} // namespace mdrv::cli
