/*
 * Lists the backup files of one folder in a single-selection table and turns the user's choice
 * into restore, compare or open requests that carry the backup's path. ShowFolder fills backups_
 * and the table's rows in the same order, so a row index in the table is also an index into
 * backups_. Selected relies on that to map the current row back to a file. The three action
 * buttons are enabled only while a row is current, and Request emits a signal only when the path
 * is not empty.
 */
#include "app/BackupsDialog.h"

#include "app/DocumentCommands.h"
#include "support/Codec1251.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace mdrv {

// The columns follow the header's order: time, port, firmware and modem. Only the modem name is
// decoded from CP1251; the other fields are taken as UTF-8.
QStringList BackupRowTexts(const BackupInfo& backup) {
    return {QString::fromStdString(backup.time), QString::fromStdString(backup.port),
            QString::fromStdString(backup.firmware), FromCp1251(backup.modemName)};
}

BackupsDialog::BackupsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("dlg_Backups");
    setWindowTitle(QStringLiteral("Резервные копии"));

    lbl_Folder = new QLabel(this);
    lbl_Folder->setObjectName("lbl_BackupFolder");
    lbl_Folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lbl_Folder->setWordWrap(true);

    lst_Backups = new QTreeWidget(this);
    lst_Backups->setObjectName("lst_Backups");
    lst_Backups->setRootIsDecorated(false);
    lst_Backups->setUniformRowHeights(true);
    lst_Backups->setAllColumnsShowFocus(true);
    lst_Backups->setSelectionMode(QAbstractItemView::SingleSelection);
    lst_Backups->setHeaderLabels({QStringLiteral("Время"), QStringLiteral("Порт"),
                                  QStringLiteral("Прошивка"), QStringLiteral("Модем")});
    lst_Backups->header()->setStretchLastSection(true);
    // Wide enough for about 70 average characters, so the four columns start out unsqueezed.
    lst_Backups->setMinimumWidth(lst_Backups->fontMetrics().averageCharWidth() * 70);

    btn_Restore = new QPushButton(QStringLiteral("&Вернуть в прибор"), this);
    btn_Restore->setObjectName("btn_Restore");
    btn_Restore->setToolTip(QStringLiteral("Записать резервную копию в прибор и проверить"));
    btn_Compare = new QPushButton(QStringLiteral("&Сравнить с прибором"), this);
    btn_Compare->setObjectName("btn_Compare");
    btn_Open = new QPushButton(QStringLiteral("&Открыть"), this);
    btn_Open->setObjectName("btn_Open");
    btn_Open->setToolTip(QStringLiteral("Открыть резервную копию как данные прибора (Enter)"));
    // Enter in the list opens the backup, as a double click does.
    btn_Open->setDefault(true);
    btn_ShowFolder = new QPushButton(QStringLiteral("Показать в &папке"), this);
    btn_ShowFolder->setObjectName("btn_ShowFolder");
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    close->button(QDialogButtonBox::Close)->setText(QStringLiteral("Закрыть"));
    close->button(QDialogButtonBox::Close)->setObjectName("btn_Close");

    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {btn_Restore, btn_Compare, btn_Open, btn_ShowFolder}) {
        buttons->addWidget(button);
    }
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbl_Folder);
    layout->addWidget(lst_Backups, 1);
    layout->addLayout(buttons);

    connect(lst_Backups, &QTreeWidget::itemSelectionChanged, this, &BackupsDialog::UpdateButtons);
    connect(lst_Backups, &QTreeWidget::itemDoubleClicked, this,
            [this] { Request(&BackupsDialog::OpenRequested); });
    connect(btn_Restore, &QPushButton::clicked, this,
            [this] { Request(&BackupsDialog::RestoreRequested); });
    connect(btn_Compare, &QPushButton::clicked, this,
            [this] { Request(&BackupsDialog::CompareRequested); });
    connect(btn_Open, &QPushButton::clicked, this,
            [this] { Request(&BackupsDialog::OpenRequested); });
    connect(btn_ShowFolder, &QPushButton::clicked, this, &BackupsDialog::ShowInFolder);
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Focus given to the dialog goes to the list, so the arrow keys and Enter act on the backups
    // at once.
    setFocusProxy(lst_Backups);
}

void BackupsDialog::ShowFolder(const std::filesystem::path& folder) {
    // The current backup is read before the list is cleared, so a refresh keeps it current while
    // it is still in the folder. With A, B, C and B current, a refresh that adds D finds B at row
    // 1 again; if B was deleted, row 0 becomes current.
    const std::filesystem::path selected = Selected();
    folder_ = folder;
    backups_ = ListBackups(folder);
    lbl_Folder->setText(QStringLiteral("Папка: ") + QDir::toNativeSeparators(NameOf(folder)));
    lst_Backups->clear();
    int current = 0;
    for (std::size_t row = 0; row < backups_.size(); ++row) {
        auto* item = new QTreeWidgetItem(lst_Backups, BackupRowTexts(backups_[row]));
        item->setToolTip(0, NameOf(backups_[row].file.filename()));
        if (backups_[row].file == selected) {
            current = int(row);
        }
    }
    if (!backups_.empty()) {
        // An empty folder gets no current item, so Selected returns an empty path and the buttons
        // are disabled.
        lst_Backups->setCurrentItem(lst_Backups->topLevelItem(current));
    }
    // The last column is left out here because it stretches to fill the rest of the width.
    for (int column = 0; column + 1 < lst_Backups->columnCount(); ++column) {
        lst_Backups->resizeColumnToContents(column);
    }
    UpdateButtons();
}

std::filesystem::path BackupsDialog::Selected() const {
    // No current item gives -1. The bounds check keeps a row without a matching backup from
    // indexing past backups_.
    const int row = lst_Backups->indexOfTopLevelItem(lst_Backups->currentItem());
    return row >= 0 && std::size_t(row) < backups_.size() ? backups_[std::size_t(row)].file
                                                          : std::filesystem::path();
}

void BackupsDialog::UpdateButtons() {
    const bool one = !Selected().empty();
    // Show in folder is not in this list because it needs only the folder, not a selected backup.
    for (QPushButton* button : {btn_Restore, btn_Compare, btn_Open}) {
        button->setEnabled(one);
    }
}

// Takes one of the three request signals, so the buttons and the double click all share the same
// check for an empty selection.
void BackupsDialog::Request(void (BackupsDialog::*signal)(const std::filesystem::path&)) {
    if (const std::filesystem::path backup = Selected(); !backup.empty()) {
        emit(this->*signal)(backup);
    }
}

void BackupsDialog::ShowInFolder() {
    // Opens the folder last given to ShowFolder, not the selected file.
    QDesktopServices::openUrl(QUrl::fromLocalFile(NameOf(folder_)));
}

} // namespace mdrv
