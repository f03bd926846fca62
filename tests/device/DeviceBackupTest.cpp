// The backup a write makes of the device: what it holds, that a failed one sends nothing, its
// name and the folder it keeps to its limit.
#include "device/DeviceBackup.h"
#include "DeviceBench.h"
#include "common/TempDir.h"
#include "device/DeviceExchange.h"
#include "model/DrvFile.h"
#include "model/FileIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

using namespace mdrv;
using namespace mdrv::test;

namespace {

namespace fs = std::filesystem;

// One init section whose strings are numbered from 1 in order. The fixed delay and GPRS schedule
// give the comparison with a backup non-default values to check.
MDMData Modem(const std::string& name, const std::vector<std::string>& texts) {
    MDMData modem;
    modem.Name = name;
    MDMSect sect;
    sect.SectType = skInit;
    for (const std::string& text : texts) {
        sect.Strings.push_back({std::uint16_t(sect.Strings.size() + 1), text});
    }
    modem.Sects.push_back(std::move(sect));
    modem.InitDelay = 33;
    modem.GPRSPeriod = 2;
    modem.GPRSPeriodData = 30;
    return modem;
}

// The device holds its own driver, with its password in a string, and GPRS texts.
void FillDevice(sim::SimDevice& device) {
    // The held driver includes a string containing the GPRS password, so a backup must keep that
    // password unmasked to be restorable.
    device.SetModem(Modem("Held", {"ATZ", "AT#PASSW=\"" + DeviceGprs().Pwd + "\""}));
    device.SetGprs(DeviceGprs());
}

// Differs from the held driver in name and strings, so a finished write shows as the name
// "Written" on the device.
MDMList EditorList() {
    MDMList list;
    list.Modems[0] = Modem("Written", {"ATQ0", "AT+CGDCONT=1,\"IP\",\"<APN>\""});
    return list;
}

Mdm28_GPRSPrm EditorGprs() {
    Mdm28_GPRSPrm prm;
    prm.APN = "internet.mts.ru";
    prm.UID = "mts";
    prm.Pwd = "mts";
    return prm;
}

// A request that changes the device: a modem or GPRS write. Reads before the first such request
// belong to the backup.
bool IsWrite(const std::string& request) {
    return StartsWith(request, ModemWrite) || StartsWith(request, GprsWrite);
}

// A device-data file's modem as a write sends it: the schedule is kept in its GPRS sections.
MDMData AsWritten(const MDMList& file, Mdm28_GPRSPrm gprs) {
    MDMData modem = file.Modems[0];
    ApplyGPRSToModem(gprs, modem);
    return modem;
}

// Writes one byte. The tests care only about the name and the file's existence.
void Touch(const fs::path& file) {
    std::ofstream(file) << "x";
}

} // namespace

TEST(DeviceBackup, AWriteKeepsWhatTheDeviceHeldBeforeAnythingIsSent) {
    TempDir dir("backup-write");
    DeviceBench bench;
    FillDevice(bench.device);
    const MDMData held = bench.device.Modem();
    MDMList list = EditorList();
    Mdm28_GPRSPrm gprs = EditorGprs();
    // The "backups" folder does not exist yet, so the write must create it.
    const BackupRequest request{dir / "backups", "/dev/ttyUSB0"};
    DriverComparison check;
    const ExchangeOutcome outcome = PutMdmData(list, 0, gprs, nullptr, {}, &check, &request);
    ASSERT_TRUE(outcome.ok) << ::testing::PrintToString(outcome.messages);
    ASSERT_FALSE(outcome.backupFile.empty());
    EXPECT_EQ(outcome.backupFile.parent_path(), dir / "backups");
    EXPECT_EQ(bench.device.Modem().Name, "Written");

    // The backup is read whole before the first write request.
    const std::vector<std::string> requests = bench.Requests();
    // Everything before the first write request is the backup. It reads the GPRS settings once and
    // the parameters once.
    const auto firstWrite = std::find_if(requests.begin(), requests.end(), IsWrite);
    EXPECT_EQ(std::count_if(requests.begin(), firstWrite,
                            [](const std::string& r) { return StartsWith(r, GprsRead); }),
              1);
    EXPECT_EQ(std::count_if(requests.begin(), firstWrite,
                            [](const std::string& r) { return StartsWith(r, ParamsRead); }),
              1);

    MDMList backup;
    Mdm28_GPRSPrm backupGprs;
    std::string messages;
    ASSERT_TRUE(LoadDrvFile(outcome.backupFile, backup, &backupGprs, messages)) << messages;
    // CompareDrivers returns an empty list when the drivers match. On failure the list itself is
    // printed.
    EXPECT_TRUE(CompareDrivers(held, AsWritten(backup, backupGprs)).empty())
        << ::testing::PrintToString(CompareDrivers(held, AsWritten(backup, backupGprs)));
    EXPECT_EQ(backupGprs.APN, DeviceGprs().APN);
    EXPECT_EQ(backupGprs.Pwd, DeviceGprs().Pwd);
    EXPECT_EQ(backupGprs.GPRSPeriod, held.GPRSPeriod);
    // The backup fills only slot 0. Every other slot stays unnamed.
    EXPECT_TRUE(std::all_of(backup.Modems.begin() + 1, backup.Modems.end(),
                            [](const MDMData& modem) { return modem.Name.empty(); }));

    const std::vector<BackupInfo> listed = ListBackups(dir / "backups");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].file, outcome.backupFile);
    // The port is listed by the last part of its path, and the firmware and modem name come from
    // the device as it was.
    EXPECT_EQ(listed[0].port, "ttyUSB0");
    EXPECT_EQ(listed[0].firmware, "1.028");
    EXPECT_EQ(listed[0].modemName, "Held");
