#pragma once
// Whole-file reading and writing.
//
// Reading takes regular files only: a FIFO, a device, a socket or a folder is refused at
// once (a FIFO is opened without waiting for a writer), and so is a file beyond the caller's
// size limit.
//
// Writing never leaves a truncated file behind and keeps what is at the target path: the
// bytes go to a new file beside the real target (symbolic links are followed to it, so a
// link stays a link), which gets the old file's mode, owner and group, is synced, and then
// replaces the target, after which the folder is synced. A target with other hard links is
// overwritten in place from the finished new file instead, so every name still shows it.
// Targets that are not regular files, and read-only ones (no write bit, also for root), are
// refused before anything is written.
//
// On Windows the new file is flushed and then replaces the target through ReplaceFileW, so the
// target keeps its security descriptor, owner and attributes (hidden, system); a read-only
// file is refused, and so is any name of a device (NUL, CON, COM1, "nul.txt", \\.\ paths),
// for reading as well as for writing.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mdrv {

// A file that could not be read or written; what() is the reason in the user's words (Russian,
// UTF-8), without the file's name, which callers put in their own message line.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr std::uint64_t NoSizeLimit = std::numeric_limits<std::uint64_t>::max();

std::string ReadFileBytes(const std::filesystem::path& path, std::uint64_t sizeLimit = NoSizeLimit);

// What a file that does not exist yet is created with.
enum class NewFileAccess {
    Default,   // as the umask allows
    OwnerOnly, // read and write for the owner only (on Windows a protected DACL of the
               // current user alone): the file holds a secret
};

void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         NewFileAccess access = NewFileAccess::Default);
// The same for a writer that produces the file itself: `write` fills a new file beside the
// target, which replaces the target only when `write` returns; on an exception it is removed.
void ReplaceFileAtomically(const std::filesystem::path& path,
                           const std::function<void(const std::filesystem::path&)>& write,
                           NewFileAccess access = NewFileAccess::Default);

// A file written piece by piece as things happen, such as a log: emptied (or, for a log that
// runs on across sessions, continued) or created when opened, and every piece handed to the
// system at once, so that a process that is killed still leaves what it wrote. Like reading,
// it takes regular files only and refuses anything else at once (a FIFO does not wait for a
// reader).
enum class StreamStart { Empty, Continue };

class StreamedFile {
public:
    // FileError when the file cannot be opened.
    explicit StreamedFile(const std::filesystem::path& path,
                          StreamStart start = StreamStart::Empty);
    ~StreamedFile();
    StreamedFile(const StreamedFile&) = delete;
    StreamedFile& operator=(const StreamedFile&) = delete;

    // After the first failure nothing more is written: the file would have a hole.
    void Write(std::string_view bytes);
    // Why a write failed, in the user's words; empty while every write succeeded.
    const std::string& Failure() const { return failure_; }

private:
    std::FILE* file_;
    std::string failure_;
};

// For command-line tools: SIGINT and SIGTERM remove the new file of a save in progress, then
// end the process by the same signal.
void RemoveNewFileOnTerminationSignals();

// The path as UTF-8 text, for messages.
std::string PathText(const std::filesystem::path& path);

} // namespace mdrv
