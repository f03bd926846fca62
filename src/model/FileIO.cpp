#include "model/FileIO.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace mdrv {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

#ifdef _WIN32
// The C runtime's "x" mode is not in every runtime a Windows build links (the old MSVCRT of
// MinGW lacks it), so a new file is created exclusively by the system call itself. Other
// programs may still read a file while it is open here, as with fopen elsewhere.
FilePtr OpenFile(const std::filesystem::path& path, const char* mode) {
    if (std::strchr(mode, 'x') != nullptr) {
        int handle = -1;
        const errno_t error =
            _wsopen_s(&handle, path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYNO,
                      _S_IREAD | _S_IWRITE);
        if (error != 0) {
            errno = error;
            return nullptr;
        }
        std::FILE* file = _wfdopen(handle, L"wb");
        if (file == nullptr) {
            const int reason = errno;
            _close(handle);
            errno = reason;
        }
        return FilePtr(file);
    }
    const std::wstring wideMode(mode, mode + std::strlen(mode));
    return FilePtr(_wfsopen(path.c_str(), wideMode.c_str(), _SH_DENYNO));
}
#else
FilePtr OpenFile(const std::filesystem::path& path, const char* mode) {
    return FilePtr(std::fopen(path.c_str(), mode));
}
#endif

[[noreturn]] void ThrowErrno(int error) {
    throw FileError(std::generic_category().message(error));
}

bool FlushToDisk(std::FILE* file) {
    if (std::fflush(file) != 0) {
        return false;
    }
#ifdef _WIN32
    return _commit(_fileno(file)) == 0;
#else
    return fsync(fileno(file)) == 0;
#endif
}

std::filesystem::path SiblingTempPath(const std::filesystem::path& path) {
    static std::mt19937_64 random{std::random_device{}()};
    std::filesystem::path temp = path;
    temp += ".tmp" + std::to_string(random() % 1000000000ull);
    return temp;
}

// Creates a new file that did not exist before ("x": never reuses or follows a planted one).
FilePtr CreateSibling(const std::filesystem::path& path, std::filesystem::path& tempPath) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = SiblingTempPath(path);
        errno = 0;
        if (FilePtr file = OpenFile(tempPath, "wbx")) {
            return file;
        }
        if (errno != EEXIST) {
            ThrowErrno(errno);
        }
    }
    ThrowErrno(EEXIST);
}

} // namespace

std::string ReadFileBytes(const std::filesystem::path& path) {
    std::error_code code;
    if (std::filesystem::is_directory(path, code)) {
        ThrowErrno(EISDIR);
    }
    errno = 0;
    FilePtr file = OpenFile(path, "rb");
    if (!file) {
        ThrowErrno(errno);
    }
    std::string bytes;
    char chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        bytes.append(chunk, got);
    }
    if (std::ferror(file.get())) {
        ThrowErrno(errno != 0 ? errno : EIO);
    }
    return bytes;
}

void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path tempPath;
    FilePtr file = CreateSibling(path, tempPath);
    errno = 0;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() &&
                         FlushToDisk(file.get());
    const int error = errno != 0 ? errno : EIO;
    const bool closed = std::fclose(file.release()) == 0;
    std::error_code ignored;
    if (!written || !closed) {
        std::filesystem::remove(tempPath, ignored);
        ThrowErrno(error);
    }
    std::error_code renameError;
    std::filesystem::rename(tempPath, path, renameError);
    if (renameError) {
        std::filesystem::remove(tempPath, ignored);
        throw FileError(renameError.message());
    }
}

void ReplaceFileAtomically(const std::filesystem::path& path,
                           const std::function<void(const std::filesystem::path&)>& write) {
    std::filesystem::path tempPath;
    std::fclose(CreateSibling(path, tempPath).release());
    std::error_code ignored;
    try {
        write(tempPath);
    } catch (...) {
        std::filesystem::remove(tempPath, ignored);
        throw;
    }
    std::error_code renameError;
    std::filesystem::rename(tempPath, path, renameError);
    if (renameError) {
        std::filesystem::remove(tempPath, ignored);
        throw FileError(renameError.message());
    }
}

std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace mdrv
