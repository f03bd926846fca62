/*
 * Fills the comparison window: a table model that keeps a comparison's rows, narrows them to the
 * differing ones on request, and answers each cell's text, tooltip and colours, plus the dialog
 * that lays out heading, summary, checkbox and table around it. The checkbox drives the model's
 * filter directly, and palette or style changes reach the rows through FollowPalette.
 * ShowComparison sets the texts, resets the model and scrolls to the top; the caller shows the
 * window. Colours are worked out anew on each data() call from the stored palette, not cached per
 * row.
 */
#include "app/CompareDialog.h"

#include "app/AppIcons.h"
#include "support/ViewLogs.h"

#include <QCheckBox>
#include <QColor>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>

namespace mdrv {
namespace {

constexpr int FirstWidth = 760;
constexpr int FirstHeight = 520;

// The symbol in the first column, so that a difference reads without colour; an agreeing row shows
// none. The return after the switch covers a value outside the enum.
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

// The hue that marks each kind of difference; how light and how strong it is comes from the
// palette, so that a row stands out on a light theme and on a dark one alike.
int Hue(DiffStatus status) {
    switch (status) {
    case DiffStatus::Same:
        return -1;
    case DiffStatus::Changed:
        return 45; // amber
    case DiffStatus::Added:
        return 120; // green
    case DiffStatus::Removed:
        return 0; // red
    case DiffStatus::Moved:
        return 215; // blue
    }
    return -1;
}

// The row's background: the view's own base tinted with the hue, strongly enough to be seen
// at a glance and lightly enough that the palette's text still reads on it. A row that agrees
// keeps the view's own background.
QVariant Background(DiffStatus status, const QPalette& palette) {
    const int hue = Hue(status);
    if (hue < 0) {
        return {};
    }
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const QColor pure = QColor::fromHsl(hue, 200, 128);
    // A straight blend 30% of the way from the base towards the pure hue, channel by channel: for
    // a base channel of 255 and a hue channel of 28, 255 + (28 − 255) × 0.3 = 186.9, rounded to
    // 187.
    const auto mixed = [](int from, int to) {
        constexpr double tint = 0.3;
        return static_cast<int>(std::lround(from + (to - from) * tint));
    };
    return QColor(mixed(base.red(), pure.red()), mixed(base.green(), pure.green()),
                  mixed(base.blue(), pure.blue()));
}

// Only a tinted row gets its own text colour, moved by ReadableColor until it reads on that tint;
// an agreeing row returns an empty variant and keeps the view's default text.
QVariant Foreground(DiffStatus status, const QPalette& palette) {
    const QVariant background = Background(status, palette);
    if (!background.isValid()) {
        return {};
    }
    return ReadableColor(palette.color(QPalette::Active, QPalette::Text),
                         background.value<QColor>());
}

} // namespace

CompareTableModel::CompareTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// Rows and column names change inside a reset, so views drop every old index; Refilter runs before
// endResetModel so that shown_ matches rows_ when the view asks again.
void CompareTableModel::SetComparison(const DriverComparison& comparison, const QString& left,
                                      const QString& right) {
    beginResetModel();
    rows_ = comparison.rows;
    left_ = left;
    right_ = right;
    Refilter();
    endResetModel();
}

// Only colours change, so a dataChanged over the whole table for the two colour roles keeps the
// selection and the scroll position, which a reset would lose. An empty table is skipped because
// index(-1, …) would be invalid.
void CompareTableModel::SetPalette(const QPalette& palette) {
    palette_ = palette;
    if (rowCount() > 0) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1),
                         {Qt::BackgroundRole, Qt::ForegroundRole});
    }
}

// Rows appear or vanish, so this takes a full reset rather than dataChanged.
void CompareTableModel::SetOnlyDifferences(bool only) {
    beginResetModel();
    onlyDifferences_ = only;
    Refilter();
    endResetModel();
}

// Rebuilds the map from shown rows to the comparison's rows: for statuses Same, Changed, Same,
// Added with the filter on, shown_ becomes {1, 3}; with it off, {0, 1, 2, 3}.
void CompareTableModel::Refilter() {
    shown_.clear();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (!onlyDifferences_ || rows_[i].status != DiffStatus::Same) {
            shown_.push_back(int(i));
        }
    }
}

// Both lookups use at(), so a row outside the shown range throws std::out_of_range instead of
// reading past the vectors.
const DiffRow& CompareTableModel::RowAt(int row) const {
    return rows_.at(std::size_t(shown_.at(std::size_t(row))));
}

int CompareTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(shown_.size());
}

int CompareTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// The password cell reads the same placeholder on both sides; the mark and background still tell
// whether the two passwords agree.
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

// Added means only the right side has the item and Removed only the left, so each names the column
// it appears in, taken from the header texts.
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

// The bounds check comes before RowAt so that an index left over from before a filter change
// yields nothing instead of throwing.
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
        return Background(row.status, palette_);
    case Qt::ForegroundRole:
        return Foreground(row.status, palette_);
    case Qt::TextAlignmentRole:
        return index.column() == ColMark ? QVariant(Qt::AlignCenter) : QVariant();
    default:
        return {};
    }
}

// Only the horizontal display texts are the model's own; any other orientation or role falls back
// to the base class.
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

// The model is a member of the dialog, not a Qt child; the view is handed its address.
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
    // The box starts unchecked, which matches the model's onlyDifferences_ default of false.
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
    // The mark and caption columns fit their contents; the two value columns share the rest of the
    // width evenly.
    columns->setSectionResizeMode(CompareTableModel::ColMark, QHeaderView::ResizeToContents);
    columns->setSectionResizeMode(CompareTableModel::ColCaption, QHeaderView::ResizeToContents);
    columns->setSectionResizeMode(CompareTableModel::ColLeft, QHeaderView::Stretch);
    columns->setSectionResizeMode(CompareTableModel::ColRight, QHeaderView::Stretch);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    btn_Close = buttons->button(QDialogButtonBox::Close);
    btn_Close->setObjectName("btn_Close");
    btn_Close->setText(QStringLiteral("Закрыть"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbl_CompareHeading);
    layout->addWidget(lbl_CompareSummary);
    layout->addWidget(cb_OnlyDifferences);
    layout->addWidget(tb_Compare, 1);
    layout->addWidget(buttons);
    // Run once here so that the first rows and the button are coloured before any palette change
    // arrives.
    FollowPalette();
}

void CompareDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // The base handler runs first, then the rows and icon are re-tinted whenever the palette or
    // the style changes.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        FollowPalette();
    }
}

void CompareDialog::FollowPalette() {
    model_.SetPalette(palette());
    // The style's own picture for the button is drawn for a light theme; where the style puts
    // pictures on dialog buttons at all, the button takes one in the palette's colours.
    const bool withIcon =
        style()->styleHint(QStyle::SH_DialogButtonBox_ButtonsHaveIcons, nullptr, this) != 0;
    btn_Close->setIcon(withIcon ? AppIcon("close", palette()) : QIcon());
}

void CompareDialog::ShowComparison(const DriverComparison& comparison, const CompareTexts& texts) {
    setWindowTitle(texts.title);
    lbl_CompareHeading->setText(texts.heading);
    lbl_CompareSummary->setText(texts.summary);
    model_.SetComparison(comparison, texts.left, texts.right);
    // A window that is reused would otherwise keep the previous scroll position; the focus puts
    // keyboard navigation in the table.
    tb_Compare->scrollToTop();
    tb_Compare->setFocus();
}

} // namespace mdrv
