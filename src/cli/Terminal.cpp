/*
 * Helpers for the error stream (whether it is a terminal, whether lines can be redrawn, and its
 * width), with Windows and POSIX branches. On Windows, WindowsTextOutput buffers text in a fixed
 * array and writes it out on overflow, sync and destruction. It turns "\n" into "\r\n", and sends
 * UTF-16 through WriteConsoleW to a console or raw bytes to anything else. StandardStreams points
 * std::cout and std::cerr at two such buffers for its lifetime and puts the old buffers and the
 * console code page back afterwards.
 */
#include "cli/Terminal.h"

#ifdef _WIN32
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <iostream>
#include <string_view>
// Older Windows SDK headers do not name the console's mode for control sequences.
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#else
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#endif

namespace mdrv::cli {

bool StandardErrorIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

bool StandardErrorRedraws() {
    if (!StandardErrorIsTerminal()) {
        return false;
    }
#ifdef _WIN32
    const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    // A redirected handle fails GetConsoleMode. A console that refuses the virtual-terminal mode
    // also answers false. Note that a true answer has also switched that mode on.
    return GetConsoleMode(console, &mode) != 0 &&
           SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
    const char* term = std::getenv("TERM");
    // An unset TERM counts as able to redraw; only "dumb" is refused.
    return term == nullptr || std::strcmp(term, "dumb") != 0;
#endif
}

std::size_t StandardErrorColumns() {
    constexpr std::size_t Fallback = 80;
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) == 0) {
        return Fallback;
    }
    // This is the width of the visible window, not of the whole screen buffer.
    return std::size_t(info.srWindow.Right - info.srWindow.Left + 1);
#else
    winsize size{};
    // A column count of 0 is treated like a failed query and gives the fallback.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return Fallback;
    }
    return size.ws_col;
#endif
}

#ifdef _WIN32
namespace {

bool IsConsoleHandle(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

// The length of `bytes` without a UTF-8 sequence cut at its end: the console takes whole
// letters, and a cut one would show as two replacement characters.
std::size_t WholeLettersLength(const std::string& bytes) {
    const std::size_t size = bytes.size();
    // At most three bytes are examined from the end. Traced: a lead byte of a three-byte letter
    // followed by one continuation byte stops at back 2 with length 3, so the last 2 bytes are
    // held back. A complete two-byte letter stops at back 2 with length 2 and keeps everything.
    // Three continuation bytes end the loop, and the full size is returned.
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0U) == 0x80U) {
            continue; // a continuation byte: its lead byte is further back
        }
        const std::size_t length = byte >= 0xF0U ? 4 : byte >= 0xE0U ? 3 : byte >= 0xC0U ? 2 : 1;
        return length > back ? size - back : size;
    }
    return size;
}

bool WriteUtf16(HANDLE console, std::string_view utf8) {
    if (utf8.empty()) {
        return true;
    }
    const int size = static_cast<int>(utf8.size());
    // The first call only measures the UTF-16 length; the second fills the string of that size.
    const int wideSize = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wideSize), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), wideSize);
    for (std::size_t done = 0; done < wide.size();) {
        DWORD written = 0;
        if (WriteConsoleW(console, wide.data() + done, static_cast<DWORD>(wide.size() - done),
                          &written, nullptr) == 0 ||
            written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

bool WriteAll(HANDLE file, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        DWORD written = 0;
        if (WriteFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written,
                      nullptr) == 0 ||
            written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

} // namespace

WindowsTextOutput::WindowsTextOutput(void* handle)
    : handle_(handle), console_(IsConsoleHandle(handle)) {
    // The whole array is the put area; overflow is called only when it is full.
    setp(buffer_, buffer_ + sizeof buffer_);
}

WindowsTextOutput::~WindowsTextOutput() {
    // Flush keeps back any cut sequence, so the destructor writes that remainder itself as a last
    // step.
    Flush();
    // A sequence that never got its end: the console shows a replacement character.
    WriteUtf16(handle_, pending_);
}

WindowsTextOutput::int_type WindowsTextOutput::overflow(int_type ch) {
    if (!Flush()) {
        return traits_type::eof();
    }
    // After Flush the put area is empty, so the overflowing character always fits. An eof argument
    // only flushes.
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(ch);
        pbump(1);
    }
    return traits_type::not_eof(ch);
}

int WindowsTextOutput::sync() {
    return Flush() ? 0 : -1;
}

bool WindowsTextOutput::Flush() {
    // The text begins with the bytes held back last time. lastWasCr_ survives across flushes, so a
    // "\r" ending one flush and a "\n" starting the next gain no extra "\r". For example,
    // "a\nb\r\n" goes out as "a\r\nb\r\n".
    std::string text = pending_;
    for (const char* at = pbase(); at != pptr(); ++at) {
        if (*at == '\n' && !lastWasCr_) {
            text += '\r';
        }
        text += *at;
        lastWasCr_ = *at == '\r';
    }
    // The put area is reset before writing, so the buffer is emptied whether or not the write
    // succeeds.
    setp(buffer_, buffer_ + sizeof buffer_);
    if (!console_) {
        // Files and pipes get the UTF-8 bytes as they are, so pending_ stays empty on this path.
        return WriteAll(handle_, text);
    }
    const std::size_t whole = WholeLettersLength(text);
    // The cut tail is kept for the next flush and not written now.
    pending_.assign(text, whole);
    text.resize(whole);
    return WriteUtf16(handle_, text);
}

// The members are built in declaration order, so both buffers exist before rdbuf swaps them in.
// Each rdbuf call returns the buffer it replaces. GetConsoleOutputCP gives 0 when there is no
// console, and then the code page is left alone.
StandardStreams::StandardStreams()
    : out_(GetStdHandle(STD_OUTPUT_HANDLE)), err_(GetStdHandle(STD_ERROR_HANDLE)),
      oldOut_(std::cout.rdbuf(&out_)), oldErr_(std::cerr.rdbuf(&err_)),
      oldCodePage_(GetConsoleOutputCP()) {
    if (oldCodePage_ != 0) {
        SetConsoleOutputCP(CP_UTF8);
    }
}

StandardStreams::~StandardStreams() {
    // Flushing first pushes the buffered text through this object's buffers. The old buffers must
    // be back in place before the members are destroyed after this body, or the streams would
    // point at dead buffers.
    std::cout.flush();
    std::cerr.flush();
    std::cout.rdbuf(oldOut_);
    std::cerr.rdbuf(oldErr_);
    if (oldCodePage_ != 0) {
        SetConsoleOutputCP(oldCodePage_);
    }
}
#endif

} // namespace mdrv::cli
