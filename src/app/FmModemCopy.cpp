/*
 * Dialog that lists the named slots from the modem list's lines and returns the slot the user
 * picks. SetModemList fills the list and slotOfRow_ side by side, so row r of the list stands for
 * slot slotOfRow_[r], and btn_OkClick maps the selected row back to its slot. OK is enabled only
 * while a row is selected. The hint switches to the nothing-to-copy text when no slot is named.
 */
#include "app/FmModemCopy.h"

#include "app/ModemTables.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace mdrv {
namespace {

constexpr const char* CopyHint =
    "Выберите модем, данные которого будут скопированы в текущую ячейку";
constexpr const char* NothingToCopyHint =
    "Копировать нечего: все ячейки свободны. Сначала задайте модему имя.";

} // namespace

Tfm_ModemCopySrc::Tfm_ModemCopySrc(QWidget* parent) : QDialog(parent) {
    setObjectName("Tfm_ModemCopySrc");
    setWindowTitle(QStringLiteral("Выбор модема - источника"));
    // Starting size in pixels; the layout below takes over from there.
    resize(413, 303);

    lbl_Hint = new QLabel(QString::fromUtf8(CopyHint), this);
    lbl_Hint->setObjectName("lbl_Hint");
    lbl_Hint->setWordWrap(true);
    List = new QListWidget(this);
    List->setObjectName("List");
    List->setSelectionMode(QAbstractItemView::SingleSelection);
    btn_Ok = new QPushButton(QStringLiteral("OK"), this);
    btn_Ok->setObjectName("btn_Ok");
    btn_Ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName("RzBitBtn2");

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn_Ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbl_Hint);
    layout->addWidget(List);
    layout->addLayout(buttons);

    connect(btn_Ok, &QPushButton::clicked, this, &Tfm_ModemCopySrc::btn_OkClick);
    connect(List, &QListWidget::itemDoubleClicked, this, &Tfm_ModemCopySrc::btn_OkClick);
    connect(List, &QListWidget::itemSelectionChanged, this, &Tfm_ModemCopySrc::UpdateOkButton);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    UpdateOkButton();
}

void Tfm_ModemCopySrc::SetModemList(const QStringList& lines) {
    List->clear();
    slotOfRow_.clear();
    for (int slot = 0; slot < lines.size(); ++slot) {
        // A line equal to what ModemVisName gives a nameless slot with this number is a free slot
        // and is skipped. With slots 0 and 2 named out of three, the list has two rows and
        // slotOfRow_ is {0, 2}.
        if (lines[slot] != ModemVisName(slot + 1, QString())) {
            List->addItem(lines[slot]);
            slotOfRow_.push_back(slot);
        }
    }
    // Checked after the loop, so the hint always matches the list just filled.
    lbl_Hint->setText(QString::fromUtf8(slotOfRow_.empty() ? NothingToCopyHint : CopyHint));
    UpdateOkButton();
}

void Tfm_ModemCopySrc::UpdateOkButton() {
    btn_Ok->setEnabled(!List->selectedItems().isEmpty());
}

void Tfm_ModemCopySrc::btn_OkClick() {
    const QList<QListWidgetItem*> selected = List->selectedItems();
    const int row = selected.isEmpty() ? -1 : List->row(selected.front());
    // No selection gives -1, which rejects the dialog, so ChosenIndex stays -1 after a cancel.
    chosenIndex_ = row < 0 ? -1 : slotOfRow_[static_cast<std::size_t>(row)];
    if (chosenIndex_ < 0) {
        reject();
    } else {
        accept();
    }
}

} // namespace mdrv
