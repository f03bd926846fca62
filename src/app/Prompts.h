#pragma once
// Every modal question the editor asks goes through this interface, so that tests answer
// them without a dialog ever blocking.

#include "session/EditorSession.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace mdrv {

// Filters in the "Description|pattern|Description|pattern" form the file commands share;
// the filter index counts from 1.
struct FileDialogRequest {
    QString filter;
    int filterIndex = 1;
    QString fileName;
};

struct FileDialogAnswer {
    QString fileName;
    int filterIndex = 1;
};

// What the user sets in "Настройки…".
struct EditorSettings {
    // "DownloadHost": empty for the maker's server, a host with an optional port, or a whole
    // HTTP address.
    QString downloadHost;
    // "OpenLastFile": the newest of the recent files opens at start.
    bool openLastFile = true;
    // "BackupFolder": where the backups before a write go; empty for DefaultBackupFolder().
    QString backupFolder;
    // "BackupBeforeWrite": a write first keeps what the device held.
    bool backupBeforeWrite = true;

    bool operator==(const EditorSettings&) const = default;
};

// The title of the program's message boxes.
inline constexpr const char* ProgramName = "Редактор драйверов модемов ОРМИ-28";

// What a message tells the user, which its icon shows: a result, a refusal or a failure.
enum class MessageKind { Information, Warning, Error };

class Prompts {
public:
    virtual ~Prompts() = default;

    // A message box with the program's name as its title, the icon of `kind` and an OK button.
    virtual void ShowMessage(MessageKind kind, const QString& text) = 0;
    // A stop icon and an OK button, on top of all windows.
    virtual void ShowStop(const QString& caption, const QString& text) = 0;
    // A question icon, a button named by `yesVerb` ("Удалить") and "Отмена", the default;
    // true for the verb.
    virtual bool AskYesNo(const QString& caption, const QString& text, const QString& yesVerb) = 0;
    // The standard input box, its text at most `maxLength` characters; nullopt when
    // cancelled.
    virtual std::optional<QString> InputBox(const QString& caption, const QString& prompt,
                                            const QString& initial, int maxLength) = 0;
    // "Сохранить изменения?" with Сохранить, Не сохранять and Отмена; `detail` says what
    // would be lost.
    virtual SaveAnswer AskSaveChanges(const QString& detail) = 0;
    virtual std::optional<FileDialogAnswer> OpenFile(const FileDialogRequest& request) = 0;
    // Never asks before replacing an existing file: ChooseSaveTarget does, once the command
    // has made the name it will write.
    virtual std::optional<FileDialogAnswer> SaveFile(const FileDialogRequest& request) = 0;
    // The copy-source dialog over the modem list's lines of all slots, which offers the named
    // ones; the chosen slot, or nullopt when cancelled or nothing was chosen.
    virtual std::optional<int> ChooseCopySource(const QStringList& modemLines) = 0;
    // The settings dialog over the stored settings; the settings to store, with a host the
    // download can use, or nullopt when cancelled. Answerers that never ask the user (an
    // unattended run) keep the settings.
    virtual std::optional<EditorSettings> AskSettings(const EditorSettings& /*current*/) {
        return std::nullopt;
    }
};

// The real dialogs, owned by `parent`.
class QtPrompts final : public Prompts {
public:
    explicit QtPrompts(QWidget* parent = nullptr) : parent_(parent) {}
    void SetParent(QWidget* parent) { parent_ = parent; }

    void ShowMessage(MessageKind kind, const QString& text) override;
    void ShowStop(const QString& caption, const QString& text) override;
    bool AskYesNo(const QString& caption, const QString& text, const QString& yesVerb) override;
    std::optional<QString> InputBox(const QString& caption, const QString& prompt,
                                    const QString& initial, int maxLength) override;
    SaveAnswer AskSaveChanges(const QString& detail) override;
    std::optional<FileDialogAnswer> OpenFile(const FileDialogRequest& request) override;
    std::optional<FileDialogAnswer> SaveFile(const FileDialogRequest& request) override;
    std::optional<int> ChooseCopySource(const QStringList& modemLines) override;
    std::optional<EditorSettings> AskSettings(const EditorSettings& current) override;

private:
    QWidget* parent_;
};

// "Файл "name" уже существует. Заменить?"
QString ReplaceQuestion(const QString& fileName);

// The save dialog, again and again until the user picks a name that `finish` turns into a
// file that does not exist yet or that they agree to replace; the name as `finish` made it,
// or nullopt when cancelled. `finish` gives the name the command will write (its extension
// forced); `question` the question about an existing file of that name.
std::optional<QString>
ChooseSaveTarget(Prompts& prompts, FileDialogRequest request,
                 const std::function<QString(const FileDialogAnswer&)>& finish,
                 const std::function<QString(const QString&)>& question = ReplaceQuestion);

// "Desc|*.a|Desc2|*.b" -> the Qt name filters "Desc (*.a)"-style descriptions, one per pair.
QStringList NameFiltersOf(const QString& filter);

// An open dialog's filter over the kinds of `filter`: first all of them under `allKinds`
// ("Все базы драйверов (*.mdrv *.cmdrv)"), then `filter`'s own, then "Все файлы (*.*)", so
// that no file the command reads is hidden whichever filter the dialog starts with.
QString OpenDialogFilter(const QString& allKinds, const QString& filter);

} // namespace mdrv
