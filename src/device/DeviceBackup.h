#pragma once
// The backup of a device before a write: what the device held, read in the write's own job and
// kept as a device-data file named by time, port and firmware, the newest BackupsKept of them.

#include "device/MdmDevice.h"
#include "model/GprsPrm.h"
#include "model/MdmData.h"

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mdrv {

// Where backups go unless the user chose a folder: Windows
// %LOCALAPPDATA%\Korvex\ORMI28_Modem\Backups, Linux $XDG_DATA_HOME/Korvex/ORMI28_Modem/backups
// ($HOME/.local/share when XDG_DATA_HOME is unset or not absolute). Empty when neither the
// profile nor the home folder is known.
std::filesystem::path DefaultBackupFolder();

inline constexpr std::size_t BackupsKept = 500;

// What the backup's steps begin with in the progress: "Резервная копия: чтение строк с 5".
inline constexpr std::string_view BackupStepText = "Резервная копия";

// A write makes a backup when `folder` is not empty.
struct BackupRequest {
    std::filesystem::path folder;
    std::string port; // as the user named it; the data module's port when empty
};

struct BackupInfo {
    std::filesystem::path file;
    std::string time;      // local time "2026-12-18 01:30:15"
    std::string port;      // as the file name carries it: "COM5", "ttyUSB0", "pts_3"
    std::string firmware;  // "1.028"
    std::string modemName; // the name of the driver it holds, Windows-1251 as in the model
};

// The backups in `folder`, newest first; files that are not backups are left out. A backup
// whose file cannot be read is listed with an empty modem name.
std::vector<BackupInfo> ListBackups(const std::filesystem::path& folder);

// The port's name made safe for a file name: "/dev/ttyUSB0" -> "ttyUSB0", "/dev/pts/3" ->
// "pts_3", "COM3" -> "COM3".
std::string PortFileName(const std::string& port);

// "20261218-013015_COM5_v1.028.dmdrv"; `firmware` as "1.028".
std::string BackupFileName(std::time_t when, const std::string& port, const std::string& firmware);

// The device's driver (slot 1 of `device`) and GPRS settings saved as a new private backup in
// `folder` (created when missing), then the backups beyond `kept` deleted, the oldest first.
// A name already taken in the same second gets "-2", "-3"... before its extension. The file
// written; FileError when it could not be.
std::filesystem::path SaveBackup(const std::filesystem::path& folder, const std::string& port,
                                 const std::string& firmware, MDMList& device, Mdm28_GPRSPrm& gprs,
                                 std::size_t kept = BackupsKept);

// Deletes the backups in `folder` beyond the newest `kept`; other files stay.
void PruneBackups(const std::filesystem::path& folder, std::size_t kept = BackupsKept);

// The first line of a write that did not start because its backup failed, with `why` and how to
// write without one.
std::string BackupFailedText(const std::string& why);

// Inside a running job, the device identified: reads the GPRS settings and the driver into
// `device` and `gprs`, telling each step as DevicePhase::Backup, and saves them as a backup.
// False with the reason in `why` when a read or the save failed.
bool BackUpDevice(const BackupRequest& request, MDMList& device, Mdm28_GPRSPrm& gprs,
                  std::filesystem::path& file, std::string& why,
                  const DeviceProgress& progress = {});

} // namespace mdrv
