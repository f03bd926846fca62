// What a save does on Windows: it never writes to or replaces a device, whatever its name
// looks like; it refuses read-only files; the saved file keeps the old one's attributes; a file
// that holds a secret gets a DACL of the current user alone; and names are wide throughout.
#include "common/TempDir.h"
#include "common/UnderWine.h"
#include "model/FileIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

using namespace mdrv;
using namespace mdrv::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* NotRegularText = "это не обычный файл";

std::set<std::wstring> NamesIn(const fs::path& folder) {
    std::set<std::wstring> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().wstring());
    }
    return names;
}

void PutFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

DWORD AttributesOf(const fs::path& path) {
    return GetFileAttributesW(path.c_str());
}

// Runs `action` and returns the reason it was refused for; "" when it was not.
std::string RefusalOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const FileError& error) {
        return error.what();
    }
    return "";
}

// Both ways to save, each telling whether it got as far as writing.
struct NamedWriter {
    const char* name;
    std::function<void(const fs::path&, const std::string&, NewFileAccess, bool& wrote)> write;
};

const NamedWriter Writers[] = {
    {"WriteFileAtomically",
     [](const fs::path& path, const std::string& text, NewFileAccess access, bool& wrote) {
         WriteFileAtomically(path, text, access);
         wrote = true;
     }},
    {"ReplaceFileAtomically",
     [](const fs::path& path, const std::string& text, NewFileAccess access, bool& wrote) {
         ReplaceFileAtomically(
             path,
             [&](const fs::path& temp) {
                 wrote = true;
                 std::ofstream(temp, std::ios::binary | std::ios::trunc) << text;
             },
             access);
     }},
};

void Save(const NamedWriter& writer, const fs::path& path, const std::string& text,
          NewFileAccess access = NewFileAccess::Default) {
    bool wrote = false;
    writer.write(path, text, access, wrote);
}

} // namespace

// Each of these is a device in every folder: the save and the read are refused before the
// name is opened, and nothing is left in the folder.
TEST(WindowsSave, ADeviceNameIsNeverWrittenOrRead) {
    const wchar_t* const names[] = {
        L"nul",       L"NUL",      L"nul.txt",   L"Nul.mdrv",       L"con",
        L"CON.cmdrv", L"prn",      L"aux.gpdat", L"com1",           L"COM9.mdrv",
        L"lpt1",      L"Lpt9.a.b", L"nul .txt",  L"com\u00B9.mdrv", L"conout$",
    };
    for (const NamedWriter& writer : Writers) {
        for (const wchar_t* name : names) {
            SCOPED_TRACE(std::string(writer.name) + ", " + PathText(name));
            TempDir dir("device-name");
            const fs::path target = dir.path() / name;
            bool wrote = false;
            EXPECT_NE(RefusalOf([&] {
                          writer.write(target, "new", NewFileAccess::Default, wrote);
                      }).find(NotRegularText),
                      std::string::npos);
            EXPECT_FALSE(wrote);
            EXPECT_NE(RefusalOf([&] { ReadFileBytes(target); }).find(NotRegularText),
                      std::string::npos);
            EXPECT_TRUE(NamesIn(dir.path()).empty());
        }
    }
}

TEST(WindowsSave, APathIntoTheDeviceNamespaceIsNeverWrittenOrRead) {
    const wchar_t* const paths[] = {
        L"\\\\.\\NUL",        L"\\\\.\\COM5", L"\\\\.\\COM10",
        L"\\\\.\\pipe\\mdrv", L"//./nul",     L"\\\\?\\GLOBALROOT\\Device\\Null",
        L"\\\\?\\COM10",
    };
    for (const NamedWriter& writer : Writers) {
        for (const wchar_t* path : paths) {
            SCOPED_TRACE(std::string(writer.name) + ", " + PathText(path));
            bool wrote = false;
            EXPECT_NE(RefusalOf([&] {
                          writer.write(path, "new", NewFileAccess::Default, wrote);
                      }).find(NotRegularText),
                      std::string::npos);
            EXPECT_FALSE(wrote);
            EXPECT_NE(RefusalOf([&] { ReadFileBytes(path); }).find(NotRegularText),
                      std::string::npos);
        }
    }
}

