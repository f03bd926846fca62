#pragma once
// The editor's commands on its document: the file commands, the download and the device
// commands. Each one first takes the pages' edits into the session, asks before it replaces
// unsaved work, runs, and tells the user what came of it. While one waits on the device or
// the network the window offers nothing that would store, save or change the document or
// the port, so commands never trample each other.

#include "app/Prompts.h"
#include "device/CommissioningRecord.h"
#include "device/DeviceExchange.h"
#include "model/DrvFile.h"
#include "session/EditorSession.h"

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMainWindow;

namespace mdrv {

class CompareDialog;
struct CompareTexts;
class ExchangeLog;
class DeviceActivity;
class FormStorage;
class PortSelector;

inline constexpr const char* DrvFileFilter =
    "Modem driver Files (*.mdrv)|*.mdrv|Compressed driver (*.cmdrv)|*.cmdrv";
inline constexpr const char* GprsFileFilter =
    "GPRS Settings Files (*.gpdat)|*.gpdat|Compressed GPRS settings (*.cgpdat)|*.cgpdat";
inline constexpr const char* DevFileFilter =
    "Device modem driver Files (*.dmdrv)|*.dmdrv|Compressed device driver (*.cdmdrv)|*.cdmdrv";

// A path as the user sees it (in a dialog, the title); bytes that are not UTF-8 show as
// replacement characters.
QString NameOf(const std::filesystem::path& path);
// A file name from a dialog or a drop as the model's path.
std::filesystem::path ToPath(const QString& fileName);

// The stored list of the data files last read or saved, newest first, one per line.
inline constexpr const char* RecentFilesKey = "RecentFiles";
inline constexpr int RecentFilesMax = 8;
// The stored list's names, at most RecentFilesMax of them, whatever the settings hold.
QStringList RecentFilesOf(const QString& recent);
// `recent` with `fileName` moved or added to its front, at most RecentFilesMax names.
QString WithRecentFile(const QString& recent, const QString& fileName);

// The name with its extension replaced by (or, without one, extended with) `extension`.
QString ForceExtension(const QString& fileName, const QString& extension);
// The name a save dialog's answer is written under. A typed extension that is one of the
// dialog's `extensions`, in any letter case, decides the kind, and the name gets it as spelled
// there, which is how the reader and the writer know it; any other name gets the extension of
// the filter chosen (`filterIndex` from 1), its own replaced.
QString SavedFileName(const QString& fileName, const QStringList& extensions, int filterIndex);

// What the commands need of the window around them.
class EditorView {
public:
    virtual ~EditorView() = default;
    // Page edits not yet in the document go into it, an open cell of the grid included.
    virtual void StorePages() = 0;
    // The pages show the document again; `firstModem` selects slot 1, as a new document does.
    virtual void ShowDocument(bool firstModem) = 0;
    virtual int SelectedModem() const = 0;
    // Offers or withdraws everything that stores, saves or changes the document or the port.
    virtual void SetEditingEnabled(bool enabled) = 0;
};

// The window's parts the commands report through.
struct CommandContext {
    EditorSession& session;
    Prompts& prompts;
    FormStorage& store;
    EditorView& view;
    QMainWindow& window;
    DeviceActivity& activity;
    ExchangeLog& log;
    PortSelector& ports;
};

class DocumentCommands final : public QObject {
    Q_OBJECT
public:
    explicit DocumentCommands(const CommandContext& context);

    void OpenDatabase();
    // True when the database was saved.
    bool SaveDatabase();
    void OpenDeviceData();
    void SaveDeviceData();
    void OpenGprs();
    // True when the GPRS settings were saved.
    bool SaveGprs();
    // A file named on the command line or dropped on the window, read by its kind.
    void OpenDataFile(const std::filesystem::path& path);

    // --- the document's own file, a new one, the last one at start --------------------------
    // "Сохранить": the database into the file it was read from or saved to, without a
    // dialog; as SaveDatabase when it has none or one that holds something else. True when
    // the database was saved.
    bool SaveDatabaseInPlace();
    // "Новая база": after asking about unsaved changes of the database, every slot free and
    // no file name.
    void NewDatabase();
    // At start: the newest of the recent files, read by its kind. One that is gone or cannot
    // be read is a note in the status bar, and the document stays new.
    void OpenLastFile();