#ifndef _WIN32 // the access list Windows gives a private file is tested in tests/model
    // The file is readable and writable by its owner alone (0600), and the folder is 0700.
    EXPECT_EQ(fs::status(outcome.backupFile).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(dir / "backups").permissions() & fs::perms::all, fs::perms::owner_all);
#endif
}

// A backup that cannot be made stops the write before its first request: the device keeps
// its driver and its GPRS texts, and the user is told why and how to write without one.
TEST(DeviceBackup, AFailedBackupSendsNothing) {
    struct Case {
        const char* name;
        sim::SimFaults faults;
        bool folderIsAFile;
        const char* why;
    };
    // The first case fails the opening GPRS read. The second drops the sixth request, which falls
    // in the strings read. The third places the folder under a regular file, where it cannot be
    // created.
    const Case cases[] = {
        {"the first read unanswered",
         {sim::FaultMode::DropFirstRead, 1},
         false,
         "Ошибка чтения GPRS параметров из прибора"},
        {"the strings unanswered",
         {sim::FaultMode::DropNth, 6},
         false,
         "Ошибка чтения параметров модемов из прибора"},
        {"the folder cannot be made", {}, true, "не удалось создать папку"},
    };
    for (const Case& c : cases) {
        TempDir dir("backup-fail");
        if (c.folderIsAFile) {
            Touch(dir / "file");
        }
        const BackupRequest request{c.folderIsAFile ? dir / "file" / "backups" : dir / "backups",
                                    "COM5"};
        // Each case is run for both the full and the quick write, each with a fresh bench, because
        // a write changes the simulated device.
        for (const bool quick : {false, true}) {
            DeviceBench bench({}, c.faults);
            FillDevice(bench.device);
            const MDMData held = bench.device.Modem();
            MDMList list = EditorList();
            Mdm28_GPRSPrm gprs = EditorGprs();
            DriverComparison check;
            const ExchangeOutcome outcome =
                quick ? QuickWriteModem(list.Modems[0], gprs, {}, &check, &request)
                      : PutMdmData(list, 0, gprs, nullptr, {}, &check, &request);
            const std::string where = std::string(c.name) + (quick ? ", quick" : "");
            // The exchange started, because the reads were sent, but it failed. Exactly one
            // message gives the reason, names --no-backup as the way to write without a backup,
            // and says the write was not begun.
            EXPECT_TRUE(outcome.started) << where;
            EXPECT_FALSE(outcome.ok) << where;
            EXPECT_TRUE(outcome.backupFile.empty()) << where;
            ASSERT_EQ(outcome.messages.size(), 1u) << where;
            EXPECT_TRUE(StartsWith(outcome.messages[0],
                                   "Резервная копия прибора не сделана: " + std::string(c.why)))
                << where << ": " << outcome.messages[0];
            EXPECT_NE(outcome.messages[0].find("--no-backup"), std::string::npos) << where;
            EXPECT_NE(outcome.messages[0].find("Запись не начата"), std::string::npos) << where;
            const std::vector<std::string> requests = bench.Requests();
            EXPECT_TRUE(std::none_of(requests.begin(), requests.end(), IsWrite)) << where;
            EXPECT_TRUE(CompareDrivers(held, bench.device.Modem()).empty()) << where;
            EXPECT_EQ(bench.device.Gprs().APN, DeviceGprs().APN) << where;
            // After a failed backup the module has no job left active and no open file.
            EXPECT_FALSE(bench.module.JobActive()) << where;
            EXPECT_EQ(bench.module.FOpenCount, 0) << where;
        }
    }
}