// Names that only look like devices are ordinary files, and so is a long-path form of a file.
TEST(WindowsSave, NamesThatOnlyLookLikeDevicesAreSaved) {
    TempDir dir("device-alike");
    const fs::path names[] = {
        dir / "com10.mdrv",      dir / "nullable.mdrv",
        dir / "con-1.mdrv",      dir / "lpt.mdrv",
        dir / "auxiliary.gpdat", fs::path(L"\\\\?\\" + dir.path().wstring() + L"\\long.mdrv"),
    };
    for (const NamedWriter& writer : Writers) {
        for (const fs::path& path : names) {
            SCOPED_TRACE(std::string(writer.name) + ", " + PathText(path));
            ASSERT_NO_THROW(Save(writer, path, writer.name));
            EXPECT_EQ(ReadFileBytes(path), writer.name);
        }
    }
}

TEST(WindowsSave, AReadOnlyFileIsRefusedAndLeftAsItWas) {
    for (const NamedWriter& writer : Writers) {
        SCOPED_TRACE(writer.name);
        TempDir dir("read-only");
        const fs::path target = dir / "ro.mdrv";
        PutFile(target, "old");
        ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
        bool wrote = false;
        EXPECT_NE(RefusalOf([&] {
                      writer.write(target, "new", NewFileAccess::Default, wrote);
                  }).find("файл только для чтения"),
                  std::string::npos);
        EXPECT_FALSE(wrote);
        EXPECT_EQ(ReadFileBytes(target), "old");
        EXPECT_NE(AttributesOf(target) & FILE_ATTRIBUTE_READONLY, 0u);
        EXPECT_EQ(NamesIn(dir.path()), std::set<std::wstring>{L"ro.mdrv"});
        SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL); // so that it can be removed
    }
}

// The attributes the saved file carries over; the archive bit is set again, since the file
// has changed since the last backup.
TEST(WindowsSave, TheSavedFileKeepsTheOldOnesAttributes) {
    struct Case {
        const char* name;
        DWORD before;
        DWORD after;
    };
    const Case cases[] = {
        {"hidden", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE,
         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
        {"hidden system file", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,
         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE},
        {"not indexed", FILE_ATTRIBUTE_NOT_CONTENT_INDEXED,
         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_ARCHIVE},
        {"archive bit cleared by a backup", FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_ARCHIVE},
    };
    constexpr DWORD Looked = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                             FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_ARCHIVE |
                             FILE_ATTRIBUTE_READONLY;
    for (const NamedWriter& writer : Writers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(writer.name) + ", " + c.name);
            TempDir dir("attributes");
            const fs::path target = dir / "kept.mdrv";
            PutFile(target, "old");
            ASSERT_TRUE(SetFileAttributesW(target.c_str(), c.before));
            if ((AttributesOf(target) & Looked) != (c.before & Looked)) {
                std::printf("[ skipped  ] %s, %s: this file system does not keep them\n",
                            writer.name, c.name);
                continue;
            }
            ASSERT_NO_THROW(Save(writer, target, "new"));
            EXPECT_EQ(ReadFileBytes(target), "new");
            EXPECT_EQ(AttributesOf(target) & Looked, c.after);
            EXPECT_EQ(NamesIn(dir.path()), std::set<std::wstring>{L"kept.mdrv"});
        }
    }
}

namespace {

struct LocalFreer {
    void operator()(void* memory) const { LocalFree(memory); }
};

std::wstring SidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) {
        throw std::runtime_error("ConvertSidToStringSidW failed");
    }
    const std::unique_ptr<void, LocalFreer> holder(text);
    return text;
}

std::wstring CurrentUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        throw std::runtime_error("OpenProcessToken failed");
    }
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<TOKEN_USER> user(size / sizeof(TOKEN_USER) + 1);
    const bool got = GetTokenInformation(token, TokenUser, user.data(), size, &size);
    CloseHandle(token);
    if (!got) {
        throw std::runtime_error("GetTokenInformation failed");
    }
    return SidText(user[0].User.Sid);
}

struct FileDacl {
    bool isProtected = false;
    std::vector<std::wstring> allowed; // the SIDs of the allowing entries
    int others = 0;                    // entries of any other kind
};

FileDacl DaclOf(const fs::path& path) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        throw std::runtime_error("GetNamedSecurityInfoW failed");
    }
    const std::unique_ptr<void, LocalFreer> holder(descriptor);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    FileDacl result;
    result.isProtected = (control & SE_DACL_PROTECTED) != 0;
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        GetAce(dacl, i, &ace);
        if (static_cast<ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            result.allowed.push_back(SidText(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart));
        } else {
            ++result.others;
        }
    }
    return result;
}

} // namespace

