/*
 * Saves what the device holds into a backup file before a write, and keeps the backup folder to a
 * bounded number of files. BackUpDevice reads the GPRS settings, then the driver, and hands both
 * to SaveBackup. SaveBackup names the file from the time, the port and the firmware, writes it and
 * deletes the oldest others. The name is the only index: ParseBackupName takes it apart again.
 * FindBackups, ListBackups and PruneBackups see only files whose names parse, ordered newest first
 * by NewerFirst.
 */
#include "device/DeviceBackup.h"

#include "device/Common.h"
#include "device/DeviceExchange.h"
#include "device/DmMain.h"
#include "device/MainFmFunctions.h"
#include "model/DrvFile.h"
#include "model/FileIO.h"
#include "model/SystemErrorText.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>

namespace mdrv {
namespace {

namespace fs = std::filesystem;

constexpr const char* BackupExtension = ".dmdrv";

// A backup's name taken apart: "20261218-013015_COM5_v1.028.dmdrv", with "-2" before the
// extension for a second backup of the same port in the same second.
struct BackupName {
    std::string stamp; // "20261218-013015"
    std::string port;
    std::string firmware;
    int number = 1;
};

bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "20261218-013015": eight digits, a dash, six digits.
bool IsStamp(std::string_view text) {
    // Fixed width makes a plain string comparison of two stamps chronological, which NewerFirst
    // relies on.
    return text.size() == 15 && text[8] == '-' && AllDigits(text.substr(0, 8)) &&
           AllDigits(text.substr(9));
}

std::optional<BackupName> ParseBackupName(const std::string& name) {
    const std::string_view extension = BackupExtension;
    std::string_view rest = name;
    if (rest.size() <= extension.size() || !rest.ends_with(extension)) {
        return std::nullopt;
    }
    rest.remove_suffix(extension.size());
    // At least 17 characters: the stamp, '_' and one more, so the port part cannot be empty.
    if (rest.size() < 17 || !IsStamp(rest.substr(0, 15)) || rest[15] != '_') {
        return std::nullopt;
    }
    const std::string_view stamp = rest.substr(0, 15);
    rest.remove_prefix(16);
    // The port may hold "_v" itself; the firmware's "_v" is the last one.
    const std::size_t version = rest.rfind("_v");
    if (version == std::string_view::npos || version == 0) {
        return std::nullopt;
    }
    const std::string_view port = rest.substr(0, version);
    // For "20261218-013015_COM5_v1.028-2.dmdrv" this gives port "COM5", firmware "1.028-2", then
    // number 2 and firmware "1.028" after the dash is split off.
    std::string_view firmware = rest.substr(version + 2);
    std::string_view number;
    if (const std::size_t dash = firmware.find('-'); dash != std::string_view::npos) {
        number = firmware.substr(dash + 1);
        firmware = firmware.substr(0, dash);
        // More than six digits is rejected, which keeps std::stoi below within int.
        if (!AllDigits(number) || number.size() > 6) {
            return std::nullopt;
        }
    }
    // The firmware must be digits, one full stop, then digits, as FirmwareText writes it; "1.0.2"
    // fails because the part after the first stop holds another stop.
    const std::size_t dot = firmware.find('.');
    if (dot == std::string_view::npos || !AllDigits(firmware.substr(0, dot)) ||
        !AllDigits(firmware.substr(dot + 1))) {
        return std::nullopt;
    }
    return BackupName{std::string(stamp), std::string(port), std::string(firmware),
                      number.empty() ? 1 : std::stoi(std::string(number))};
}

struct FoundBackup {
    fs::path file;
    BackupName name;
};

// Later stamp first, then the higher counter, then the file name, so ties still sort in one fixed
// order.
bool NewerFirst(const FoundBackup& a, const FoundBackup& b) {
    if (a.name.stamp != b.name.stamp) {
        return a.name.stamp > b.name.stamp;
    }
    if (a.name.number != b.name.number) {
        return a.name.number > b.name.number;
    }
    return a.file.filename() > b.file.filename();
}

// The regular files of `folder` named as backups, newest first; nothing when it cannot be read.
std::vector<FoundBackup> FindBackups(const fs::path& folder) {
    std::vector<FoundBackup> found;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // A link is not ours to follow: deleting it when pruning would leave its target.
        std::error_code statusError;
        // is_regular_file follows links, so the is_symlink test is what keeps out a link to a
        // regular file; an entry whose status cannot be read is skipped.
        if (!it->is_regular_file(statusError) || it->is_symlink(statusError)) {
            continue;
        }
        if (auto name = ParseBackupName(PathText(it->path().filename()))) {
            found.push_back({it->path(), std::move(*name)});
        }
    }
    std::sort(found.begin(), found.end(), NewerFirst);
    return found;
}

std::string DisplayTime(const std::string& stamp) {
    // "20261218-013015" -> "2026-12-18 01:30:15"
    return stamp.substr(0, 4) + '-' + stamp.substr(4, 2) + '-' + stamp.substr(6, 2) + ' ' +
           stamp.substr(9, 2) + ':' + stamp.substr(11, 2) + ':' + stamp.substr(13, 2);
}

std::string ModemNameOf(const fs::path& file) {
    MDMList list;
    std::string messages;
    // A file that does not load shows an empty name rather than stopping the list.
    return LoadDrvFile(file, list, nullptr, messages) ? list.Modems[0].Name : std::string();
}

fs::path EnvironmentPath(const char* name) {
#ifdef _WIN32
    // The name is widened byte by byte, which holds for the ASCII names passed here; the value is
    // read wide so a non-ASCII path is kept whole.
    const std::wstring wide(name, name + std::char_traits<char>::length(name));
    const wchar_t* value = _wgetenv(wide.c_str());
#else
    const char* value = std::getenv(name);
#endif
    return value != nullptr ? fs::path(value) : fs::path();
}

// The folder made for the backups is the owner's alone: each file in it holds a password.
void MakeFolder(const fs::path& folder) {
    std::error_code error;
    if (fs::is_directory(folder, error)) {
        return;
    }
    // An existing folder was returned above with its permissions untouched; create_directories
    // giving false without an error is not treated as a failure.
    if (!fs::create_directories(folder, error) && error) {
        throw FileError("не удалось создать папку \"" + PathText(folder) +
                        "\": " + SystemErrorText(error));
    }
#ifndef _WIN32
    // owner_all with replace leaves read, write and search for the owner only; an error here is
    // ignored.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
#endif
}

// The steps of the backup's reads, told as the backup's own phase.
DeviceProgress AsBackupSteps(const DeviceProgress& progress) {
    if (!progress) {
        return {};
    }
    // The callback keeps a reference to progress, so it must not outlive it; BackUpDevice holds
    // both for the length of its call.
    return [&progress](const DeviceStep& step) {
        const std::string text = std::string(BackupStepText) + ": " + std::string(step.text);
        progress({DevicePhase::Backup, text, step.k, step.n});
    };
}

std::string FirmwareText(double version) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", version);
    return text;
}

