/*
 * Runs one job on each of several ports at once and reports how each ended. RunOnPorts starts a
 * QThread per port, and each thread calls RunPortJob, which times the job and turns a thrown
 * std::exception into a failure. Steps and ends reach a shared LiveLines under its one mutex. The
 * calling thread waits on its condition variable in 100 ms slices, redrawing between waits, then
 * joins the threads and prints messages, output and the result table. Widths count UTF-8
 * characters, not bytes, so Cyrillic text pads and cuts evenly.
 */
#include "cli/DeviceBatch.h"

#include "cli/Terminal.h"

#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <sstream>

namespace mdrv::cli {
namespace {

// How often the live lines are redrawn while the ports work.
constexpr std::chrono::milliseconds RedrawInterval{100};

// Whether the byte starts a character of UTF-8 text (rather than continuing one).
bool StartsCharacter(char byte) {
    // A continuation byte has the form 10xxxxxx; any other byte, ASCII or a lead byte, begins a
    // character.
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

// Counts characters, not terminal columns: a wide character still counts as one.
std::size_t Characters(std::string_view text) {
    return std::size_t(std::count_if(text.begin(), text.end(), StartsCharacter));
}

// The text cut to at most `count` characters.
std::string FirstCharacters(const std::string& text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The cut falls just before the first byte of character count+1, so no character is split;
        // for "ab" with count 1, i=0 leaves seen at 1, and i=1 matches and returns "a".
        if (StartsCharacter(text[i]) && seen++ == count) {
            return text.substr(0, i);
        }
    }
    // Text of no more than `count` characters comes back whole.
    return text;
}

std::string PaddedTo(const std::string& text, std::size_t width) {
    const std::size_t shown = Characters(text);
    // Text already as wide or wider is returned as it is, not cut.
    return shown >= width ? text : text + std::string(width - shown, ' ');
}

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// A status of 0 gives "ok" whatever the messages say; otherwise the summary, then the first line
// of the first message, then "failed".
std::string Summary(const PortResult& result) {
    if (result.status == 0) {
        return "ok";
    }
    if (!result.summary.empty()) {
        return result.summary;
    }
    return result.messages.empty() ? "failed" : FirstLine(result.messages.front());
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

} // namespace

std::string ExpandPortPattern(const std::string& pattern, const std::string& port) {
    const std::string name = PortFileName(port);
    std::string expanded;
    std::size_t from = 0;
    // The search goes on from just past the placeholder in the pattern, so a port name holding
    // "%p" is never expanded again; "log-%p-%p.txt" on a port named COM3 gives
    // "log-COM3-COM3.txt".
    for (std::size_t at = pattern.find(PortPlaceholder); at != std::string::npos;
         at = pattern.find(PortPlaceholder, from)) {
        expanded += pattern.substr(from, at - from) + name;
        from = at + PortPlaceholder.size();
    }
    return expanded + pattern.substr(from);
}

std::string StepText(const DeviceStep& step) {
    std::string text(step.text);
    // The counter is shown only when n is positive: k=3, n=12 gives "text: 3 / 12".
    if (step.n > 0) {
        text += ": " + std::to_string(step.k) + " / " + std::to_string(step.n);
    }
    return text;
}

PortResult RunPortJob(const PortJob& job, std::size_t index, const DeviceProgress& shown) {
    const auto start = std::chrono::steady_clock::now();
    PortResult result;
    try {
        result = job(index, shown);
    } catch (const std::exception& error) {
        // The default status of 1 marks a thrown job as failed; an exception not derived from
        // std::exception is not caught here.
        result = PortResult{};
        result.messages = {error.what()};
    }
    // The time covers the thrown path as well.
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

LiveLines::LiveLines(std::vector<std::string> ports)
    : ports_(std::move(ports)), states_(ports_.size(), "…") {}

void LiveLines::Step(std::size_t index, const DeviceStep& step) {
    const std::lock_guard lock(mutex_);
    states_.at(index) = StepText(step);
    changed_ = true;
}

void LiveLines::Finish(std::size_t index, const PortResult& result) {
    // Told under the lock: the waiter may go on and destroy these lines as soon as it sees
    // the last port finished.
    const std::lock_guard lock(mutex_);
    states_.at(index) = (result.status == 0 ? "done, " : "failed, ") + Seconds(result.seconds);
    changed_ = true;
    // The count reaches the number of ports only when each index finishes once; WaitForAll relies
    // on that.
    ++finishedCount_;
    finished_.notify_all();
}

bool LiveLines::WaitForAll(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wakeups and is true at once when all have finished, or when
    // there are no ports.
    return finished_.wait_for(lock, timeout, [this] { return finishedCount_ == ports_.size(); });
}

std::vector<std::string> LiveLines::Lines(std::size_t columns) const {
    const std::lock_guard lock(mutex_);
    std::size_t width = 0;
    for (const std::string& port : ports_) {
        width = std::max(width, Characters(port));
    }
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < ports_.size(); ++i) {
        // A line as wide as the terminal would wrap and throw the redraw off by a line.
        lines.push_back(FirstCharacters(PaddedTo(ports_[i], width) + "  " + states_[i],
                                        columns > 1 ? columns - 1 : columns));
    }
    return lines;
}

void LiveLines::Draw(std::ostream& terminal, std::size_t columns) {
    {
        const std::lock_guard lock(mutex_);
        // The flag is cleared and the lock released before Lines, which takes the same
        // non-recursive mutex itself; a step arriving meanwhile sets the flag again for the next
        // draw.
        if (!changed_) {
            return;
        }
        changed_ = false;
    }
    if (drawn_ > 0) {
        // Moves the cursor up by the lines drawn last time; each new line is cleared with ESC[2K
        // before it is written.
        terminal << "\r\x1b[" << drawn_ << 'A';
    }
    const std::vector<std::string> lines = Lines(columns);
    for (const std::string& line : lines) {
        terminal << "\x1b[2K" << line << '\n';
    }
    terminal << std::flush;
    // drawn_ is used only by the drawing thread, so it stays outside the lock.
    drawn_ = lines.size();
}

std::string ResultTable(const std::vector<std::string>& ports,
                        const std::vector<PortResult>& results) {
    std::vector<std::vector<std::string>> rows{{"port", "time", "firmware", "result"}};
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const PortResult& result = results.at(i);
        rows.push_back({ports[i], Seconds(result.seconds),
                        result.firmware.empty() ? "-" : result.firmware, Summary(result)});
    }
    // Widths come from the header and every row; the last column is left unpadded.
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows) {
        for (std::size_t column = 0; column < row.size(); ++column) {
            widths[column] = std::max(widths[column], Characters(row[column]));
        }
    }
    std::string table;
    for (const auto& row : rows) {
        for (std::size_t column = 0; column + 1 < row.size(); ++column) {
            table += PaddedTo(row[column], widths[column]) + "  ";
        }
        table += row.back() + '\n';
    }
    return table;
}