// A file that holds a secret is reachable by the current user alone from its first byte; an
// ordinary file gets the folder's security, which lets others in, so the probe tells them
// apart. Wine keeps no DACL of its own: it maps one to the Unix mode and builds one back from
// it, with an entry for SYSTEM and never protected; there only who is let in can be checked.
TEST(WindowsSave, AFileWithASecretIsTheCurrentUsersAlone) {
    const std::wstring user = CurrentUserSid();
    const bool wine = UnderWine();
    for (const NamedWriter& writer : Writers) {
        SCOPED_TRACE(writer.name);
        TempDir dir("owner-only");
        Save(writer, dir / "secret.gpdat", "Pwd=x", NewFileAccess::OwnerOnly);
        Save(writer, dir / "plain.gpdat", "Pwd=", NewFileAccess::Default);
        EXPECT_EQ(ReadFileBytes(dir / "secret.gpdat"), "Pwd=x");

        const FileDacl secret = DaclOf(dir / "secret.gpdat");
        std::set<std::wstring> allowedExtra;
        if (wine) {
            allowedExtra.insert(L"S-1-5-18"); // Wine's own SYSTEM entry
        }
        EXPECT_NE(std::find(secret.allowed.begin(), secret.allowed.end(), user),
                  secret.allowed.end());
        for (const std::wstring& sid : secret.allowed) {
            EXPECT_TRUE(sid == user || allowedExtra.count(sid) == 1) << PathText(sid);
        }
        EXPECT_EQ(secret.others, 0);
        if (wine) {
            std::printf("[ skipped  ] %s: under Wine a DACL is never protected and has SYSTEM\n",
                        writer.name);
        } else {
            EXPECT_EQ(secret.allowed.size(), 1u);
            EXPECT_TRUE(secret.isProtected);
        }

        const FileDacl plain = DaclOf(dir / "plain.gpdat");
        EXPECT_TRUE(std::any_of(
            plain.allowed.begin(), plain.allowed.end(),
            [&](const std::wstring& sid) { return sid != user && allowedExtra.count(sid) == 0; }))
            << "an ordinary file lets nobody else in: the check above proves nothing here";
    }
}

TEST(WindowsSave, ACyrillicNameIsSavedReplacedAndReadBack) {
    for (const NamedWriter& writer : Writers) {
        for (const NewFileAccess access : {NewFileAccess::Default, NewFileAccess::OwnerOnly}) {
            SCOPED_TRACE(std::string(writer.name) +
                         (access == NewFileAccess::OwnerOnly ? ", owner only" : ""));
            TempDir dir("cyrillic");
            const fs::path folder = dir / "Данные";
            fs::create_directory(folder);
            const fs::path target = folder / L"Модемы ОРМИ-28.mdrv";
            ASSERT_NO_THROW(Save(writer, target, "first", access));
            ASSERT_NO_THROW(Save(writer, target, "second", access));
            EXPECT_EQ(ReadFileBytes(target), "second");
            EXPECT_EQ(NamesIn(folder), std::set<std::wstring>{L"Модемы ОРМИ-28.mdrv"});
        }
    }
}

// The target was not there when the save looked; a file that has appeared at its name by the
// time the new file is complete belongs to someone else and stays.
TEST(WindowsSave, AFileThatAppearsDuringTheSaveIsNotReplaced) {
    TempDir dir("appeared");
    const fs::path target = dir / "a.mdrv";
    const std::string reason = RefusalOf([&] {
        ReplaceFileAtomically(target, [&](const fs::path& temp) {
            std::ofstream(temp, std::ios::binary) << "ours";
            PutFile(target, "theirs");
        });
    });
    EXPECT_NE(reason.find("файл уже существует"), std::string::npos) << reason;
    EXPECT_EQ(ReadFileBytes(target), "theirs");
    EXPECT_EQ(NamesIn(dir.path()), std::set<std::wstring>{L"a.mdrv"});
}

TEST(WindowsSave, AMissingFolderIsReportedInTheUsersWords) {
    TempDir dir("missing");
    const std::string reason =
        RefusalOf([&] { WriteFileAtomically(dir / "нет" / "a.mdrv", "new"); });
    EXPECT_NE(reason.find("файл или папка не найдены"), std::string::npos) << reason;
    EXPECT_TRUE(NamesIn(dir.path()).empty());
}
