/*
 * Runs the window's file, download and device commands over the editor session. Each command asks
 * the user through the prompts, reads or writes through the session, redraws through the view, and
 * reports through the activity line, the exchange log and the stored settings. Commands share a
 * busy counter kept by BusyScope, which turns editing off while any command runs. A close asked
 * for during a command is held in closePending_ and done once the outermost scope unwinds. Most
 * commands check Busy() and, before replacing a part of the document, let the user save it; device
 * work goes through RunOnDevice, which always ends in FinishActivity.
 */
#include "app/DocumentCommands.h"

#include "app/CompareDialog.h"
#include "app/DeviceActivity.h"
#include "app/FormStorage.h"
#include "app/PortSelector.h"
#include "app/SettingsDialog.h"
#include "device/Common.h"
#include "device/ExchangeLog.h"
#include "device/MainFmFunctions.h"
#include "download/DriverDownload.h"
#include "model/DriverDiff.h"
#include "model/DrvFile.h"
#include "support/Codec1251.h"
#include "support/CommissioningReport.h"

#include <QMainWindow>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <iterator>
#include <system_error>

namespace mdrv {
namespace {

// What a good write says in the status bar and the log: it went in, and its read-back agrees.
const char* const WriteDoneVerified =
    "Запись в прибор завершена. Проверка: записано без расхождений";
// The done text QuickWrite passes to RunOnDevice. WriteDriver uses WriteDoneVerified for the full
// write and the backup restore.
const char* const QuickWriteDoneVerified =
    "Параметры модема записаны в прибор. Проверка: записано без расхождений";

// Asked instead of the plain question when the file is the document's own one.
const char* const ChangedOnDiskQuestion = "Файл изменён другой программой. Заменить его?";

// The slot is zero-based and shown one-based: slot 0 holding a modem named X gives "модем 1 «X»".
// The name is stored in cp1251 and converted for display.
QString ModemCaption(int slot, const MDMData& modem) {
    return QStringLiteral("модем %1 «%2»").arg(slot + 1).arg(FromCp1251(modem.Name));
}

// Whether the modem holds the record's schedule, as the quick write gives it once the device
// has taken it.
bool HoldsSchedule(const MDMData& modem, const Mdm28_GPRSPrm& gprs) {
    // Works on a copy, so the modem given is untouched. If applying the record's schedule changes
    // nothing, the modem already carries that schedule.
    MDMData given = modem;
    GiveGPRSSchedule(gprs, given);
    return given == modem;
}

// Any part other than PartDatabase, PartBoth included, gets the GPRS text.
QString UnsavedDetail(DocPart part) {
    return part == PartDatabase ? QStringLiteral("База драйверов модемов изменена и не сохранена.")
                                : QStringLiteral("GPRS параметры изменены и не сохранены.");
}

} // namespace

// The list is kept as one newline-separated string. Empty entries are dropped and at most
// RecentFilesMax names are returned.
QStringList RecentFilesOf(const QString& recent) {
    return recent.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(0, RecentFilesMax);
}

// Moves the name to the front, removing any earlier copy of it. "a\nb\nc" with "b" gives
// "b\na\nc". When the list is full, a new name pushes the oldest one off the end.
QString WithRecentFile(const QString& recent, const QString& fileName) {
    QStringList names = RecentFilesOf(recent);
    names.removeAll(fileName);
    names.prepend(fileName);
    return names.mid(0, RecentFilesMax).join(QLatin1Char('\n'));
}

// Takes the native string of the path: wide on Windows, otherwise narrow bytes read as UTF-8.
QString NameOf(const std::filesystem::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    return QString::fromStdString(path.native());
#endif
}

// Goes through UTF-8 and u8string, so the path gets the right characters whatever the system's
// narrow code page is.
std::filesystem::path ToPath(const QString& fileName) {
    const QByteArray utf8 = fileName.toUtf8();
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.constData()),
                                               static_cast<std::size_t>(utf8.size())));
}

// Only a dot after the last slash or backslash starts an extension. "x.txt" with ".mdrv" gives
// "x.mdrv", but "C:\a.b\file" keeps its whole name and becomes "C:\a.b\file.mdrv". With no dot,
// both indexes can be -1, and the whole name is kept.
QString ForceExtension(const QString& fileName, const QString& extension) {
    const qsizetype separator =
        std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > separator ? fileName.left(dot) : fileName;
    return stem + extension;
}

// A name that already ends in one of the extensions, in any case, gets that extension in the
// list's own spelling: "A.MDRV" becomes "A.mdrv". Otherwise the dialog's one-based filter index
// picks one: "base" with index 2 and {".mdrv", ".cmdrv"} gives "base.cmdrv".
QString SavedFileName(const QString& fileName, const QStringList& extensions, int filterIndex) {
    for (const QString& extension : extensions) {
        if (fileName.endsWith(extension, Qt::CaseInsensitive)) {
            return ForceExtension(fileName, extension);
        }
    }
    // Clamping maps an index below 1 to the first extension and one past the end to the last.
    const auto chosen =
        static_cast<qsizetype>(std::clamp(filterIndex, 1, static_cast<int>(extensions.size())));
    return ForceExtension(fileName, extensions[chosen - 1]);
}

