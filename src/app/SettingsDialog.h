#pragma once
// The editor's settings the user may change: the server the driver download fetches from,
// whether the last file opens at start, and the backup a write makes of the device first.

#include <QDialog>
#include <QString>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace mdrv {

class FormStorage;
class Prompts;
struct EditorSettings;

inline constexpr const char* DownloadHostKey = "DownloadHost";
inline constexpr const char* OpenLastFileKey = "OpenLastFile";
inline constexpr const char* BackupFolderKey = "BackupFolder";
inline constexpr const char* BackupBeforeWriteKey = "BackupBeforeWrite";

// The settings as stored; the last file opens at start unless the user said otherwise.
EditorSettings StoredSettings(const FormStorage& store);
// "Настройки…": asks for the settings and stores the answer; true when a stored value
// changed.
bool EditSettings(Prompts& prompts, FormStorage& store);

class SettingsDialog final : public QDialog {
    Q_OBJECT
public:
    explicit SettingsDialog(QWidget* parent = nullptr);

    void SetSettings(const EditorSettings& settings);
    EditorSettings Settings() const;

private:
    QString DownloadHost() const;
    // The address the download would fetch, or why there is none; OK only with an address.
    void ShowDownloadAddress();
    void ChooseBackupFolder();

    QLineEdit* edt_DownloadHost;
    QLabel* lbl_DownloadAddress;
    QCheckBox* cb_OpenLastFile;
    QLineEdit* edt_BackupFolder;
    QCheckBox* cb_BackupBeforeWrite;
    QDialogButtonBox* buttons_;
};

} // namespace mdrv