std::string WithoutFullStop(std::string text) {
    // Trailing stops and spaces are removed so the reason, joined with ". " in BackupFailedText,
    // ends with exactly one stop.
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

} // namespace

fs::path DefaultBackupFolder() {
#ifdef _WIN32
    const fs::path local = EnvironmentPath("LOCALAPPDATA");
    return local.empty() ? local : local / "Korvex" / "ORMI28_Modem" / "Backups";
#else
    fs::path data = EnvironmentPath("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, like an unset one, and ~/.local/share is used instead;
    // without HOME the empty path is returned.
    if (!data.is_absolute()) {
        const fs::path home = EnvironmentPath("HOME");
        if (home.empty()) {
            return {};
        }
        data = home / ".local" / "share";
    }
    return data / "Korvex" / "ORMI28_Modem" / "backups";
#endif
}

std::vector<BackupInfo> ListBackups(const fs::path& folder) {
    std::vector<BackupInfo> backups;
    for (const FoundBackup& found : FindBackups(folder)) {
        backups.push_back({found.file, DisplayTime(found.name.stamp), found.name.port,
                           found.name.firmware, ModemNameOf(found.file)});
    }
    return backups;
}

std::string PortFileName(const std::string& port) {
    std::string_view name = port;
    // "/dev/ttyUSB0" becomes "ttyUSB0" and "\\.\COM5" becomes "COM5"; both prefixes are tried in
    // turn.
    for (const std::string_view prefix : {"/dev/", "\\\\.\\"}) {
        if (name.substr(0, prefix.size()) == prefix) {
            name.remove_prefix(prefix.size());
        }
    }
    std::string safe;
    for (const char c : name) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_';
        safe += kept ? c : '_';
    }
    // Leading underscores are dropped, and an empty or all-underscore result becomes "port", so
    // the port part is never empty, as ParseBackupName requires.
    const std::size_t start = safe.find_first_not_of('_');
    return start == std::string::npos ? "port" : safe.substr(start);
}

