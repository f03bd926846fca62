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

#include <windows.h>

#include <sddl.h>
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
[[noreturn]] void ThrowNotRegular(const std::string& what) {
    throw FileError("это не обычный файл (" + what + ")");
}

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
    ThrowNotRegular(std::string(what));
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
struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using HandlePtr = std::unique_ptr<void, HandleCloser>;

struct LocalFreer {
    void operator()(void* memory) const { LocalFree(memory); }
};
using LocalPtr = std::unique_ptr<void, LocalFreer>;

std::error_code SystemError(DWORD error) {
    return {static_cast<int>(error), std::system_category()};
}

[[noreturn]] void ThrowSystemError(DWORD error) {
    throw FileError(SystemErrorText(SystemError(error)));
}

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

wchar_t AsciiUpper(wchar_t c) {
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// \\.\ opens the device namespace. \\?\ and \??\ pass the rest on unparsed, which names a
// file only when it starts with a drive (\\?\C:\) or a share (\\?\UNC\); anything else
// there (\\?\COM5, \\?\GLOBALROOT\Device\Null) is an object of the system.
bool IsDeviceNamespace(std::wstring_view path) {
    if (path.size() < 4 || !IsSeparator(path[0]) || !IsSeparator(path[3])) {
        return false;
    }
    if (IsSeparator(path[1]) && path[2] == L'.') {
        return true;
    }
    if (!(IsSeparator(path[1]) && path[2] == L'?') && path.substr(1, 2) != L"??") {
        return false;
    }
    const std::wstring_view rest = path.substr(4);
    const bool drive = rest.size() >= 3 && AsciiUpper(rest[0]) >= L'A' &&
                       AsciiUpper(rest[0]) <= L'Z' && rest[1] == L':' && IsSeparator(rest[2]);
    const bool share = rest.size() >= 4 && AsciiUpper(rest[0]) == L'U' &&
                       AsciiUpper(rest[1]) == L'N' && AsciiUpper(rest[2]) == L'C' &&
                       IsSeparator(rest[3]);
    return !drive && !share;
}

// The system takes a name for a device in every folder by what stands before its first dot
// (or a stream's colon), trailing spaces cut and letters in any case: "nul.txt" and
// "Com1 .mdrv" are devices. COM and LPT take the digits 1 to 9 and the superscripts 1 to 3.
bool IsDeviceName(std::wstring_view name) {
    name = name.substr(0, name.find_first_of(L".:"));
    name = name.substr(0, name.find_last_not_of(L' ') + 1);
    std::wstring upper(name);
    for (wchar_t& c : upper) {
        c = AsciiUpper(c);
    }
    for (const std::wstring_view device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
        if (upper == device) {
            return true;
        }
    }
    const std::wstring_view prefix = std::wstring_view(upper).substr(0, 3);
    return upper.size() == 4 && (prefix == L"COM" || prefix == L"LPT") &&
           std::wstring_view(L"123456789\u00B9\u00B2\u00B3").find(upper[3]) !=
               std::wstring_view::npos;
}

// A path that names a device is refused before anything opens it: opening a port raises its
// lines, and reading the console waits for a key. The new file of a save to "nul.mdrv" would
// be "nul.mdrv.tmp…", the null device again.
void RefuseDevicePath(const fs::path& path) {
    if (IsDeviceNamespace(path.native())) {
        ThrowNotRegular("путь к устройству Windows");
    }
    if (IsDeviceName(path.filename().native())) {
        ThrowNotRegular("«" + PathText(path.filename()) + "» — имя устройства Windows");
    }
}

struct ExistingFile {
    bool exists = false;
    DWORD attributes = 0;
};

// A save replaces regular files only; a read-only file stays as it is.
ExistingFile InspectTarget(const fs::path& path) {
    RefuseDevicePath(path);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return {}; // a missing folder is reported when the new file cannot be made in it
        }
        ThrowSystemError(error);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ThrowNotRegular(fs::file_type::directory);
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        throw FileError(ReadOnlyFileText);
    }
    return {true, attributes};
}

// A security descriptor whose DACL gives the current user all access to the file and nobody
// else any; it is protected, so the folder's inheritable entries do not join it.
LocalPtr OwnerOnlyDescriptor() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        ThrowSystemError(GetLastError());
    }
    const HandlePtr tokenHolder(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    const auto user = std::make_unique<std::byte[]>(size);
    if (!GetTokenInformation(token, TokenUser, user.get(), size, &size)) {
        ThrowSystemError(GetLastError());
    }
    wchar_t* sid = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid, &sid)) {
        ThrowSystemError(GetLastError());
    }
    const LocalPtr sidHolder(sid);
    const std::wstring text = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        ThrowSystemError(GetLastError());
    }
    return LocalPtr(descriptor);
}

// The new file is made by the system call itself: that is where it takes its security, and
// CREATE_NEW never opens a file that is already there. A file that holds a secret is private
// from its first byte; any other gets the folder's default security.
FilePtr CreateExclusively(const fs::path& path, const ExistingFile&, NewFileAccess access,
                          std::error_code& error) {
    const LocalPtr descriptor =
        access == NewFileAccess::OwnerOnly ? OwnerOnlyDescriptor() : LocalPtr();
    SECURITY_ATTRIBUTES security{static_cast<DWORD>(sizeof(SECURITY_ATTRIBUTES)), descriptor.get(),
                                 FALSE};
    const HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    descriptor ? &security : nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = SystemError(GetLastError());
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    std::FILE* file = fd < 0 ? nullptr : _wfdopen(fd, L"wb");
    if (file == nullptr) {
        error = std::error_code(errno, std::generic_category());
        if (fd < 0) {
            CloseHandle(handle);
        } else {
            _close(fd);
        }
        std::error_code ignored;
        fs::remove(path, ignored);
    }
    return FilePtr(file);
}

