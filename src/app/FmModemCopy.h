#pragma once
// The dialog that picks the modem whose driver is copied into the selected slot.

#include <QDialog>
#include <QStringList>

class QListWidget;

namespace mdrv {

class Tfm_ModemCopySrc : public QDialog {
    Q_OBJECT
public:
    explicit Tfm_ModemCopySrc(QWidget* parent = nullptr);

    void SetModemList(const QStringList& lines);
    // -1 unless the dialog closed with OK on a selected line.
    int ChosenIndex() const { return chosenIndex_; }

public slots:
    // OK and a double click on the list: takes the selected line, or cancels without one.
    void btn_OkClick();

private:
    QListWidget* List;
    int chosenIndex_ = -1;
};

} // namespace mdrv
