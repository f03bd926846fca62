// Reading a document must cost memory in proportion to its text, at most about 4 times it.
// Prints, for texts of several shapes, the peak memory that parsing the text and reading the
// database from it took beyond the text itself, as a ratio to the text's size measured in the
// same run: the median
// and the spread of several runs, each in a process of its own so that no run inherits
// another's heap. The peak is the kernel's high-water mark of resident memory, reset after
// the text is built, so only the parse counts.
#include "model/IniDocument.h"
#include "model/MdmText.h"

#include "Spread.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t TextSize = 50u << 20;
constexpr int Runs = 5;

// Kilobytes of one "VmRSS:"/"VmHWM:" line of /proc/self/status.
long StatusKb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(field.size()));
        }
    }
    return -1;
}

bool ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear);
}

// A text of about TextSize bytes: one line of `line(n)` after another.
std::string MakeText(const std::string& head, const std::function<std::string(int)>& line) {
    std::string text;
    text.reserve(TextSize + 4096);
    text += head;
    for (int n = 1; text.size() < TextSize; ++n) {
        text += line(n);
    }
    return text;
}

struct Shape {
    const char* name;
    std::function<std::string()> make;
};

const Shape Shapes[] = {
    {"one line: a 50 MB modem name",
     [] { return "[ModemList]\r\nItem1=" + std::string(TextSize, 'N') + "\r\n"; }},
    {"one section of short strings",
     [] {
         return MakeText("[ModemList]\r\nItem1=M\r\n[M.Init]\r\n",
                         [](int n) { return "String" + std::to_string(n) + "=\"AT\", 3\r\n"; });
     }},
    {"many sections of one key",
     [] { return MakeText("", [](int n) { return "[S" + std::to_string(n) + "]\r\nk=1\r\n"; }); }},
    {"lines without '='",
     [] { return MakeText("[ModemList]\r\n", [](int) { return std::string("x\r\n"); }); }},
};

// In a child process: the ratio of the parse's peak memory to the text size.
double RatioInChild(const Shape& shape) {
    int channel[2];
    if (::pipe(channel) != 0) {
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string text = shape.make();
        const double size = double(text.size());
        const long before = StatusKb("VmRSS:");
        double ratio = -1;
        if (ResetPeak()) {
            // As a file is read: the document keeps the text it was given.
            mdrv::MDMList list;
            mdrv::ReadModemList(list, mdrv::IniDocument::ParseOwned(std::move(text)));
            const long peak = StatusKb("VmHWM:");
            // The heap may hand a little back meanwhile: no growth is a ratio of 0.
            ratio = double(std::max(peak - before, 0L)) * 1024.0 / size;
        }
        const ssize_t written = ::write(channel[1], &ratio, sizeof ratio);
        ::_exit(written == sizeof ratio ? 0 : 1);
    }
    ::close(channel[1]);
    double ratio = -1;
    if (::read(channel[0], &ratio, sizeof ratio) != sizeof ratio) {
        ratio = -1;
    }
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
    return ratio;
}

} // namespace

int main() {
    std::printf("peak memory of parsing a document and reading the database from it, as a ratio\n"
                "to the text size (%zu MB), median [min, max] of %d runs:\n",
                TextSize >> 20, Runs);
    mdrv::bench::Spread worst;
    const char* worstShape = "";
    for (const Shape& shape : Shapes) {
        std::vector<double> ratios;
        for (int run = 0; run < Runs; ++run) {
            ratios.push_back(RatioInChild(shape));
        }
        const mdrv::bench::Spread spread = mdrv::bench::SpreadOf(ratios);
        if (spread.min < 0) {
            std::printf("  %-36s could not be measured\n", shape.name);
            return 1;
        }
        if (spread.median >= worst.median) {
            worst = spread;
            worstShape = shape.name;
        }
        std::printf("  %-36s %s\n", shape.name, mdrv::bench::SpreadText(spread, 2).c_str());
    }
    std::printf("worst shape: %s (%s)\n", mdrv::bench::SpreadText(worst, 2).c_str(), worstShape);
    return 0;
}