// The quick write's check reads the device's driver anyway: the backup is that one read.
TEST(DeviceBackup, TheQuickWriteCostsNoSecondRead) {
    TempDir dir("backup-quick");
    DeviceBench bench;
    FillDevice(bench.device);
    const MDMData held = bench.device.Modem();
    MDMList list = EditorList();
    // The backup goes straight into the test's folder, which already exists.
    const BackupRequest request{dir.path(), "COM5"};
    DriverComparison check;
    std::vector<DevicePhase> phases;
    const ExchangeOutcome outcome = QuickWriteModem(
        list.Modems[0], EditorGprs(), [&](const DeviceStep& step) { phases.push_back(step.phase); },
        &check, &request);
    ASSERT_TRUE(outcome.ok) << ::testing::PrintToString(outcome.messages);
    const std::vector<std::string> requests = bench.Requests();
    const auto firstWrite = std::find_if(requests.begin(), requests.end(), IsWrite);
    // Exactly one parameter read comes before the first write. It serves as both the backup and
    // the quick write's own read, and the one read after the write belongs to the check.
    EXPECT_EQ(std::count_if(requests.begin(), firstWrite,
                            [](const std::string& r) { return StartsWith(r, ParamsRead); }),
              1);
    // The read after the write is the check's own.
    EXPECT_EQ(std::count_if(firstWrite, requests.end(),
                            [](const std::string& r) { return StartsWith(r, ParamsRead); }),
              1);
    ASSERT_FALSE(phases.empty());
    // The progress callback reported a backup phase, and its last phase was the strings.
    EXPECT_NE(std::find(phases.begin(), phases.end(), DevicePhase::Backup), phases.end());
    EXPECT_EQ(phases.back(), DevicePhase::Strings);

    MDMList backup;
    Mdm28_GPRSPrm backupGprs;
    std::string messages;
    ASSERT_TRUE(LoadDrvFile(outcome.backupFile, backup, &backupGprs, messages)) << messages;
    EXPECT_TRUE(CompareDrivers(held, AsWritten(backup, backupGprs)).empty());
}

TEST(DeviceBackup, NamesSayWhenWhereAndWhichFirmware) {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 18;
    local.tm_hour = 1;
    local.tm_min = 30;
    local.tm_sec = 15;
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    // The name is date and time to the second, then the port, then "v" and the firmware, with the
    // .dmdrv extension. The port "/dev/pts/3" becomes "pts_3": the /dev/ prefix is dropped and the
    // remaining slash becomes an underscore.
    EXPECT_EQ(BackupFileName(when, "COM5", "1.028"), "20261218-013015_COM5_v1.028.dmdrv");
    EXPECT_EQ(BackupFileName(when, "/dev/pts/3", "1.100"), "20261218-013015_pts_3_v1.100.dmdrv");
}

