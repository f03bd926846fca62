#pragma once
// The dialog that picks the modem whose driver is copied into the selected slot.

#include <QDialog>
#include <QStringList>

#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace mdrv {

class Tfm_ModemCopySrc : public QDialog {
    Q_OBJECT
public:
    explicit Tfm_ModemCopySrc(QWidget* parent = nullptr);

    // The modem list's lines of all slots, in slot order; only named slots are offered.
    void SetModemList(const QStringList& lines);
    // The slot (0..14) of the chosen line; -1 unless the dialog closed with OK on a line.
    int ChosenIndex() const { return chosenIndex_; }

public slots:
    // OK and a double click on the list: takes the selected line, or cancels without one.
    void btn_OkClick();

private:
    void UpdateOkButton();

    QLabel* lbl_Hint;
    QListWidget* List;
    QPushButton* btn_Ok;
    std::vector<int> slotOfRow_;
    int chosenIndex_ = -1;
};

} // namespace mdrv