    void Download();
    void ReadDevice();
    void WriteDevice();
    void QuickWrite();
    // "Сравнить с прибором": the device's driver and GPRS settings, read into a copy, against
    // what a write of the selected modem with the page's settings would leave in the device.
    void CompareWithDevice();
    // Where the backups before a write go, from the settings; empty when the user turned the
    // backup off.
    std::filesystem::path BackupFolder() const;
    // The folder "Резервные копии…" lists: the chosen one, or the default.
    std::filesystem::path BackupListFolder() const;
    // "Вернуть в прибор": after the user agrees, the backup's modem and GPRS settings go into
    // the device as a write sends them, with a backup of the device first, and are checked.
    // The document stays as it is.
    void RestoreBackup(const std::filesystem::path& backup);
    // "Сравнить с прибором" for a backup: what the device holds against the backup.
    void CompareBackupWithDevice(const std::filesystem::path& backup);
    // "Сохранить протокол…": the record of the last write, when it was checked, as HTML or
    // PDF.
    void SaveRecord();
    bool HasRecord() const { return record_.has_value(); }
    // The comparison window, once a comparison or a write's check has shown it.
    CompareDialog* ComparisonWindow() const { return compare_; }

    // Before the document's `replaced` parts go: false when the user keeps them.
    bool MaySetAside(DocPart replaced);
    // True while a device command or the download waits.
    bool Busy() const { return busy_ != 0; }
    // Whether the window may close now. While a command waits it is cancelled, and the window
    // closes once the command has unwound; unsaved work is asked about first.
    bool MayClose();
    // How long the download waits for a silent server.
    void SetDownloadTimeout(int ms) { downloadTimeoutMs_ = ms; }

private:
    // Holds the window's editing while a command waits; a close asked for meanwhile
    // happens when the last one ends.
    class BusyScope;

    std::filesystem::path AskOpen(const char* filter, const char* stored);
    FileDialogRequest SaveRequest(const char* filter, const char* stored, const char* plain,
                                  const char* compressed) const;
    std::filesystem::path AskSave(const char* filter, const char* stored, const char* plain,
                                  const char* compressed);
    // A good file command says so in the status bar and joins the recent files; a failed one
    // shows its message.
    void Report(const FileOutcome& outcome, const std::filesystem::path& path, const char* done);
    // The name check before a save or a write, with its message.
    bool NamesUnique();
    struct FileKind;
    static const FileKind& KindOf(DataFileKind kind);
    // Reads `path` as `kind`; after a good read the pages show it. The caller reports.
    FileOutcome ReadFile(const FileKind& kind, const std::filesystem::path& path);
    // The database into `path` after the checks; the pages show what the file holds.
    bool WriteDatabase(const std::filesystem::path& path);
    void OpenWithDialog(DataFileKind kind);
    // Stores the pages, checks the names and that the selected slot holds a modem; false
    // (with the message shown) when the selected modem cannot be sent.
    bool SelectedModemReady();
    // Runs a device command with the status bar and the exchange log following it; the
    // caller holds a BusyScope.
    ExchangeOutcome RunOnDevice(const QString& what, int passes, const char* done,
                                const std::function<ExchangeOutcome(const DeviceProgress&)>& run);
    void FinishActivity(const ExchangeOutcome& outcome, const char* done);
    // In boxes, unless the user stopped the command himself: the status bar and the log
    // already say what the device holds then.
    void ShowOutcomeMessages(const std::vector<std::string>& messages);
    // After a write: a read-back that differs from what was sent goes to the log line by
    // line and into the comparison window; the other messages are shown when `tell`.
    void ReportReadBack(const ExchangeOutcome& outcome, const DriverComparison& check,
                        const QString& what, bool tell);
    void ShowComparison(const DriverComparison& comparison, const CompareTexts& texts);
    // The full write of `slot` of `list` with `gprs`, the device's backup first; a checked
    // write leaves its record. The device's read-back is left in `list` and `gprs`.
    ExchangeOutcome WriteDriver(const QString& title, MDMList& list, int slot, Mdm28_GPRSPrm& gprs,
                                DriverComparison& check);
    // The record of a write whose read-back was compared with what it sent.
    void KeepRecord(const ExchangeOutcome& outcome, const SentDriver& sent,
                    const Mdm28_GPRSPrm& gprs, const DriverComparison& check, WrittenParts parts);
    // A device-data file read into `list` and `gprs`; false with the message shown.
    bool ReadBackup(const std::filesystem::path& backup, MDMList& list, Mdm28_GPRSPrm& gprs);

    CommandContext c_;
    int busy_ = 0;
    bool closePending_ = false;
    bool userCancelled_ = false; // the last command ended by the user's cancel
    bool downloadCancel_ = false;
    int downloadTimeoutMs_;
    CompareDialog* compare_ = nullptr;
    std::optional<CommissioningRecord> record_;
};

} // namespace mdrv
