/*
 * Reads and stores the editor's four settings in FormStorage, and edits them in a modal dialog.
 * StoredSettings reads the keys, with both flags defaulting to true. EditSettings hands these to
 * Prompts::AskSettings and writes all four keys back only when the answer differs from what was
 * stored. SettingsDialog is filled by SetSettings and read back by Settings, and both trim the two
 * text fields. As the host field changes, ShowDownloadAddress shows the address the download would
 * use and enables OK only while the host is usable.
 */
#include "app/SettingsDialog.h"

#include "app/DocumentCommands.h"
#include "app/FormStorage.h"
#include "app/Prompts.h"
#include "device/DeviceBackup.h"
#include "download/DriverDownload.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace mdrv {

// A missing flag reads as true, the same as the struct's defaults.
EditorSettings StoredSettings(const FormStorage& store) {
    return {store.Text(DownloadHostKey), store.Flag(OpenLastFileKey, true),
            store.Text(BackupFolderKey), store.Flag(BackupBeforeWriteKey, true)};
}

bool EditSettings(Prompts& prompts, FormStorage& store) {
    const EditorSettings current = StoredSettings(store);
    const std::optional<EditorSettings> answer = prompts.AskSettings(current);
    // When there is no answer or nothing changed, nothing is written and the result is false,
    // which tells the caller there is nothing to react to.
    if (!answer || *answer == current) {
        return false;
    }
    // All four keys are written even when only one of them changed.
    store.Set(DownloadHostKey, answer->downloadHost);
    store.Set(OpenLastFileKey, answer->openLastFile);
    store.Set(BackupFolderKey, answer->backupFolder);
    store.Set(BackupBeforeWriteKey, answer->backupBeforeWrite);
    return true;
}

SettingsDialog::SettingsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("dlg_Settings");
    setWindowTitle(QStringLiteral("Настройки"));

    edt_DownloadHost = new QLineEdit(this);
    edt_DownloadHost->setObjectName("edt_DownloadHost");
    // An empty field shows the default host as its placeholder.
    edt_DownloadHost->setPlaceholderText(QString::fromLatin1(DefaultDownloadHost));
    edt_DownloadHost->setClearButtonEnabled(true);
    edt_DownloadHost->setToolTip(
        QStringLiteral("Имя или адрес сервера, можно с портом (сервер:порт), или полный адрес "
                       "http://…; пустое поле — сервер производителя"));
    // Makes the field about 40 average characters wide.
    edt_DownloadHost->setMinimumWidth(edt_DownloadHost->fontMetrics().averageCharWidth() * 40);
    lbl_DownloadAddress = new QLabel(this);
    lbl_DownloadAddress->setObjectName("lbl_DownloadAddress");
    lbl_DownloadAddress->setWordWrap(true);
    lbl_DownloadAddress->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A wrapped label breaks an address at its colon or slashes; the maker's one fits whole.
    lbl_DownloadAddress->setMinimumWidth(lbl_DownloadAddress->fontMetrics().horizontalAdvance(
        QStringLiteral("Адрес загрузки: ") + DownloadAddress(QString())));

    cb_OpenLastFile = new QCheckBox(QStringLiteral("Открывать последний файл при запуске"), this);
    cb_OpenLastFile->setObjectName("cb_OpenLastFile");

    edt_BackupFolder = new QLineEdit(this);
    edt_BackupFolder->setObjectName("edt_BackupFolder");
    // The placeholder also serves as the starting folder in ChooseBackupFolder while the field is
    // empty.
    edt_BackupFolder->setPlaceholderText(QDir::toNativeSeparators(NameOf(DefaultBackupFolder())));
    edt_BackupFolder->setClearButtonEnabled(true);
    edt_BackupFolder->setToolTip(
        QStringLiteral("Папка резервных копий прибора; пустое поле — папка по умолчанию"));
    auto* chooseFolder = new QPushButton(QStringLiteral("…"), this);
    chooseFolder->setObjectName("btn_BackupFolder");
    chooseFolder->setToolTip(QStringLiteral("Выбрать папку резервных копий"));
    // Without autoDefault, pressing Enter does not press "…" in place of OK.
    chooseFolder->setAutoDefault(false);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(edt_BackupFolder, 1);
    folderRow->addWidget(chooseFolder);
    cb_BackupBeforeWrite = new QCheckBox(QStringLiteral("Резервная копия перед записью"), this);
    cb_BackupBeforeWrite->setObjectName("cb_BackupBeforeWrite");
    cb_BackupBeforeWrite->setToolTip(
        QStringLiteral("Перед каждой записью читать драйвер и GPRS параметры прибора в файл"));

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons_->button(QDialogButtonBox::Ok)->setObjectName("btn_Ok");
    // Enter in the field means OK, and does nothing while OK is off.
    buttons_->button(QDialogButtonBox::Ok)->setDefault(true);
    // Only the Cancel button's text is replaced; the OK button keeps the text Qt gives it.
    buttons_->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    buttons_->button(QDialogButtonBox::Cancel)->setObjectName("btn_Cancel");

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Сервер загрузки базы драйверов"), edt_DownloadHost);
    // A row with an empty label places the address line under the host field.
    form->addRow(QString(), lbl_DownloadAddress);
    form->addRow(QStringLiteral("Папка резервных копий"), folderRow);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(cb_OpenLastFile);
    layout->addWidget(cb_BackupBeforeWrite);
    layout->addStretch();
    layout->addWidget(buttons_);

    connect(edt_DownloadHost, &QLineEdit::textChanged, this, &SettingsDialog::ShowDownloadAddress);
    connect(chooseFolder, &QPushButton::clicked, this, &SettingsDialog::ChooseBackupFolder);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Called here so the label and the OK state already match the empty field before SetSettings
    // runs.
    ShowDownloadAddress();
}

