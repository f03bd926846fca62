#pragma once
// Whole-file reading and writing. Writing never leaves a truncated file behind: the bytes
// go to a new file in the target's folder, which then replaces the target.

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mdrv {

// A file that could not be read or written; what() is the system's reason.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);
// The same for a writer that produces the file itself: `write` fills a new file beside the
// target, which replaces the target only when `write` returns; on an exception it is removed.
void ReplaceFileAtomically(const std::filesystem::path& path,
                           const std::function<void(const std::filesystem::path&)>& write);

// The path as UTF-8 text, for messages.
std::string PathText(const std::filesystem::path& path);

} // namespace mdrv
