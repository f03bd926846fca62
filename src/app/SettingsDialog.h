#pragma once
// The editor's settings the user may change: the server the driver download fetches from,
// and whether the last file opens at start.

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

    QLineEdit* edt_DownloadHost;
    QLabel* lbl_DownloadAddress;
    QCheckBox* cb_OpenLastFile;
    QDialogButtonBox* buttons_;
};

} // namespace mdrv
