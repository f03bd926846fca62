#include "model/FileIO.h"

#include "model/SystemErrorText.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <unistd.h>
#endif

namespace mdrv {
namespace {

namespace fs = std::filesystem;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

constexpr const char* ReadOnlyFileText =
    "файл только для чтения: разрешите запись в него или сохраните под другим именем";

[[noreturn]] void ThrowErrno(int error) {
    throw FileError(SystemErrorText(error));
}

std::string SizeText(std::uint64_t bytes) {
    constexpr std::uint64_t MiB = 1u << 20;
    return bytes % MiB == 0 ? std::to_string(bytes / MiB) + " МБ" : std::to_string(bytes) + " байт";
}

[[noreturn]] void ThrowTooLarge(std::uint64_t size, std::uint64_t limit) {
    throw FileError("файл слишком велик: " + std::to_string(size) +
                    " байт, а файл этого вида занимает не больше " + SizeText(limit));
}

// The reason a file that is not a regular file is refused, naming what it is.
[[noreturn]] void ThrowNotRegular(fs::file_type type) {
    const char* what = "особый файл";
    switch (type) {
    case fs::file_type::directory:
        what = "папка";
        break;
    case fs::file_type::fifo:
        what = "канал FIFO";
        break;
    case fs::file_type::character:
        what = "символьное устройство";
        break;
    case fs::file_type::block:
        what = "блочное устройство";
        break;
    case fs::file_type::socket:
        what = "сокет";
        break;
    default:
        break;
    }
    throw FileError(std::string("это не обычный файл (") + what + ")");
}

// The file a save replaces: the end of the chain of symbolic links, so the links stay links.
fs::path ResolveLinks(const fs::path& path) {
    constexpr int MaxLinks = 40; // as the system's own limit on links in a path
    fs::path current = path;
    for (int link = 0; link < MaxLinks; ++link) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(current, error))) {
            return current;
        }
        const fs::path target = fs::read_symlink(current, error);
        if (error) {
            throw FileError(SystemErrorText(error));
        }
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    ThrowErrno(ELOOP);
}

#ifdef _WIN32
struct ExistingFile {
    bool exists = false;
};

// A save replaces regular files only; a read-only file stays as it is.
ExistingFile InspectTarget(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) {
        return {};
    }
    if (!fs::is_regular_file(status)) {
        ThrowNotRegular(status.type());
    }
    if ((status.permissions() & fs::perms::owner_write) == fs::perms::none) {
        throw FileError(ReadOnlyFileText);
    }
    return {true};
}

FilePtr CreateExclusively(const fs::path& path, const ExistingFile&, NewFileAccess) {
    // The C runtime's "x" mode is not in every runtime a Windows build links (the old MSVCRT
    // of MinGW lacks it), so the new file is created exclusively by the system call itself.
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

bool SyncFile(std::FILE* file) {
    return _commit(_fileno(file)) == 0;
}

// Windows keeps no mode or owner to carry over; the rename replaces the file.
void CommitNewFile(const fs::path& newFile, const fs::path& target, const ExistingFile&) {
    std::error_code error;
    fs::rename(newFile, target, error);
    if (error) {
        fs::remove(newFile, error);
        throw FileError(SystemErrorText(error));
    }
}

void RegisterNewFile(const fs::path&) {}
void UnregisterNewFile() {}
#else
fs::file_type TypeOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return fs::file_type::directory;
    }
    if (S_ISFIFO(mode)) {
        return fs::file_type::fifo;
    }
    if (S_ISCHR(mode)) {
        return fs::file_type::character;
    }
    if (S_ISBLK(mode)) {
        return fs::file_type::block;
    }
    if (S_ISSOCK(mode)) {
        return fs::file_type::socket;
    }
    return S_ISREG(mode) ? fs::file_type::regular : fs::file_type::unknown;
}

struct ExistingFile {
    bool exists = false;
    struct stat info {};
};

// A save replaces regular files only. A file without any write bit is read-only for
// everyone: root's access check would allow it, the file's owner did not mean it.
ExistingFile InspectTarget(const fs::path& path) {
    ExistingFile file;
    if (::lstat(path.c_str(), &file.info) != 0) {
        if (errno == ENOENT) {
            return {};
        }
        ThrowErrno(errno);
    }
    file.exists = true;
    if (!S_ISREG(file.info.st_mode)) {
        ThrowNotRegular(TypeOf(file.info.st_mode));
    }
    if ((file.info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        throw FileError(ReadOnlyFileText);
    }
    if (::access(path.c_str(), W_OK) != 0) {
        ThrowErrno(errno);
    }
    return file;
}

// A new file for an existing target starts private and takes the target's mode when it is
// complete; a file that holds a secret stays private.
FilePtr CreateExclusively(const fs::path& path, const ExistingFile& target, NewFileAccess access) {
    const mode_t mode = target.exists || access == NewFileAccess::OwnerOnly ? 0600 : 0666;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        const int reason = errno;
        ::close(fd);
        errno = reason;
    }
    return FilePtr(file);
}

