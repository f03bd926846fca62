#include "app/FmModemCopy.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace mdrv {

Tfm_ModemCopySrc::Tfm_ModemCopySrc(QWidget* parent) : QDialog(parent) {
    setObjectName("Tfm_ModemCopySrc");
    setWindowTitle(QStringLiteral("Выбор модема - источника"));
    resize(413, 303);

    List = new QListWidget(this);
    List->setObjectName("List");
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName("btn_Ok");
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName("RzBitBtn2");

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(List);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &Tfm_ModemCopySrc::btn_OkClick);
    connect(List, &QListWidget::itemDoubleClicked, this, &Tfm_ModemCopySrc::btn_OkClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void Tfm_ModemCopySrc::SetModemList(const QStringList& lines) {
    List->clear();
    List->addItems(lines);
}

void Tfm_ModemCopySrc::btn_OkClick() {
    const QList<QListWidgetItem*> selected = List->selectedItems();
    chosenIndex_ = selected.isEmpty() ? -1 : List->row(selected.front());
    if (chosenIndex_ < 0) {
        reject();
    } else {
        accept();
    }
}

} // namespace mdrv