int RunOnPorts(const std::vector<std::string>& ports, const PortJob& job, bool live,
               std::ostream& out, std::ostream& err) {
    LiveLines lines(ports);
    // Sized before any thread starts: each thread writes only its own element, which is read after
    // WaitForAll.
    std::vector<PortResult> results(ports.size());
    std::vector<std::unique_ptr<QThread>> threads;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        // The port's data module, serial port and log are made, used and freed on its thread.
        threads.emplace_back(QThread::create([&job, &lines, &results, i] {
            results[i] =
                RunPortJob(job, i, [&lines, i](const DeviceStep& step) { lines.Step(i, step); });
            lines.Finish(i, results[i]);
        }));
        threads.back()->start();
    }
    const std::size_t columns = live ? StandardErrorColumns() : 0;
    // The results are read after every port has said it finished, under the lines' lock.
    while (!lines.WaitForAll(RedrawInterval)) {
        if (live) {
            lines.Draw(err, columns);
        }
    }
    // The threads are joined before their QThread objects, and the lines and results they
    // reference, are destroyed.
    for (const auto& thread : threads) {
        thread->wait();
    }
    if (live) {
        // A last draw shows every port's end state.
        lines.Draw(err, columns);
    }
    bool allDone = true;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        for (const std::string& message : results[i].messages) {
            err << ports[i] << ": " << message << '\n';
        }
        if (!results[i].out.empty()) {
            out << "[" << ports[i] << "]\n" << results[i].out;
        }
        allDone = allDone && results[i].status == 0;
    }
    out << ResultTable(ports, results);
    return allDone ? 0 : 1;
}

} // namespace mdrv::cli