void SettingsDialog::SetSettings(const EditorSettings& settings) {
    // Trimmed text is stored as shown: a stored " host " comes back from Settings as "host". It
    // then differs from the stored value, so EditSettings would write it.
    edt_DownloadHost->setText(settings.downloadHost.trimmed());
    cb_OpenLastFile->setChecked(settings.openLastFile);
    edt_BackupFolder->setText(settings.backupFolder.trimmed());
    cb_BackupBeforeWrite->setChecked(settings.backupBeforeWrite);
    // Brings the label and OK state in line with the host just set.
    ShowDownloadAddress();
}

EditorSettings SettingsDialog::Settings() const {
    return {DownloadHost(), cb_OpenLastFile->isChecked(), edt_BackupFolder->text().trimmed(),
            cb_BackupBeforeWrite->isChecked()};
}

void SettingsDialog::ChooseBackupFolder() {
    // The folder dialog starts at the folder in the field, or at the default folder while the
    // field is empty.
    const QString shown = edt_BackupFolder->text().trimmed();
    const QString chosen = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Папка резервных копий"),
        shown.isEmpty() ? edt_BackupFolder->placeholderText() : shown);
    // An empty result means the folder dialog was cancelled, and the field keeps its text.
    if (!chosen.isEmpty()) {
        edt_BackupFolder->setText(QDir::toNativeSeparators(chosen));
    }
}

QString SettingsDialog::DownloadHost() const {
    return edt_DownloadHost->text().trimmed();
}

void SettingsDialog::ShowDownloadAddress() {
    const QString address = DownloadAddress(DownloadHost());
    // The same check decides both what the label says and whether OK works.
    const bool usable = IsDownloadHostSetting(DownloadHost());
    lbl_DownloadAddress->setText(
        usable ? QStringLiteral("Адрес загрузки: ") + address
               : QStringLiteral("Это не адрес HTTP: %1. Укажите имя сервера (можно с портом), "
                                "например %2, или адрес вида http://сервер/путь.")
                     .arg(address, QString::fromLatin1(DefaultDownloadHost)));
    // Because OK is the default button, Enter also does nothing while OK is disabled.
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(usable);
}

} // namespace mdrv