// Newest first by the time in the name; what is not named as a backup is neither listed nor
// ever deleted.
TEST(DeviceBackup, TheFolderIsListedNewestFirstAndKeptToItsLimit) {
    TempDir dir("backup-list");
    // None of these is a backup name: one has the wrong extension, one a seven-digit date, one no
    // version. The directory made next has a proper name but is not a file. None of them may be
    // listed or removed.
    const std::vector<std::string> others = {"notes.txt", "20261218-013015_COM5_v1.028.mdrv",
                                             "2026121-013015_COM5_v1.028.dmdrv",
                                             "20261218-013015_COM5.dmdrv"};
    for (const std::string& name : others) {
        Touch(dir / name);
    }
    fs::create_directory(dir / "20261218-013016_COM6_v1.028.dmdrv");
    // 500 backups of a year before, one a minute.
    for (int i = 0; i < int(BackupsKept); ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "20251218-%02d%02d00_COM5_v1.028.dmdrv", i / 60, i % 60);
        Touch(dir / name);
    }
    Touch(dir / "20251218-000000_COM5_v1.028-2.dmdrv");
    ASSERT_EQ(ListBackups(dir.path()).size(), BackupsKept + 1);

    MDMList device;
    device.Modems[0] = Modem("Held", {"ATZ"});
    Mdm28_GPRSPrm gprs = DeviceGprs();
    // Two more saves bring the count to three over the limit. Pruning must remove the three
    // oldest: both files named 00:00 and the one at 00:01.
    const fs::path first = SaveBackup(dir.path(), "/dev/ttyS1", "1.028", device, gprs);
    const fs::path second = SaveBackup(dir.path(), "/dev/ttyS1", "1.028", device, gprs);
    // Two in one second are both kept (unless the clock moved on between them).
    EXPECT_NE(first, second);

    const std::vector<BackupInfo> listed = ListBackups(dir.path());
    ASSERT_EQ(listed.size(), BackupsKept);
    // Newest first: the two new saves, then the older ones. The oldest left is 00:02, at the back,
    // and 00:03 sits just before it.
    EXPECT_EQ(listed[0].file, second);
    EXPECT_EQ(listed[1].file, first);
    EXPECT_EQ(listed[0].modemName, "Held");
    EXPECT_EQ(listed[0].port, "ttyS1");
    EXPECT_EQ(listed.back().time, "2025-12-18 00:02:00");
    EXPECT_EQ(listed[BackupsKept - 2].file.filename(), "20251218-000300_COM5_v1.028.dmdrv");
    EXPECT_FALSE(fs::exists(dir / "20251218-000000_COM5_v1.028.dmdrv"));
    EXPECT_FALSE(fs::exists(dir / "20251218-000000_COM5_v1.028-2.dmdrv"));
    EXPECT_FALSE(fs::exists(dir / "20251218-000100_COM5_v1.028.dmdrv"));
    for (const std::string& name : others) {
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    }
    EXPECT_TRUE(fs::is_directory(dir / "20261218-013016_COM6_v1.028.dmdrv"));

    // With a limit of 1 only the newest save is left.
    PruneBackups(dir.path(), 1);
    ASSERT_EQ(ListBackups(dir.path()).size(), 1u);
    EXPECT_EQ(ListBackups(dir.path())[0].file, second);
}

#ifndef _WIN32
// XDG_DATA_HOME is used only when it is an absolute path. A relative, empty or unset value falls
// back to HOME's .local/share, and the program's own subfolder is appended in both cases.
TEST(DeviceBackup, TheDefaultFolderFollowsTheUsersDataFolder) {
    const struct {
        const char* xdg; // nullptr: unset
        const char* expected;
    } cases[] = {
        {"/data/me", "/data/me/Korvex/ORMI28_Modem/backups"},
        {"relative/data", "/home/me/.local/share/Korvex/ORMI28_Modem/backups"},
        {"", "/home/me/.local/share/Korvex/ORMI28_Modem/backups"},
        {nullptr, "/home/me/.local/share/Korvex/ORMI28_Modem/backups"},
    };
    // HOME and XDG_DATA_HOME are copied before setenv can invalidate the pointers, so both can be
    // put back for the later tests in this binary. QtTestEnvironment points XDG_DATA_HOME at the
    // test folder.
    const char* oldHome = std::getenv("HOME");
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    const std::string home = oldHome != nullptr ? oldHome : "";
    const std::string xdg = oldXdg != nullptr ? oldXdg : "";
    setenv("HOME", "/home/me", 1);
    for (const auto& c : cases) {
        if (c.xdg != nullptr) {
            setenv("XDG_DATA_HOME", c.xdg, 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        EXPECT_EQ(DefaultBackupFolder(), fs::path(c.expected)) << (c.xdg ? c.xdg : "unset");
    }
    unsetenv("HOME");
    // Without HOME there is no default folder, and the result is an empty path.
    EXPECT_TRUE(DefaultBackupFolder().empty());
    setenv("HOME", home.c_str(), 1);
    if (oldXdg != nullptr) {
        setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
}
#endif