bool SyncFile(std::FILE* file) {
    return ::fsync(::fileno(file)) == 0;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

int OpenOrThrow(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        ThrowErrno(errno);
    }
    return fd;
}

// The new file takes the old file's owner and group where the system lets us (a user may
// not give a file away) and then its mode, which a change of owner may have cut; then it is
// made durable. The writer may have closed it without syncing.
void SettleNewFile(const fs::path& newFile, const ExistingFile& target) {
    const Descriptor fd(OpenOrThrow(newFile, O_RDONLY));
    if (target.exists) {
        if (::fchown(fd.Get(), target.info.st_uid, target.info.st_gid) != 0 && errno != EPERM) {
            ThrowErrno(errno);
        }
        if (::fchmod(fd.Get(), target.info.st_mode & 07777) != 0) {
            ThrowErrno(errno);
        }
    }
    if (::fsync(fd.Get()) != 0) {
        ThrowErrno(errno);
    }
}

void WriteAll(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowErrno(errno);
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

// A file with other hard links is one file under several names: renaming would split it.
// Its bytes are overwritten from the complete new file; should that fail midway, the new
// file stays beside it and the message says where.
void OverwriteInPlace(const fs::path& newFile, const fs::path& target) {
    try {
        const Descriptor from(OpenOrThrow(newFile, O_RDONLY));
        const Descriptor to(OpenOrThrow(target, O_WRONLY));
        char chunk[65536];
        off_t size = 0;
        for (;;) {
            const ssize_t got = ::read(from.Get(), chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                ThrowErrno(errno);
            }
            if (got == 0) {
                break;
            }
            WriteAll(to.Get(), chunk, static_cast<std::size_t>(got));
            size += got;
        }
        if (::ftruncate(to.Get(), size) != 0 || ::fsync(to.Get()) != 0) {
            ThrowErrno(errno);
        }
    } catch (const FileError& error) {
        throw FileError(std::string(error.what()) +
                        "; файл мог быть повреждён, его новое содержимое сохранено в \"" +
                        PathText(newFile) + "\"");
    }
    std::error_code ignored;
    fs::remove(newFile, ignored);
}

void SyncFolder(const fs::path& folder) {
    const Descriptor fd(OpenOrThrow(folder.empty() ? fs::path(".") : folder, O_RDONLY));
    // Some file systems cannot sync a folder; their renames are then as durable as they get.
    if (::fsync(fd.Get()) != 0 && errno != EINVAL) {
        ThrowErrno(errno);
    }
}

// Puts the complete new file in the target's place. Up to the rename a failure removes the
// new file and leaves the target as it was.
void CommitNewFile(const fs::path& newFile, const fs::path& target, const ExistingFile& old) {
    try {
        SettleNewFile(newFile, old);
        if (!(old.exists && old.info.st_nlink > 1) &&
            ::rename(newFile.c_str(), target.c_str()) != 0) {
            ThrowErrno(errno);
        }
    } catch (...) {
        std::error_code ignored;
        fs::remove(newFile, ignored);
        throw;
    }
    if (old.exists && old.info.st_nlink > 1) {
        OverwriteInPlace(newFile, target);
    }
    SyncFolder(target.parent_path());
}

// The new file of the save in progress, for the signal handler: a fixed buffer, since the
// handler may only read memory and call async-signal-safe functions.
char gNewFile[4096];
std::atomic<bool> gNewFileSet{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void RegisterNewFile(const fs::path& path) {
    if (path.native().size() < sizeof gNewFile) {
        std::memcpy(gNewFile, path.c_str(), path.native().size() + 1);
        gNewFileSet = true;
    }
}

void UnregisterNewFile() {
    gNewFileSet = false;
}

extern "C" void RemoveNewFileAndStop(int signal) {
    if (gNewFileSet) {
        ::unlink(gNewFile);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
#endif

fs::path SiblingTempPath(const fs::path& path) {
    static std::mt19937_64 random{std::random_device{}()};
    fs::path temp = path;
    temp += ".tmp" + std::to_string(random() % 1000000000ull);
    return temp;
}

// Creates a new file beside the target that did not exist before (never reuses or follows
// a planted one) and registers it for removal on a termination signal.
FilePtr CreateSibling(const fs::path& target, const ExistingFile& old, NewFileAccess access,
                      fs::path& tempPath) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = SiblingTempPath(target);
        errno = 0;
        if (FilePtr file = CreateExclusively(tempPath, old, access)) {
            RegisterNewFile(tempPath);
            return file;
        }
        if (errno != EEXIST) {
            ThrowErrno(errno);
        }
    }
    ThrowErrno(EEXIST);
}

struct OpenedFile {
    FilePtr file;
    std::uint64_t size = 0;
};

// Opens a regular file for reading; a FIFO does not wait for a writer, anything that is not
// a regular file is refused.
OpenedFile OpenRegularFile(const fs::path& path) {
#ifdef _WIN32
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        ThrowNotRegular(status.type());
    }
    errno = 0;
    FilePtr file(_wfsopen(path.c_str(), L"rb", _SH_DENYNO));
    if (!file) {
        ThrowErrno(errno);
    }
    struct _stat64 info {};
    if (_fstat64(_fileno(file.get()), &info) != 0) {
        ThrowErrno(errno);
    }
    return {std::move(file), static_cast<std::uint64_t>(info.st_size)};
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        ThrowErrno(errno);
    }
    FilePtr file(::fdopen(fd, "rb"));
    if (!file) {
        const int reason = errno;
        ::close(fd);
        ThrowErrno(reason);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ThrowErrno(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        ThrowNotRegular(TypeOf(info.st_mode));
    }
    // Reads of a regular file never wait; the flag goes so that none can report EAGAIN.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return {std::move(file), static_cast<std::uint64_t>(info.st_size)};
#endif
}

class NewFileRegistration {
public:
    ~NewFileRegistration() { UnregisterNewFile(); }
};

// The one way every save goes: `fill` writes the new file (given open, and by name), which
// then takes the target's place; on an exception it is removed.
void ReplaceThroughNewFile(const fs::path& path, NewFileAccess access,
                           const std::function<void(FilePtr, const fs::path&)>& fill) {
    const fs::path target = ResolveLinks(path);
    const ExistingFile old = InspectTarget(target);
    fs::path tempPath;
    const NewFileRegistration registration;
    FilePtr file = CreateSibling(target, old, access, tempPath);
    try {
        fill(std::move(file), tempPath);
    } catch (...) {
        std::error_code ignored;
        fs::remove(tempPath, ignored);
        throw;
    }
    CommitNewFile(tempPath, target, old);
}

} // namespace

