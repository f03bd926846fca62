// What a save does to the thing at its target path, and what a read accepts: saves replace
// the real file behind links and keep its mode, owner and hard links; they never replace
// anything that is not a regular file. Reading takes only regular files, never blocks on a
// FIFO, and refuses documents beyond the size cap before decoding them.
#include "common/TempDir.h"
#include "model/CmpTestSupport.h"
#include "model/DrvFile.h"
#include "model/FileIO.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace mdrv;
using namespace mdrv::test;
namespace fs = std::filesystem;

namespace {

struct stat StatOf(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        throw std::runtime_error("cannot stat " + path.string());
    }
    return info;
}

mode_t ModeOf(const fs::path& path) {
    return StatOf(path).st_mode & 07777;
}

std::set<std::string> NamesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        names.insert(fs::relative(entry.path(), folder).string());
    }
    return names;
}

void PutFile(const fs::path& path, const std::string& text, mode_t mode) {
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, static_cast<fs::perms>(mode));
}

// A listening socket's file; it stays a socket after the descriptor is closed.
bool MakeSocketFile(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof address.sun_path) {
        return false;
    }
    std::copy(path.native().begin(), path.native().end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

bool IsRoot() {
    return ::geteuid() == 0;
}

using Writer = std::function<void(const fs::path&, const std::string&)>;

struct NamedWriter {
    const char* name;
    Writer write;
};

const NamedWriter Writers[] = {
    {"WriteFileAtomically",
     [](const fs::path& path, const std::string& text) { WriteFileAtomically(path, text); }},
    {"ReplaceFileAtomically",
     [](const fs::path& path, const std::string& text) {
         ReplaceFileAtomically(path, [&](const fs::path& temp) {
             std::ofstream out(temp, std::ios::binary | std::ios::trunc);
             out << text;
         });
     }},
};

// One thing at the target path. `make` builds it in the folder and returns the path the save
// is given (false: it cannot be built here); `check` looks at the folder afterwards.
struct TargetCase {
    const char* name;
    std::function<bool(const fs::path& dir, fs::path& target)> make;
    const char* refusal; // part of the reason of a refused save; nullptr: the save succeeds
    std::function<void(const fs::path& dir)> check;
};

const TargetCase TargetCases[] = {
    {"symbolic link: the real file changes, the link stays",
     [](const fs::path& dir, fs::path& target) {
         PutFile(dir / "real.mdrv", "old", 0644);
         fs::create_symlink("real.mdrv", dir / "link.mdrv");
         target = dir / "link.mdrv";
         return true;
     },
     nullptr,
     [](const fs::path& dir) {
         EXPECT_TRUE(fs::is_symlink(dir / "link.mdrv"));
         EXPECT_EQ(ReadFileBytes(dir / "real.mdrv"), "new");
     }},
    {"chain of links into another folder",
     [](const fs::path& dir, fs::path& target) {
         fs::create_directory(dir / "sub");
         PutFile(dir / "sub" / "real.mdrv", "old", 0644);
         fs::create_symlink("real.mdrv", dir / "sub" / "second");
         fs::create_symlink("sub/second", dir / "first.mdrv");
         target = dir / "first.mdrv";
         return true;
     },
     nullptr,
     [](const fs::path& dir) {
         EXPECT_TRUE(fs::is_symlink(dir / "first.mdrv"));
         EXPECT_TRUE(fs::is_symlink(dir / "sub" / "second"));
         EXPECT_EQ(ReadFileBytes(dir / "sub" / "real.mdrv"), "new");
     }},
    {"FIFO",
     [](const fs::path& dir, fs::path& target) {
         target = dir / "fifo.mdrv";
         return ::mkfifo(target.c_str(), 0644) == 0;
     },
     "это не обычный файл",
     [](const fs::path& dir) { EXPECT_TRUE(S_ISFIFO(StatOf(dir / "fifo.mdrv").st_mode)); }},
    {"character device (a copy of the null device's node)",
     [](const fs::path& dir, fs::path& target) {
         target = dir / "null.mdrv";
         return ::mknod(target.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
     },
     "это не обычный файл",
     [](const fs::path& dir) { EXPECT_TRUE(S_ISCHR(StatOf(dir / "null.mdrv").st_mode)); }},
    {"folder",
     [](const fs::path& dir, fs::path& target) {
         target = dir / "folder.mdrv";
         return fs::create_directory(target);
     },
     "это не обычный файл",
     [](const fs::path& dir) { EXPECT_TRUE(fs::is_directory(dir / "folder.mdrv")); }},
    {"socket",
     [](const fs::path& dir, fs::path& target) {
         target = dir / "s.mdrv";
         return MakeSocketFile(target);
     },
     "это не обычный файл",
     [](const fs::path& dir) { EXPECT_TRUE(S_ISSOCK(StatOf(dir / "s.mdrv").st_mode)); }},
    {"read-only file, refused even for root",
     [](const fs::path& dir, fs::path& target) {
         target = dir / "ro.mdrv";
         PutFile(target, "old", 0444);
         return true;
     },
     "файл только для чтения",
     [](const fs::path& dir) {
         EXPECT_EQ(ReadFileBytes(dir / "ro.mdrv"), "old");
         EXPECT_EQ(ModeOf(dir / "ro.mdrv"), 0444u);
     }},
    {"mode 600 kept",
     [](const fs::path& dir, fs::path& target) {
         target = dir / "private.mdrv";
         PutFile(target, "old", 0600);
         return true;
     },
     nullptr,
     [](const fs::path& dir) {
         EXPECT_EQ(ReadFileBytes(dir / "private.mdrv"), "new");
         EXPECT_EQ(ModeOf(dir / "private.mdrv"), 0600u);
     }},
    {"hard link kept: the same file, seen under both names",
     [](const fs::path& dir, fs::path& target) {
         target = dir / "a.mdrv";
         PutFile(target, "old content, longer than the new", 0644);
         fs::create_hard_link(target, dir / "b.mdrv");
         return true;
     },
     nullptr,
     [](const fs::path& dir) {
         EXPECT_EQ(StatOf(dir / "a.mdrv").st_ino, StatOf(dir / "b.mdrv").st_ino);
         EXPECT_EQ(StatOf(dir / "a.mdrv").st_nlink, 2u);
         EXPECT_EQ(ReadFileBytes(dir / "b.mdrv"), "new");
     }},
    {"owner and group kept (root only)",
     [](const fs::path& dir, fs::path& target) {
         target = dir / "owned.mdrv";
         PutFile(target, "old", 0640);
         return IsRoot() && ::chown(target.c_str(), 4242, 4243) == 0;
     },
     nullptr,
     [](const fs::path& dir) {
         EXPECT_EQ(ReadFileBytes(dir / "owned.mdrv"), "new");
         EXPECT_EQ(StatOf(dir / "owned.mdrv").st_uid, 4242u);
         EXPECT_EQ(StatOf(dir / "owned.mdrv").st_gid, 4243u);
         EXPECT_EQ(ModeOf(dir / "owned.mdrv"), 0640u);
     }},
};

TEST(SaveTargets, EveryWriterKeepsWhatIsThereOrRefuses) {
    for (const NamedWriter& writer : Writers) {
        for (const TargetCase& c : TargetCases) {
            SCOPED_TRACE(std::string(writer.name) + ", " + c.name);
            TempDir dir("save-target");
            fs::path target;
            if (!c.make(dir.path(), target)) {
                std::printf("[ skipped  ] %s, %s: cannot be made here\n", writer.name, c.name);
                continue;
            }
            const std::set<std::string> before = NamesIn(dir.path());
            const std::uint64_t inode = StatOf(target).st_ino;
            if (c.refusal == nullptr) {
                ASSERT_NO_THROW(writer.write(target, "new"));
            } else {
                try {
                    writer.write(target, "new");
                    ADD_FAILURE() << "the save was not refused";
                } catch (const FileError& error) {
                    EXPECT_NE(std::string(error.what()).find(c.refusal), std::string::npos)
                        << error.what();
                }
                EXPECT_EQ(StatOf(target).st_ino, inode) << "the target was replaced";
            }
            c.check(dir.path());
            EXPECT_EQ(NamesIn(dir.path()), before) << "a file was left or lost";
        }
    }
}

TEST(SaveTargets, ARefusedTargetNeverRunsTheWriter) {
    TempDir dir("save-refused");
    ASSERT_EQ(::mkfifo((dir / "f").c_str(), 0644), 0);
    bool ran = false;
    EXPECT_THROW(ReplaceFileAtomically(dir / "f", [&](const fs::path&) { ran = true; }), FileError);
    EXPECT_FALSE(ran);
}

// Another user's file that the folder would let anyone rename over: the save must ask whether
// this user may write the file itself, not whether the folder takes a new name.
TEST(SaveTargets, AFileTheUserMayNotWriteIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the save as another user";
    }
    TempDir dir("save-foreign");
    fs::permissions(dir.path(), fs::perms::all);
    PutFile(dir / "root.mdrv", "old", 0644);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t nobody = 65534;
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
            ::_exit(5);
        }
        try {
            WriteFileAtomically(dir / "root.mdrv", "new");
            ::_exit(0);
        } catch (const FileError&) {
            ::_exit(3);
        } catch (...) {
            ::_exit(4);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3) << "3: refused, 0: written, 4: another error, 5: no setuid";
    EXPECT_EQ(ReadFileBytes(dir / "root.mdrv"), "old");
    EXPECT_EQ(NamesIn(dir.path()), std::set<std::string>{"root.mdrv"});
}

