#pragma once
// The editor's settings the user may change: the server the driver download fetches from.

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace mdrv {

class FormStorage;
class Prompts;

// "Настройки…": asks for the download host and stores the answer as "DownloadHost"; true
// when the stored value changed.
bool EditSettings(Prompts& prompts, FormStorage& store);

class SettingsDialog final : public QDialog {
    Q_OBJECT
public:
    explicit SettingsDialog(QWidget* parent = nullptr);

    // The stored "DownloadHost": empty for the maker's server, a host with an optional port,
    // or a whole HTTP address.
    void SetDownloadHost(const QString& host);
    QString DownloadHost() const;

private:
    // The address the download would fetch, or why there is none; OK only with an address.
    void ShowDownloadAddress();

    QLineEdit* edt_DownloadHost;
    QLabel* lbl_DownloadAddress;
    QDialogButtonBox* buttons_;
};

} // namespace mdrv