// Counts nested commands in busy_. The first scope turns editing off; the last one turns it back
// on and carries out any close that was held back.
class DocumentCommands::BusyScope {
public:
    explicit BusyScope(DocumentCommands& commands) : commands_(commands) {
        // Post-increment, so only the scope that finds the counter at zero turns editing off.
        if (commands_.busy_++ == 0) {
            commands_.c_.view.SetEditingEnabled(false);
        }
    }
    ~BusyScope() {
        if (--commands_.busy_ != 0) {
            return;
        }
        commands_.c_.view.SetEditingEnabled(true);
        // MayClose sets this and refuses while busy. The close is posted with a zero timer, so it
        // runs from the event loop after the command's stack has unwound, and MayClose then finds
        // nothing busy.
        if (commands_.closePending_) {
            commands_.closePending_ = false;
            // MayClose called this with true, and FinishActivity skips its own call with false
            // while a close is pending. So the call with false is made here, before the window
            // closes.
            CancelDeviceWait(false);
            QMainWindow* window = &commands_.c_.window;
            QTimer::singleShot(0, window, [window] { window->close(); });
        }
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    DocumentCommands& commands_;
};

// Parented to the window, so it lives as long as the window does. The download timeout starts at
// DownloadTimeoutMs.
DocumentCommands::DocumentCommands(const CommandContext& context)
    : QObject(&context.window), c_(context), downloadTimeoutMs_(DownloadTimeoutMs) {}

// --- asking -----------------------------------------------------------------------------------

bool DocumentCommands::MaySetAside(DocPart replaced) {
    // Stores the pages first, so edits still only in the fields count as changes. The session
    // decides which parts hold unsaved changes; for each it calls the asker and, as needed,
    // SaveDatabase or SaveGprs.
    c_.view.StorePages();
    return c_.session.MaySetAside(
        replaced, [this](DocPart part) { return c_.prompts.AskSaveChanges(UnsavedDetail(part)); },
        [this](DocPart part) { return part == PartDatabase ? SaveDatabase() : SaveGprs(); });
}

// Called when the window is about to close. Returns false to keep it open for now.
bool DocumentCommands::MayClose() {
    if (Busy()) {
        // The wait ends at once; the window closes when the command has unwound, so nothing
        // the command still touches goes away under it.
        closePending_ = true;
        // Stops a running download, whose hooks read this flag through a pointer.
        downloadCancel_ = true;
        CancelDeviceWait(true);
        return false;
    }
    return MaySetAside(PartBoth);
}

namespace {

// The open dialogs' first filter, over every kind the command reads; the dialog is named by
// the stored value of its last file.
QString AllKindsTitle(std::string_view stored) {
    // Anything other than the two GPRS and device names, "DrvFileName" for instance, gets the
    // database title.
    if (stored == "GPRSFileName") {
        return QStringLiteral("Все файлы GPRS параметров");
    }
    if (stored == "DevFileName") {
        return QStringLiteral("Все файлы данных прибора");
    }
    return QStringLiteral("Все базы драйверов");
}

} // namespace

// `stored` names the setting that keeps the last file name. The same name with "Filter" added
// keeps the filter index last chosen.
std::filesystem::path DocumentCommands::AskOpen(const char* filter, const char* stored) {
    // The dialog starts with the filter chosen in it last; at first with all the kinds it
    // reads, so that no file of the command is hidden.
    const QString filterKey = QString::fromUtf8(stored) + QStringLiteral("Filter");
    const QString filters = OpenDialogFilter(AllKindsTitle(stored), QString::fromUtf8(filter));
    const int last = c_.store.Integer(filterKey);
    // Any stored index outside 1..count of filters falls back to 1, the all-kinds filter.
    const int index = last >= 1 && last <= NameFiltersOf(filters).size() ? last : 1;
    const std::optional<FileDialogAnswer> answer =
        c_.prompts.OpenFile({filters, index, c_.store.Text(stored)});
    // A cancelled dialog gives an empty path, which every caller takes as no file.
    if (!answer) {
        return {};
    }
    // The name and filter are remembered only after a choice is made.
    c_.store.Set(stored, answer->fileName);
    c_.store.Set(filterKey, answer->filterIndex);
    return ToPath(answer->fileName);
}

FileDialogRequest DocumentCommands::SaveRequest(const char* filter, const char* stored,
                                                const char* plain, const char* compressed) const {
    // The document's own file comes first when it is of this kind, as a save of the file
    // being edited; otherwise the name last saved to. The filter is that of the name's kind,
    // which is the one last used; the compressed one when there is no such name.
    const auto kindOf = [plain, compressed](const QString& name) {
        // Kind 1 is the plain extension and kind 2 the compressed one, in the order AskSave lists
        // them for SavedFileName. "base.CMDRV" gives 2 and anything else gives 0.
        return name.endsWith(QString::fromUtf8(plain), Qt::CaseInsensitive)        ? 1
               : name.endsWith(QString::fromUtf8(compressed), Qt::CaseInsensitive) ? 2
                                                                                   : 0;
    };
    const QString current = NameOf(c_.session.FileName());
    // An open "x.mdrv" starts the database save dialog on that same name with filter 1.
    if (const int index = kindOf(current); index != 0) {
        return {QString::fromUtf8(filter), index, current};
    }
    const QString last = c_.store.Text(stored);
    const int index = kindOf(last);
    // With no name of this kind, the compressed filter is offered.
    return {QString::fromUtf8(filter), index != 0 ? index : 2, last};
}

// Returns the chosen path, with its extension forced to the plain or compressed one, or an empty
// path on cancel.
std::filesystem::path DocumentCommands::AskSave(const char* filter, const char* stored,
                                                const char* plain, const char* compressed) {
    const QStringList extensions{QString::fromUtf8(plain), QString::fromUtf8(compressed)};
    const std::optional<QString> fileName = ChooseSaveTarget(
        c_.prompts, SaveRequest(filter, stored, plain, compressed),
        [&extensions](const FileDialogAnswer& answer) {
            return SavedFileName(answer.fileName, extensions, answer.filterIndex);
        },
        [this](const QString& target) {
            // A target the session knows was changed by another program gets the changed-on-disk
            // question instead of the plain replace question.
            return c_.session.ChangedOnDisk(ToPath(target))
                       ? QString::fromUtf8(ChangedOnDiskQuestion)
                       : ReplaceQuestion(target);
        });
    if (!fileName) {
        return {};
    }
    // Kept as the next save's default name in SaveRequest.
    c_.store.Set(stored, *fileName);
    return ToPath(*fileName);
}

void DocumentCommands::Report(const FileOutcome& outcome, const std::filesystem::path& path,
                              const char* done) {
    // Reports a read or write in the status line. On success the file also goes to the top of the
    // recent list.
    const QString name = NameOf(path);
    if (outcome.ok) {
        c_.activity.Notice(QString::fromUtf8(done) + QStringLiteral(": ") + name);
        c_.store.Set(RecentFilesKey, WithRecentFile(c_.store.Text(RecentFilesKey), name));
        // A read that could not take everything says what it left behind.
        if (!outcome.message.empty()) {
            c_.prompts.ShowMessage(MessageKind::Warning, QString::fromUtf8(outcome.message));
        }
        return;
    }
    // A failure never touches the recent list; its message, if any, comes up as an error box.
    c_.activity.Notice(QStringLiteral("Не выполнено: ") + name);
    if (!outcome.message.empty()) {
        c_.prompts.ShowMessage(MessageKind::Error, QString::fromUtf8(outcome.message));
    }
}

// --- files ------------------------------------------------------------------------------------

// How each kind of data file is read: what it replaces, where its last name is kept, and
// the session's reader.
struct DocumentCommands::FileKind {
    // The part set aside before the read. When it includes the database, the view redraws the
    // database too.
    DocPart replaced;
    const char* filter;
    const char* stored;
    // The session member that reads the file. It is called through the pointer in ReadFile.
    FileOutcome (EditorSession::*read)(const std::filesystem::path&);
    const char* done; // the status bar's line after a good read
};

// The kinds are built once. Any value other than Database and DeviceData maps to the GPRS kind. A
// device-data file replaces both parts.
const DocumentCommands::FileKind& DocumentCommands::KindOf(DataFileKind kind) {
    static const FileKind database{PartDatabase, DrvFileFilter, "DrvFileName",
                                   &EditorSession::OpenDatabase, "База драйверов прочитана"};
    static const FileKind deviceData{PartBoth, DevFileFilter, "DevFileName",
                                     &EditorSession::OpenDeviceData, "Данные прибора прочитаны"};
    static const FileKind gprs{PartGprs, GprsFileFilter, "GPRSFileName", &EditorSession::OpenGprs,
                               "GPRS параметры прочитаны"};
    return kind == DataFileKind::Database     ? database
           : kind == DataFileKind::DeviceData ? deviceData
                                              : gprs;
}

FileOutcome DocumentCommands::ReadFile(const FileKind& kind, const std::filesystem::path& path) {
    // The view redraws only after a good read; a failed read leaves the document showing as it
    // was.
    FileOutcome outcome = (c_.session.*kind.read)(path);
    if (outcome.ok) {
        // True for database and device-data files and false for a GPRS file.
        c_.view.ShowDocument((kind.replaced & PartDatabase) != 0);
    }
    return outcome;
}

// The order is busy check, then the offer to save the replaced part, then the dialog. Cancelling
// the dialog after a save leaves the saved document open.
void DocumentCommands::OpenWithDialog(DataFileKind which) {
    const FileKind& kind = KindOf(which);
    if (Busy() || !MaySetAside(kind.replaced)) {
        return;
    }
    const std::filesystem::path path = AskOpen(kind.filter, kind.stored);
    if (!path.empty()) {
        Report(ReadFile(kind, path), path, kind.done);
    }
}

void DocumentCommands::OpenDatabase() {
    OpenWithDialog(DataFileKind::Database);
}

void DocumentCommands::OpenDeviceData() {
    OpenWithDialog(DataFileKind::DeviceData);
}

void DocumentCommands::OpenGprs() {
    OpenWithDialog(DataFileKind::Gprs);
}

void DocumentCommands::OpenDataFile(const std::filesystem::path& path) {
    // The kind comes from classifying the file, not from a dialog's filter.
    const FileKind& kind = KindOf(ClassifyDataFile(path).kind);
    if (Busy() || !MaySetAside(kind.replaced)) {
        return;
    }
    // The name is remembered before the read, so it stays even if the read fails.
    c_.store.Set(kind.stored, NameOf(path));
    Report(ReadFile(kind, path), path, kind.done);
}

bool DocumentCommands::NamesUnique() {
    // Blocks saves and writes while two modems share a name, listing the clashes in a stop box.
    const std::vector<NameClash> clashes = FindNameClashes(c_.session.Database());
    if (clashes.empty()) {
        return true;
    }
    c_.prompts.ShowStop(QStringLiteral("Совпадение имен"),
                        QString::fromUtf8(DuplicateNamesText(clashes)));
    return false;
}

// Returns false when busy, on a name clash, on a cancelled dialog or on a failed write.
// MaySetAside uses this result as the saver's answer.
bool DocumentCommands::SaveDatabase() {
    if (Busy()) {
        return false;
    }
    c_.view.StorePages();
    if (!NamesUnique()) {
        return false;
    }
    const std::filesystem::path path = AskSave(DrvFileFilter, "DrvSaveFileName", ".mdrv", ".cmdrv");
    return !path.empty() && WriteDatabase(path);
}

bool DocumentCommands::WriteDatabase(const std::filesystem::path& path) {
    const FileOutcome outcome = c_.session.SaveDatabase(path);
    // Redraws without the database whatever the outcome, and before the report.
    c_.view.ShowDocument(false);
    Report(outcome, path, "База драйверов записана");
    return outcome.ok;
}

bool DocumentCommands::SaveGprs() {
    if (Busy()) {
        return false;
    }
    c_.view.StorePages();
    const std::filesystem::path path =
        AskSave(GprsFileFilter, "GPRSSaveFileName", ".gpdat", ".cgpdat");
    if (path.empty()) {
        return false;
    }
    const FileOutcome outcome = c_.session.SaveGprs(path);
    c_.view.ShowDocument(false);
    Report(outcome, path, "GPRS параметры записаны");
    return outcome.ok;
}

// Writes only the selected modem and the GPRS record to a device-data file.
void DocumentCommands::SaveDeviceData() {
    if (Busy()) {
        return;
    }
    c_.view.StorePages();
    const int slot = c_.view.SelectedModem();
    const std::filesystem::path path =
        AskSave(DevFileFilter, "DevSaveFileName", ".dmdrv", ".cdmdrv");
    // An invalid slot is checked only after the dialog, so the chosen name is already stored even
    // though nothing is written.
    if (path.empty() || slot < 0 || slot >= ModemSlotCount) {
        return;
    }
    // An export: the document and the pages stay as they are.
    const FileOutcome outcome = c_.session.SaveDeviceData(path, slot);
    Report(outcome, path, "Данные прибора записаны");
}

// --- the document's own file, a new one, the last one at start ------------------------------

bool DocumentCommands::SaveDatabaseInPlace() {
    // The session's current file name. Its extension decides whether the database may be written
    // over it.
    const std::filesystem::path own = c_.session.FileName();
    // A device-data file holds one modem with the GPRS settings: the database is not
    // written over it.
    const bool writable = own.extension() == ".mdrv" || own.extension() == ".cmdrv";
    if (!writable) {
        return SaveDatabase();
    }
    if (Busy()) {
        return false;
    }
    c_.view.StorePages();
    if (!NamesUnique()) {
        return false;
    }
    // The question comes up only when another program changed the file; answering no cancels the
    // save.
    if (c_.session.ChangedOnDisk(own) &&
        !c_.prompts.AskYesNo(QStringLiteral("Сохранение файла"),
                             QString::fromUtf8(ChangedOnDiskQuestion),
                             QStringLiteral("Заменить"))) {
        return false;
    }
    return WriteDatabase(own);
}

// Lets the user save the current database first, then clears it and redraws it.
void DocumentCommands::NewDatabase() {
    if (Busy() || !MaySetAside(PartDatabase)) {
        return;
    }
    c_.session.NewDatabase();
    c_.view.ShowDocument(true);
    c_.activity.Notice(QStringLiteral("Новая база"));
}

void DocumentCommands::OpenLastFile() {
    // Takes the first name in the recent list.
    const QStringList recent = RecentFilesOf(c_.store.Text(RecentFilesKey));
    if (recent.isEmpty()) {
        return;
    }
    const QString& name = recent.front();
    const std::filesystem::path path = ToPath(name);
    std::error_code error;
    // The error_code overload does not throw. A missing file or a missing folder only leaves a
    // note in the status line.
    if (!std::filesystem::is_regular_file(path, error)) {
        c_.activity.Notice(QStringLiteral("Последний файл не найден: ") + name);
        return;
    }
    // The user has not asked for this file yet: a failed read is a note, not a box in the
    // way of the window.
    const FileKind& kind = KindOf(ClassifyDataFile(path).kind);
    const FileOutcome outcome = ReadFile(kind, path);
    if (!outcome.ok) {
        c_.activity.Notice(QStringLiteral("Последний файл не прочитан: ") + name);
        return;
    }
    // Unlike OpenDataFile, the name is remembered only after a good read.
    c_.store.Set(kind.stored, name);
    Report(outcome, path, kind.done);
}

// --- download ---------------------------------------------------------------------------------

void DocumentCommands::Download() {
    // Fetches the driver database from the stored download host and puts it in place of the
    // current database.
    if (Busy() || !MaySetAside(PartDatabase)) {
        return;
    }
    const BusyScope busy(*this);
    // Cleared at the start; set again by the activity's cancel button or by MayClose.
    downloadCancel_ = false;
    const QString address = DownloadAddress(c_.store.Text("DownloadHost"));
    const QString shown = ShownDownloadAddress(address);
    c_.activity.Begin(QStringLiteral("Загрузка базы драйверов: ") + shown, 1,
                      [this] { downloadCancel_ = true; });
    c_.log.Attach();
    c_.log.BeginCommand("Загрузка базы драйверов: " + shown.toStdString());
    // The hourglass cursor stays up until the scope ends.
    const ScopedCursor cursor(crHourGlass);
    DownloadResult download;
    bool ok = false;
    // Closes the activity and the log exactly once, on the normal path and on the exception path.
    // On failure it logs the system's text and adds the user-facing line. A fault of Cancelled
    // marks the outcome as cancelled.
    const auto finish = [&] {
        ExchangeOutcome outcome{true, ok, {}, download.fault == DownloadFault::Cancelled};
        if (!ok) {
            // The words the user sees; the log keeps the system's own text as well.
            if (!download.error.empty()) {
                c_.log.Add(LogKind::Info, "Причина (текст системы): " + download.error);
            }
            outcome.messages.push_back("Ошибка чтения файла по адресу " + shown.toStdString() +
                                       ": " + DescribeDownloadFault(download));
        }
        FinishActivity(outcome, "База драйверов загружена");
    };
    try {
        DownloadHooks hooks;
        hooks.progress = [this](qint64 received, qint64 total) {
            c_.activity.Bytes(received, total);
        };
        hooks.cancel = &downloadCancel_;
        download = FetchDriverFile(address, downloadTimeoutMs_, DownloadMaxBytes, hooks);
        // Short-circuits: with a failed fetch or a close pending, Replace is never called and the
        // document stays as it was.
        ok = download.ok && !closePending_ &&
             c_.session.Replace(PartDatabase, "Загрузка базы драйверов",
                                [&download](EditorDocument& next) {
                                    return TakeDownloadedDatabase(download, next.database);
                                });
    } catch (...) {
        finish();
        // The activity is closed before the exception goes on.
        throw;
    }
    finish();
    if (ok) {
        c_.view.ShowDocument(true);
    } else if (!closePending_ && !userCancelled_) {
        c_.prompts.ShowMessage(MessageKind::Error,
                               QString::fromUtf8(DownloadFailedMessage) + shown +
                                   QLatin1Char('\n') +
                                   QString::fromStdString(DescribeDownloadFault(download)));
    }
}

// --- device -----------------------------------------------------------------------------------

ExchangeOutcome
DocumentCommands::RunOnDevice(const QString& what, int passes, const char* done,
                              const std::function<ExchangeOutcome(const DeviceProgress&)>& run) {
    // Cancelling from the activity ends the device wait at once. `passes` is how many device
    // passes the progress counts.
    c_.activity.Begin(what, passes, [] { CancelDeviceWait(true); });
    c_.log.Attach();
    c_.log.BeginCommand(what.toStdString());
    ExchangeOutcome outcome;
    try {
        // Each step the exchange reports goes through the log to the activity's progress.
        outcome = run(c_.log.Steps([this](const DeviceStep& step) { c_.activity.Step(step); }));
    } catch (...) {
        // On an exception, a started and failed outcome with no messages closes the activity and
        // the log before the exception goes on.
        FinishActivity({true, false, {}}, "");
        throw;
    }
    FinishActivity(outcome, done);
    return outcome;
}

void DocumentCommands::FinishActivity(const ExchangeOutcome& outcome, const char* done) {
    // Set on every finish. ShowOutcomeMessages and Download read it afterwards.
    userCancelled_ = outcome.cancelled;
    c_.log.Detach();
    // While closing, the cancel request stays in force until BusyScope clears it.
    if (!closePending_) {
        CancelDeviceWait(false);
    }
    // A job that never started and left no messages is taken as a port that would not open, and
    // the port selector reports it.
    if (!outcome.started && outcome.messages.empty()) {
        // The job did not begin: the port would not open.
        c_.activity.End(false, {});
        c_.ports.ReportPortFailure();
        return;
    }
    // The backup stays whatever became of the write after it.
    const QString backup = outcome.backupFile.empty()
                               ? QString()
                               : QStringLiteral("Резервная копия: ") + NameOf(outcome.backupFile);
    if (!backup.isEmpty()) {
        c_.log.Add(LogKind::Info, backup.toStdString());
    }
    c_.log.Outcome(outcome, done);
    c_.ports.NoteIdentifiedDevice();
    // With ok, the done text; otherwise the first message, or a generic line when there is none.
    QString text = outcome.ok                 ? QString::fromUtf8(done)
                   : outcome.messages.empty() ? QStringLiteral("Команда не выполнена")
                                              : QString::fromStdString(outcome.messages.front());
    if (!backup.isEmpty()) {
        text += QStringLiteral("; ") + backup;
    }
    c_.activity.End(outcome.ok, text);
    c_.ports.UpdateConnectionStatus();
}

void DocumentCommands::ShowOutcomeMessages(const std::vector<std::string>& messages) {
    // Error boxes only; the messages have already been logged by FinishActivity.
    if (closePending_ || userCancelled_) {
        return; // the user stopped it, or is closing the window: a cancelled wait is no news
    }
    for (const std::string& message : messages) {
        c_.prompts.ShowMessage(MessageKind::Error, QString::fromUtf8(message));
    }
}

// Stores the pages, then requires unique names and a valid slot whose modem has a name. Otherwise
// it warns and returns false.
bool DocumentCommands::SelectedModemReady() {
    c_.view.StorePages();
    if (!NamesUnique()) {
        return false;
    }
    const int slot = c_.view.SelectedModem();
    if (slot < 0 || slot >= ModemSlotCount || c_.session.Modem(slot).Name.empty()) {
        c_.prompts.ShowMessage(MessageKind::Warning, QString::fromUtf8(NoModemSelectedMessage));
        return false;
    }
    return true;
}

void DocumentCommands::ReadDevice() {
    if (Busy() || !MaySetAside(PartBoth)) {
        return;
    }
    // The scope ends after the messages, so editing stays off until the whole command has
    // reported.
    const BusyScope busy(*this);
    ExchangeOutcome outcome;
    const bool replaced =
        c_.session.Replace(PartBoth, "Чтение из прибора", [&](EditorDocument& next) {
            outcome =
                RunOnDevice(QStringLiteral("Чтение параметров модемов из прибора"), 1,
                            "Чтение из прибора завершено", [&next](const DeviceProgress& progress) {
                                return GetMdmData(next.database, next.gprs, progress);
                            });
            return outcome.ok && !closePending_;
        });
    if (replaced) {
        c_.view.ShowDocument(true);
    }
    ShowOutcomeMessages(outcome.messages);
}

// Writes the database to the device, then takes the modem read back from the device in place of
// the database.
void DocumentCommands::WriteDevice() {
    // The database becomes the modem read back from the device.
    if (Busy() || !SelectedModemReady() || !MaySetAside(PartDatabase)) {
        return;
    }
    const int slot = c_.view.SelectedModem();
    // Captioned before the replace, while the modem's name is still the one written.
    const QString what = ModemCaption(slot, c_.session.Modem(slot));
    const BusyScope busy(*this);
    ExchangeOutcome outcome;
    DriverComparison check;
    const bool replaced =
        c_.session.Replace(PartDatabase, "Запись в прибор", [&](EditorDocument& next) {
            outcome = WriteDriver(QStringLiteral("Запись параметров модемов в прибор"),
                                  next.database, slot, next.gprs, check);
            return outcome.ok && !closePending_;
        });
    if (replaced) {
        c_.view.ShowDocument(true);
    }
    ReportReadBack(outcome, check, what, true);
}

// A backup folder adds a third pass, a read before the write; without one there are two, the write
// and its read-back.
ExchangeOutcome DocumentCommands::WriteDriver(const QString& title, MDMList& list, int slot,
                                              Mdm28_GPRSPrm& gprs, DriverComparison& check) {
    const BackupRequest backup{BackupFolder(), {}};
    SentDriver sent;
    // The backup is one more pass of reading before the write and its read-back.
    ExchangeOutcome outcome =
        RunOnDevice(title, backup.folder.empty() ? 2 : 3, WriteDoneVerified,
                    [&](const DeviceProgress& progress) {
                        return PutMdmData(list, slot, gprs, &sent, progress, &check, &backup);
                    });
    // A record is kept or cleared after every write, failed ones included.
    KeepRecord(outcome, sent, gprs, check, WrittenParts::Driver);
    return outcome;
}

// Writes the selected modem's parameters from a copy of the document, with no save offer, as the
// database is not replaced. Only the schedule comes back into the session, and only when the
// copy's modem ends up holding it.
void DocumentCommands::QuickWrite() {
    if (Busy() || !SelectedModemReady()) {
        return;
    }
    const int slot = c_.view.SelectedModem();
    const QString what = ModemCaption(slot, c_.session.Modem(slot));
    const BusyScope busy(*this);
    ExchangeOutcome outcome;
    DriverComparison check;
    const BackupRequest backup{BackupFolder(), {}};
    const bool taken = c_.session.UseCopy([&](EditorDocument& copy) {
        // The slot was checked by SelectedModemReady.
        MDMData& modem = copy.database.Modems[static_cast<std::size_t>(slot)];
        // `sent` is the modem with the GPRS record applied, as the record of the write shows it;
        // `applied` is a separate copy of the record.
        SentDriver sent{modem, {}};
        Mdm28_GPRSPrm applied = copy.gprs;
        ApplyGPRSToModem(applied, sent.modem, &sent.fills);
        outcome = RunOnDevice(
            QStringLiteral("Запись параметров модема в прибор"), backup.folder.empty() ? 2 : 3,
            QuickWriteDoneVerified, [&](const DeviceProgress& progress) {
                // The copy's modem is passed on, and HoldsSchedule then checks whether it ended up
                // with the record's schedule.
                return QuickWriteModem(modem, copy.gprs, progress, &check, &backup);
            });
        KeepRecord(outcome, sent, copy.gprs, check, WrittenParts::ParamsOnly);
        // The device took the schedule even when the check after it failed.
        return HoldsSchedule(modem, copy.gprs);
    });
    if (taken) {
        // Copies the schedule into the session's modem at the same slot.
        c_.session.TakeScheduleIntoModem(slot);
    }
    // A failure shows in the status bar and the log only, as the command has always ended;
    // a read-back that differs shows its differences.
    ReportReadBack(outcome, check, what, false);
}

std::filesystem::path DocumentCommands::BackupFolder() const {
    // An empty path when backups before writes are off, which WriteDriver and QuickWrite count as
    // two passes.
    return StoredSettings(c_.store).backupBeforeWrite ? BackupListFolder()
                                                      : std::filesystem::path();
}

std::filesystem::path DocumentCommands::BackupListFolder() const {
    const QString chosen = StoredSettings(c_.store).backupFolder;
    // An empty chosen folder means the default backup folder.
    return chosen.isEmpty() ? DefaultBackupFolder() : ToPath(chosen);
}

void DocumentCommands::KeepRecord(const ExchangeOutcome& outcome, const SentDriver& sent,
                                  const Mdm28_GPRSPrm& gprs, const DriverComparison& check,
                                  WrittenParts parts) {
    // A write that failed before its check leaves nothing to sign, and the record of an
    // earlier one is not offered as this one's.
    if (!outcome.ok && check.Same()) {
        record_.reset();
        return;
    }
    // Stamped with the device info, the port and the current time.
    record_ = MakeCommissioningRecord(
        {outcome, sent, gprs, &check, CurrentDevInfo(), DevPortName(), std::time(nullptr), parts});
}

void DocumentCommands::SaveRecord() {
    // Does nothing until a write has left a record.
    if (!record_) {
        return;
    }
    const FileDialogRequest request{
        QStringLiteral("Протокол HTML (*.html)|*.html|Протокол PDF (*.pdf)|*.pdf"), 1, {}};
    const std::optional<QString> name =
        ChooseSaveTarget(c_.prompts, request, [](const FileDialogAnswer& answer) {
            return SavedFileName(answer.fileName, {QStringLiteral(".html"), QStringLiteral(".pdf")},
                                 answer.filterIndex);
        });
    if (!name) {
        return;
    }
    std::string error;
    if (!SaveCommissioningReport(*record_, ToPath(*name), error)) {
        c_.prompts.ShowMessage(MessageKind::Error, QString::fromStdString(error));
        return;
    }
    c_.activity.Notice(QStringLiteral("Протокол записи сохранен: ") + *name);
}

bool DocumentCommands::ReadBackup(const std::filesystem::path& backup, MDMList& list,
                                  Mdm28_GPRSPrm& gprs) {
    std::string messages;
    // A file that loads but has no name on its first modem is rejected too. Without reader
    // messages, a generic read failure line is shown.
    if (!LoadDrvFile(backup, list, &gprs, messages) || list.Modems[0].Name.empty()) {
        c_.prompts.ShowMessage(
            MessageKind::Error,
            QString::fromStdString(messages.empty() ? ReadFailureLine(backup) : messages));
        return false;
    }
    return true;
}

// Asks before reading the file. The backup's modem in slot 0 is written with its GPRS record; the
// session's document is not involved.
void DocumentCommands::RestoreBackup(const std::filesystem::path& backup) {
    if (Busy()) {
        return;
    }
    const QString question =
        QStringLiteral("Записать в прибор на порту %1 резервную копию «%2»? Драйвер и GPRS "
                       "параметры прибора будут заменены ею; документ в редакторе не изменится.")
            .arg(QString::fromStdString(DevPortName()), NameOf(backup.filename()));
    if (!c_.prompts.AskYesNo(QStringLiteral("Вернуть в прибор"), question,
                             QStringLiteral("Вернуть"))) {
        return;
    }
    MDMList list;
    Mdm28_GPRSPrm gprs;
    if (!ReadBackup(backup, list, gprs)) {
        return;
    }
    // Taken only after the question and the file read, so a refused or unreadable backup never
    // marks the window busy.
    const BusyScope busy(*this);
    DriverComparison check;
    const ExchangeOutcome outcome =
        WriteDriver(QStringLiteral("Возврат резервной копии в прибор"), list, 0, gprs, check);
    ReportReadBack(outcome, check, NameOf(backup.filename()), true);
}

// Reads the device and compares its first modem and GPRS record with the backup's, showing the
// result in the comparison dialog.
void DocumentCommands::CompareBackupWithDevice(const std::filesystem::path& backup) {
    if (Busy()) {
        return;
    }
    MDMList saved;
    Mdm28_GPRSPrm savedGprs;
    if (!ReadBackup(backup, saved, savedGprs)) {
        return;
    }
    const BusyScope busy(*this);
    MDMList device;
    Mdm28_GPRSPrm deviceGprs;
    const ExchangeOutcome outcome = RunOnDevice(
        QStringLiteral("Сравнение с прибором"), 1, "Чтение из прибора завершено",
        [&](const DeviceProgress& progress) { return GetMdmData(device, deviceGprs, progress); });
    // On a failed read or a pending close, only the messages are shown, and ShowOutcomeMessages
    // itself stays silent while closing.
    if (!outcome.ok || closePending_) {
        ShowOutcomeMessages(outcome.messages);
        return;
    }
    DriverComparison comparison =
        CompareAsWritten(saved.Modems[0], savedGprs, device.Modems[0], deviceGprs);
    CompareGprsTexts(savedGprs, deviceGprs, comparison);
    const std::string summary = ComparisonSummary(comparison);
    c_.log.Add(comparison.Same() ? LogKind::Ok : LogKind::Warning,
               "Сравнение резервной копии с прибором: " + summary);
    c_.activity.Notice(QStringLiteral("Сравнение резервной копии с прибором: ") +
                       QString::fromStdString(summary));
    ShowComparison(comparison,
                   {QStringLiteral("Сравнение резервной копии с прибором"),
                    QStringLiteral("Слева резервная копия «%1», справа то, что хранит прибор.")
                        .arg(NameOf(backup.filename())),
                    QStringLiteral("Резервная копия"), QStringLiteral("В приборе"),
                    QStringLiteral("Итог: ") + QString::fromStdString(summary)});
}

// Compares the selected modem, with the page's GPRS record, against what the device holds. Unlike
// the writes, it does not require unique names.
void DocumentCommands::CompareWithDevice() {
    if (Busy()) {
        return;
    }
    c_.view.StorePages();
    const int slot = c_.view.SelectedModem();
    if (slot < 0 || slot >= ModemSlotCount || c_.session.Modem(slot).Name.empty()) {
        c_.prompts.ShowMessage(MessageKind::Warning, QString::fromUtf8(NoModemSelectedMessage));
        return;
    }
    // What a write would send: the modem with the page's settings, as the write trims them.
    const MDMData modem = c_.session.Modem(slot);
    Mdm28_GPRSPrm page = c_.session.Gprs();
    // Trims a copy, so the session's record is unchanged.
    TrimGPRSTexts(page);
    const BusyScope busy(*this);
    MDMList device;
    Mdm28_GPRSPrm deviceGprs;
    const ExchangeOutcome outcome = RunOnDevice(
        QStringLiteral("Сравнение с прибором"), 1, "Чтение из прибора завершено",
        [&](const DeviceProgress& progress) { return GetMdmData(device, deviceGprs, progress); });
    if (!outcome.ok || closePending_) {
        ShowOutcomeMessages(outcome.messages);
        return;
    }
    // The device's modem is taken from its slot 0.
    DriverComparison comparison = CompareAsWritten(modem, page, device.Modems[0], deviceGprs);
    CompareGprsTexts(page, deviceGprs, comparison);
    const std::string summary = ComparisonSummary(comparison);
    c_.log.Add(comparison.Same() ? LogKind::Ok : LogKind::Warning,
               "Сравнение с прибором: " + summary);
    c_.activity.Notice(QStringLiteral("Сравнение с прибором: ") + QString::fromStdString(summary));
    ShowComparison(comparison,
                   {QStringLiteral("Сравнение с прибором"),
                    QStringLiteral("Слева %1 с GPRS параметрами страницы, как их записала бы "
                                   "команда «Записать в прибор»; справа то, что хранит прибор.")
                        .arg(ModemCaption(slot, modem)),
                    QStringLiteral("В редакторе"), QStringLiteral("В приборе"),
                    QStringLiteral("Итог: ") + QString::fromStdString(summary)});
}

// When the read-back matches, or a close is pending, only the messages are shown, and only with
// `tell`. Otherwise each difference goes to the log indented, and the comparison dialog opens.
void DocumentCommands::ReportReadBack(const ExchangeOutcome& outcome, const DriverComparison& check,
                                      const QString& what, bool tell) {
    if (check.Same() || closePending_) {
        if (tell) {
            ShowOutcomeMessages(outcome.messages);
        }
        return;
    }
    for (const std::string& line : DifferenceLines(check)) {
        c_.log.Add(LogKind::Error, "  " + line);
    }
    // The check's verdict is the window's summary; the other messages are shown as usual.
    const std::string verdict = ReadBackMismatchText(check);
    // The mismatch verdict becomes the dialog's summary, so it is dropped from the messages to
    // avoid showing it twice.
    std::vector<std::string> others;
    std::copy_if(outcome.messages.begin(), outcome.messages.end(), std::back_inserter(others),
                 [&verdict](const std::string& message) { return message != verdict; });
    if (tell) {
        ShowOutcomeMessages(others);
    }
    ShowComparison(check, {QStringLiteral("Проверка записи"),
                           QStringLiteral("Слева то, что записано в прибор (%1), справа то, "
                                          "что прочитано из него после записи.")
                               .arg(what),
                           QStringLiteral("Записано"), QStringLiteral("Прочитано из прибора"),
                           QString::fromStdString(verdict)});
}

// The dialog is created once with the window as its parent and reused; show, raise and activate
// bring it forward even when it is already open.
void DocumentCommands::ShowComparison(const DriverComparison& comparison,
                                      const CompareTexts& texts) {
    if (compare_ == nullptr) {
        compare_ = new CompareDialog(&c_.window);
    }
    compare_->ShowComparison(comparison, texts);
    compare_->show();
    compare_->raise();
    compare_->activateWindow();
}

} // namespace mdrv