std::string BackupFileName(std::time_t when, const std::string& port, const std::string& firmware) {
    const std::tm local = LocalTime(when);
    char stamp[32];
    // The same fifteen-character form that IsStamp accepts.
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return std::string(stamp) + '_' + PortFileName(port) + "_v" + firmware + BackupExtension;
}

fs::path SaveBackup(const fs::path& folder, const std::string& port, const std::string& firmware,
                    MDMList& device, Mdm28_GPRSPrm& gprs, std::size_t kept) {
    MakeFolder(folder);
    const std::string name = BackupFileName(std::time(nullptr), port, firmware);
    fs::path file = folder / name;
    std::error_code error;
    // symlink_status counts even a dangling link as a taken name; the counter starts at 2, giving
    // "-2" and then "-3" before the extension, forms that ParseBackupName reads back.
    for (int number = 2; fs::exists(fs::symlink_status(file, error)); ++number) {
        const std::string stem =
            name.substr(0, name.size() - std::string_view(BackupExtension).size());
        file = folder / (stem + '-' + std::to_string(number) + BackupExtension);
    }
    std::string messages;
    if (!SaveDrvFile(file, device, &gprs, messages)) {
        throw FileError(messages);
    }
    // The backup just written stays even when the clock says it is older than the others.
    std::size_t left = kept > 0 ? kept - 1 : 0;
    for (const FoundBackup& found : FindBackups(folder)) {
        if (found.file == file) {
            continue;
        }
        if (left > 0) {
            --left;
        } else {
            fs::remove(found.file, error);
        }
    }
    return file;
}

void PruneBackups(const fs::path& folder, std::size_t kept) {
    const std::vector<FoundBackup> found = FindBackups(folder);
    std::error_code error;
    // Keeps the first kept entries of the newest-first list; kept 0 removes every backup.
    for (std::size_t i = kept; i < found.size(); ++i) {
        fs::remove(found[i].file, error);
    }
}

std::string BackupFailedText(const std::string& why) {
    return "Резервная копия прибора не сделана: " + WithoutFullStop(why) +
           ". Запись не начата. Чтобы записать без резервной копии, снимите флажок «Резервная "
           "копия перед записью» в окне «Настройки…» (в mdrv: ключ --no-backup).";
}

bool BackUpDevice(const BackupRequest& request, MDMList& device, Mdm28_GPRSPrm& gprs,
                  fs::path& file, std::string& why, const DeviceProgress& progress) {
    const DeviceProgress steps = AsBackupSteps(progress);
    TellProgress(steps, DevicePhase::Backup, "чтение GPRS параметров");
    // The GPRS read must come before the driver read: it supplies the password that is set just
    // below for masking.
    if (!ReadGPRSFromDevice(gprs, DevicePack())) {
        why = WithLineFailure(gprs.ErrorText);
        return false;
    }
    // The device's strings may hold its password: the log masks it there.
    DataModule().DriverPasswordPlaces().readPassword = gprs.Pwd;
    if (!ReadModemFromDevice(device, DevicePack(), steps)) {
        why = WithLineFailure(device.ErrorText);
        return false;
    }
    TakeGPRSSchedule(gprs, device.Modems[0]);
    TellProgress(steps, DevicePhase::Backup, "сохранение файла");
    try {
        // An empty request port falls back to the open device port; a FileError from the folder or
        // the save becomes why, and file is set only on success.
        file = SaveBackup(request.folder, request.port.empty() ? DevPortName() : request.port,
                          FirmwareText(CurrentDevInfo().Version), device, gprs);
    } catch (const FileError& error) {
        why = error.what();
        return false;
    }
    return true;
}

} // namespace mdrv