std::string ReadFileBytes(const std::filesystem::path& path, std::uint64_t sizeLimit) {
    const OpenedFile opened = OpenRegularFile(path);
    if (opened.size > sizeLimit) {
        ThrowTooLarge(opened.size, sizeLimit);
    }
    std::string bytes;
    bytes.reserve(opened.size);
    char chunk[65536];
    std::size_t got = 0;
    errno = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, opened.file.get())) > 0) {
        if (bytes.size() + got > sizeLimit) { // the file grew while it was read
            ThrowTooLarge(bytes.size() + got, sizeLimit);
        }
        bytes.append(chunk, got);
    }
    if (std::ferror(opened.file.get())) {
        ThrowErrno(errno != 0 ? errno : EIO);
    }
    return bytes;
}

void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         NewFileAccess access) {
    ReplaceThroughNewFile(path, access, [bytes](FilePtr file, const fs::path&) {
        errno = 0;
        const bool written =
            std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() &&
            std::fflush(file.get()) == 0 && SyncFile(file.get());
        const int error = errno != 0 ? errno : EIO;
        if (std::fclose(file.release()) != 0 || !written) {
            ThrowErrno(error);
        }
    });
}

void ReplaceFileAtomically(const std::filesystem::path& path,
                           const std::function<void(const std::filesystem::path&)>& write,
                           NewFileAccess access) {
    ReplaceThroughNewFile(path, access, [&write](FilePtr file, const fs::path& temp) {
        file.reset();
        write(temp);
    });
}

void RemoveNewFileOnTerminationSignals() {
#ifndef _WIN32
    struct sigaction action {};
    action.sa_handler = RemoveNewFileAndStop;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM}) {
        ::sigaction(signal, &action, nullptr);
    }
#endif
}

std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace mdrv
