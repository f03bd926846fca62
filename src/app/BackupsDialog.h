#pragma once
// "Резервные копии…": the backups a write made of the device, newest first, and what the user
// may do with one: put it back into the device, compare the device with it, open it as a
// device-data file, or show its folder. The window only lists and asks; the commands run in
// the editor, which the signals reach.

#include "device/DeviceBackup.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace mdrv {

// A backup's line in the list: time, port, firmware, modem name.
QStringList BackupRowTexts(const BackupInfo& backup);

class BackupsDialog final : public QDialog {
    Q_OBJECT
public:
    explicit BackupsDialog(QWidget* parent = nullptr);

    // Lists the backups of `folder`, keeping the selected one where it is still there.
    void ShowFolder(const std::filesystem::path& folder);
    // The backup selected, or an empty path.
    std::filesystem::path Selected() const;

signals:
    void RestoreRequested(const std::filesystem::path& backup);
    void CompareRequested(const std::filesystem::path& backup);
    void OpenRequested(const std::filesystem::path& backup);

private:
    // The buttons that act on one backup are offered while one is selected.
    void UpdateButtons();
    // Emits `signal` with the selected backup, when there is one.
    void Request(void (BackupsDialog::*signal)(const std::filesystem::path&));
    void ShowInFolder();

    std::filesystem::path folder_;
    std::vector<BackupInfo> backups_;
    QLabel* lbl_Folder;
    QTreeWidget* lst_Backups;
    QPushButton* btn_Restore;
    QPushButton* btn_Compare;
    QPushButton* btn_Open;
    QPushButton* btn_ShowFolder;
};

} // namespace mdrv
