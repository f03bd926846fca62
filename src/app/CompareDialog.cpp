#include "app/CompareDialog.h"

#include <QCheckBox>
#include <QColor>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace mdrv {
namespace {

constexpr int FirstWidth = 760;
constexpr int FirstHeight = 520;

QString Mark(DiffStatus status) {
    switch (status) {
    case DiffStatus::Same:
        return {};
    case DiffStatus::Changed:
        return QStringLiteral("≠");
    case DiffStatus::Added:
        return QStringLiteral("+");
    case DiffStatus::Removed:
        return QStringLiteral("−");
    case DiffStatus::Moved:
        return QStringLiteral("↕");
    }
    return {};
}

// Light backgrounds with dark text, so a row reads the same on a dark theme.
QVariant Background(DiffStatus status) {
    switch (status) {
    case DiffStatus::Same:
        return {};
    case DiffStatus::Changed:
        return QColor(255, 232, 170);
    case DiffStatus::Added:
        return QColor(205, 240, 205);
    case DiffStatus::Removed:
        return QColor(255, 208, 208);
    case DiffStatus::Moved:
        return QColor(208, 226, 255);
    }
    return {};
}

} // namespace

CompareTableModel::CompareTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void CompareTableModel::SetComparison(const DriverComparison& comparison, const QString& left,
                                      const QString& right) {
    beginResetModel();
    rows_ = comparison.rows;
    left_ = left;
    right_ = right;
    Refilter();
    endResetModel();
}

void CompareTableModel::SetOnlyDifferences(bool only) {
    beginResetModel();
    onlyDifferences_ = only;
    Refilter();
    endResetModel();
}

void CompareTableModel::Refilter() {
    shown_.clear();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (!onlyDifferences_ || rows_[i].status != DiffStatus::Same) {
            shown_.push_back(int(i));
        }
    }
}

const DiffRow& CompareTableModel::RowAt(int row) const {
    return rows_.at(std::size_t(shown_.at(std::size_t(row))));
}

int CompareTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(shown_.size());
}

int CompareTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString CompareTableModel::CellText(const DiffRow& row, int column) const {
    switch (column) {
    case ColMark:
        return Mark(row.status);
    case ColCaption:
        return QString::fromStdString(row.caption);
    case ColLeft:
    case ColRight:
        if (row.key == GprsPasswordKey) {
            return QStringLiteral("(скрыт)");
        }
        return QString::fromStdString(column == ColLeft ? row.left : row.right);
    default:
        return {};
    }
}

QString CompareTableModel::StatusWords(DiffStatus status) const {
    switch (status) {
    case DiffStatus::Same:
        return QStringLiteral("совпадает");
    case DiffStatus::Changed:
        return QStringLiteral("различается");
    case DiffStatus::Added:
        return QStringLiteral("есть только в столбце «%1»").arg(right_);
    case DiffStatus::Removed:
        return QStringLiteral("есть только в столбце «%1»").arg(left_);
    case DiffStatus::Moved:
        return QStringLiteral("стоит на другом месте");
    }
    return {};
}

QVariant CompareTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const DiffRow& row = RowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return CellText(row, index.column());
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        return StatusWords(row.status);
    case Qt::BackgroundRole:
        return Background(row.status);
    case Qt::ForegroundRole:
        return row.status == DiffStatus::Same ? QVariant() : QVariant(QColor(Qt::black));
    case Qt::TextAlignmentRole:
        return index.column() == ColMark ? QVariant(Qt::AlignCenter) : QVariant();
    default:
        return {};
    }
}

QVariant CompareTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (section) {
    case ColMark:
        return QString();
    case ColCaption:
        return QStringLiteral("Параметр");
    case ColLeft:
        return left_;
    case ColRight:
        return right_;
    default:
        return {};
    }
}

CompareDialog::CompareDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("dlg_Compare");
    setSizeGripEnabled(true);
    resize(FirstWidth, FirstHeight);

    lbl_CompareHeading = new QLabel(this);
    lbl_CompareHeading->setObjectName("lbl_CompareHeading");
    lbl_CompareHeading->setWordWrap(true);
    lbl_CompareSummary = new QLabel(this);
    lbl_CompareSummary->setObjectName("lbl_CompareSummary");
    QFont bold = lbl_CompareSummary->font();
    bold.setBold(true);
    lbl_CompareSummary->setFont(bold);
    lbl_CompareSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);

    cb_OnlyDifferences = new QCheckBox(QStringLiteral("Только различия"), this);
    cb_OnlyDifferences->setObjectName("cb_OnlyDifferences");
    connect(cb_OnlyDifferences, &QCheckBox::toggled, &model_,
            &CompareTableModel::SetOnlyDifferences);

    tb_Compare = new QTableView(this);
    tb_Compare->setObjectName("tb_Compare");
    tb_Compare->setModel(&model_);
    tb_Compare->setSelectionBehavior(QAbstractItemView::SelectRows);
    tb_Compare->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tb_Compare->setWordWrap(false);
    tb_Compare->verticalHeader()->hide();
    tb_Compare->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    QHeaderView* columns = tb_Compare->horizontalHeader();
    columns->setSectionResizeMode(CompareTableModel::ColMark, QHeaderView::ResizeToContents);
    columns->setSectionResizeMode(CompareTableModel::ColCaption, QHeaderView::ResizeToContents);
    columns->setSectionResizeMode(CompareTableModel::ColLeft, QHeaderView::Stretch);
    columns->setSectionResizeMode(CompareTableModel::ColRight, QHeaderView::Stretch);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* close = buttons->button(QDialogButtonBox::Close);
    close->setObjectName("btn_Close");
    close->setText(QStringLiteral("Закрыть"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbl_CompareHeading);
    layout->addWidget(lbl_CompareSummary);
    layout->addWidget(cb_OnlyDifferences);
    layout->addWidget(tb_Compare, 1);
    layout->addWidget(buttons);
}

void CompareDialog::ShowComparison(const DriverComparison& comparison, const CompareTexts& texts) {
    setWindowTitle(texts.title);
    lbl_CompareHeading->setText(texts.heading);
    lbl_CompareSummary->setText(texts.summary);
    model_.SetComparison(comparison, texts.left, texts.right);
    tb_Compare->scrollToTop();
    tb_Compare->setFocus();
}

} // namespace mdrv