// Files that hold the GPRS password in clear are private when they are created; other new
// files follow the umask, and an existing file keeps its mode whatever its kind.
TEST(SaveTargets, NewFilesHoldingThePasswordAreCreatedPrivate) {
    struct Case {
        const char* name;
        mode_t mode;
    };
    const Case cases[] = {
        {"new.gpdat", 0600},  {"new.cgpdat", 0600}, {"new.dmdrv", 0600},
        {"new.cdmdrv", 0600}, {"new.mdrv", 0644},   {"new.cmdrv", 0644},
    };
    const mode_t oldMask = ::umask(022);
    TempDir dir("save-modes");
    for (const Case& c : cases) {
        WriteDataFileText(dir / c.name, "[Scheduler]\r\nPwd=secret\r\n");
        EXPECT_EQ(ModeOf(dir / c.name), c.mode) << c.name;
    }
    PutFile(dir / "shared.gpdat", "old", 0644);
    WriteDataFileText(dir / "shared.gpdat", "[Scheduler]\r\n");
    EXPECT_EQ(ModeOf(dir / "shared.gpdat"), 0644u);
    ::umask(oldMask);
}

constexpr std::uint64_t Cap = std::uint64_t{64} << 20;

// Loads a database in another thread, so that a read that blocks fails the test instead of
// hanging it; `release` is what unblocks such a read.
std::string LoadMessages(const fs::path& path, const std::function<void()>& release = {}) {
    auto load = std::async(std::launch::async, [path] {
        MDMList list;
        std::string messages;
        const bool ok = LoadDrvFile(path, list, nullptr, messages);
        return ok ? std::string("(loaded)") : messages;
    });
    if (load.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << PathText(path) << ": the read blocked";
        if (release) {
            release();
        }
    }
    return load.get();
}