bool SyncFile(std::FILE* file) {
    return _commit(_fileno(file)) == 0;
}

// What the saved file keeps of the old one's attributes: whether it is shown and indexed.
// Read-only files are refused before; compression and encryption are not set this way. The
// archive bit is set whatever the old file had: the file has changed, a backup takes it.
constexpr DWORD KeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Flushes a closed file by name: the writer may have closed it unflushed.
void FlushFile(const fs::path& path) {
    const HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        ThrowSystemError(GetLastError());
    }
    const HandlePtr file(handle);
    if (!FlushFileBuffers(file.get())) {
        ThrowSystemError(GetLastError());
    }
}

// The new file is made durable, then takes the old file's attributes itself: ReplaceFileW
// would merge them, but Wine's does not.
void SettleNewFile(const fs::path& newFile, const ExistingFile& target) {
    FlushFile(newFile);
    if (target.exists && !SetFileAttributesW(newFile.c_str(), (target.attributes & KeptAttributes) |
                                                                  FILE_ATTRIBUTE_ARCHIVE)) {
        ThrowSystemError(GetLastError());
    }
}

// Puts the complete, flushed new file in the target's place. An existing target is replaced
// by ReplaceFileW rather than renamed over: it keeps the old file's security descriptor,
// owner, creation time and streams, which a rename would lose and a user may not be allowed
// to set back; where the user may not carry the DACL over, the save still goes ahead. A new
// target is a rename with write-through and without replacing: a file that has appeared since
// the target was inspected is not replaced unseen. Any failure removes the new file and
// leaves the target as it was, except the one where ReplaceFileW has already taken the old
// file away: then the new file is the only copy and stays where the message says.
void CommitNewFile(const fs::path& newFile, const fs::path& target, const ExistingFile& old) {
    std::error_code ignored;
    try {
        SettleNewFile(newFile, old);
    } catch (...) {
        fs::remove(newFile, ignored);
        throw;
    }
    const bool done =
        old.exists ? ReplaceFileW(target.c_str(), newFile.c_str(), nullptr,
                                  REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS,
                                  nullptr, nullptr)
                   : MoveFileExW(newFile.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
    if (done) {
        return;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
        throw FileError("новый файл не встал на место прежнего, а прежний уже удалён; новое "
                        "содержимое сохранено в \"" +
                        PathText(newFile) + "\"");
    }
    fs::remove(newFile, ignored);
    ThrowSystemError(error);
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
FilePtr CreateExclusively(const fs::path& path, const ExistingFile& target, NewFileAccess access,
                          std::error_code& error) {
    const mode_t mode = target.exists || access == NewFileAccess::OwnerOnly ? 0600 : 0666;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        error = std::error_code(errno, std::generic_category());
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        error = std::error_code(errno, std::generic_category());
        ::close(fd);
        ::unlink(path.c_str());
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
        std::error_code error;
        if (FilePtr file = CreateExclusively(tempPath, old, access, error)) {
            RegisterNewFile(tempPath);
            return file;
        }
        if (error != std::errc::file_exists) {
            throw FileError(SystemErrorText(error));
        }
    }
    ThrowErrno(EEXIST);
}

struct OpenedFile {
    FilePtr file;
    std::uint64_t size = 0;
};

#ifdef _WIN32
// A device name, or a name that exists as anything but a regular file, is refused.
void RefuseAllButRegularFile(const fs::path& path) {
    RefuseDevicePath(path);
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        ThrowNotRegular(status.type());
    }
}
#endif

// Opens a regular file for reading; a FIFO does not wait for a writer, anything that is not
// a regular file is refused.
OpenedFile OpenRegularFile(const fs::path& path) {
#ifdef _WIN32
    RefuseAllButRegularFile(path);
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

// Opens a regular file for writing from its start; a FIFO does not wait for a reader,
// anything that is not a regular file is refused before it is emptied.
std::FILE* OpenStreamedFile(const fs::path& path, StreamStart start) {
#ifdef _WIN32
    RefuseAllButRegularFile(path);
    errno = 0;
    std::FILE* file =
        _wfsopen(path.c_str(), start == StreamStart::Empty ? L"wb" : L"ab", _SH_DENYNO);
    if (file == nullptr) {
        ThrowErrno(errno);
    }
    return file;
#else
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        ThrowNotRegular(TypeOf(info.st_mode));
    }
    // Not O_TRUNC: what took the name's place since the look above is checked first.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        ThrowErrno(errno);
    }
    try {
        if (::fstat(fd, &info) != 0) {
            ThrowErrno(errno);
        }
        if (!S_ISREG(info.st_mode)) {
            ThrowNotRegular(TypeOf(info.st_mode));
        }
        if (start == StreamStart::Empty ? ::ftruncate(fd, 0) != 0 : ::lseek(fd, 0, SEEK_END) < 0) {
            ThrowErrno(errno);
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (std::FILE* file = ::fdopen(fd, start == StreamStart::Empty ? "wb" : "ab")) {
            return file;
        }
        ThrowErrno(errno);
    } catch (...) {
        ::close(fd);
        throw;
    }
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

StreamedFile::StreamedFile(const std::filesystem::path& path, StreamStart start)
    : file_(OpenStreamedFile(path, start)) {}

StreamedFile::~StreamedFile() {
    std::fclose(file_);
}

void StreamedFile::Write(std::string_view bytes) {
    if (!failure_.empty()) {
        return;
    }
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() ||
        std::fflush(file_) != 0) {
        failure_ = SystemErrorText(errno != 0 ? errno : EIO);
    }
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
