#pragma once

#include <cstddef>
#include <streambuf>
#include <string>

namespace mdrv::cli {

// Progress lines are for a person watching, not for a log or a pipe.
bool StandardErrorIsTerminal();

// Whether lines on the error stream can be redrawn in place: a terminal that takes the
// cursor-movement sequences (a Windows console is asked to take them).
bool StandardErrorRedraws();
// The width of the error stream's terminal; 80 when it cannot tell.
std::size_t StandardErrorColumns();

#ifdef _WIN32
// Our text is UTF-8 with "\n" line ends. This buffer hands it to a Windows handle as Windows
// programs expect it: each "\n" as "\r\n" ("\r\n" already there stays as it is), and to a
// console as UTF-16 through the console's own call, which shows every letter whatever the
// console's code page; to a file or pipe as UTF-8 bytes.
class WindowsTextOutput final : public std::streambuf {
public:
    // `handle` is a HANDLE; the buffer does not close it.
    explicit WindowsTextOutput(void* handle);
    ~WindowsTextOutput() override;
    WindowsTextOutput(const WindowsTextOutput&) = delete;
    WindowsTextOutput& operator=(const WindowsTextOutput&) = delete;

    bool IsConsole() const { return console_; }

protected:
    int_type overflow(int_type ch) override;
    int sync() override;

private:
    bool Flush();

    void* handle_;
    bool console_;
    bool lastWasCr_ = false;
    // The start of a UTF-8 sequence whose end has not been written yet.
    std::string pending_;
    char buffer_[4096];
};
#endif

// For the life of the object, std::cout and std::cerr write through WindowsTextOutput on
// Windows, and the console shows the bytes other writers (the C streams) send as UTF-8; the
// console's code page is given back at the end, since the console outlives the program.
// Elsewhere the streams stay as they are.
class StandardStreams {
public:
#ifdef _WIN32
    StandardStreams();
    ~StandardStreams();
#else
    StandardStreams() = default;
    ~StandardStreams() = default;
#endif
    StandardStreams(const StandardStreams&) = delete;
    StandardStreams& operator=(const StandardStreams&) = delete;

#ifdef _WIN32
private:
    WindowsTextOutput out_;
    WindowsTextOutput err_;
    std::streambuf* oldOut_;
    std::streambuf* oldErr_;
    unsigned oldCodePage_;
#endif
};

} // namespace mdrv::cli