TEST(BoundedReading, InputsThatAreNotRegularFilesAreRefusedAtOnce) {
    TempDir dir("read-kinds");
    const fs::path fifo = dir / "nowriter.mdrv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string fromFifo = LoadMessages(fifo, [&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        ::close(fd);
    });
    EXPECT_NE(fromFifo.find("это не обычный файл"), std::string::npos) << fromFifo;
    const std::string fromZero = LoadMessages("/dev/zero");
    EXPECT_NE(fromZero.find("это не обычный файл"), std::string::npos) << fromZero;
    EXPECT_NE(fromZero.find("\"/dev/zero\""), std::string::npos) << fromZero;
}

TEST(BoundedReading, DocumentsBeyondTheCapAreRefusedBeforeDecoding) {
    TempDir dir("read-cap");
    const fs::path large = dir / "large.mdrv";
    std::ofstream(large).close();
    fs::resize_file(large, Cap + 1); // sparse: nothing is written
    const std::string plain = LoadMessages(large);
    EXPECT_NE(plain.find("не больше 64 МБ"), std::string::npos) << plain;

    // 256 blocks claiming 16 MiB each: 4 GiB from 10 KB. Refused on the declared sizes, with
    // nothing decoded (decoding all of it took a minute and gigabytes).
    WriteFileAtomically(dir / "bomb.cmdrv", ZeroBomb(256));
    const std::string bomb = LoadMessages(dir / "bomb.cmdrv");
    EXPECT_NE(bomb.find("4294967296"), std::string::npos) << bomb;
    EXPECT_NE(bomb.find("64 MiB"), std::string::npos) << bomb;

    // Exactly the cap is still a document.
    fs::resize_file(large, Cap);
    EXPECT_EQ(ReadDataFileText(large).size(), Cap);
    WriteFileAtomically(dir / "four.cmdrv", ZeroBomb(4));
    EXPECT_EQ(ReadDataFileText(dir / "four.cmdrv").size(), Cap);
    WriteFileAtomically(dir / "five.cmdrv", ZeroBomb(5));
    EXPECT_THROW(ReadDataFileText(dir / "five.cmdrv"), CmpStreamError);
}

} // namespace
