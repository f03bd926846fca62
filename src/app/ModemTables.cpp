/*
 * Holds the driver page's two table models and the editors of the string grid. SectTableModel
 * keeps the fixed section list in all_ and copies into visible_ the sections the GPRS filter
 * allows. StrTableModel keeps every string of the shown modem in rows_, while view_ holds the
 * rows_ indexes of the current section, sorted by OrderID; a view row number is a position in
 * view_. A row added by Append stays pending, without a key, until PostPending or a commit posts
 * it, or until CancelPending or SetSection drops it. Posting gives it the next key and, in a
 * command section, a wait.
 */
#include "app/ModemTables.h"

#include "support/Codec1251.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QValidator>

#include <algorithm>

namespace mdrv {
namespace {

// The range includes the blank (32) as well as the control codes.
bool IsControl(QChar c) {
    return c.unicode() <= 32;
}

QString FromUtf8View(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// What a value committed into a cell did. SameValue: a new entry that gives the value the
// row already holds (typing "ATZ" over "Z"); it still posts a new row.
enum class CellEdit { Refused, Unchanged, SameValue, Changed };

// Equal values give SameValue, so the caller can still post a new row whose trimmed text equals
// what it holds.
template <typename T> CellEdit Assign(T& field, const T& value) {
    if (field == value) {
        return CellEdit::SameValue;
    }
    field = value;
    return CellEdit::Changed;
}

// An unchanged commit (Qt commits an editor that was only opened and closed) keeps the stored
// text, so a loaded command keeps its "AT"; only a new entry is trimmed and loses it.
CellEdit ApplyText(StrRow& row, const QString& committed) {
    // The raw commit is compared before any trimming. An editor opened and closed on "ATZ" returns
    // Unchanged, and the stored "AT" stays.
    if (committed == row.Text) {
        return CellEdit::Unchanged;
    }
    if (!FirstCharOutsideCp1251(committed).isEmpty()) {
        return CellEdit::Refused;
    }
    // Example: typing " atz\r" gives "atz" after trimming and "z" after the case-insensitive "AT"
    // is removed, then at most 200 characters. A row already holding "z" gets SameValue.
    return Assign(row.Text, TypedCommandText(committed).left(StringTextMaxLength));
}

int AnswerTypeOfMask(int mask) {
    return MaskToAnswerType(static_cast<std::uint16_t>(mask));
}

// Choosing the type the mask already shows keeps the mask; another type of the list sets its
// single bit.
CellEdit ApplyAnswerType(StrRow& row, int type) {
    // The type is compared first, so choosing the shown type keeps a mask with several bits. Only
    // a different type in range rewrites the mask.
    if (type == AnswerTypeOfMask(row.ResMask)) {
        return CellEdit::Unchanged;
    }
    if (type < 0 || type >= static_cast<int>(AnswerTypeTexts.size())) {
        return CellEdit::Refused;
    }
    return Assign(row.ResMask, static_cast<int>(AnswerTypeToMask(type)));
}

CellEdit ApplyWait(StrRow& row, const QVariant& value) {
    bool ok = false;
    // Example: " 30 " gives 30. "70000", "-1" and "abc" are refused, and the row keeps its value.
    const int wait = value.toString().trimmed().toInt(&ok);
    // The wait is kept in 16 bits: a larger number would come back as another one.
    if (!ok || wait < 0 || wait > UINT16_MAX) {
        return CellEdit::Refused;
    }
    return wait == row.ResMask ? CellEdit::Unchanged : Assign(row.ResMask, wait);
}

class Cp1251Validator final : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        // Invalid makes the line edit reject the keystroke or paste that brought the character.
        return FirstCharOutsideCp1251(input).isEmpty() ? Acceptable : Invalid;
    }
};

} // namespace

QString FirstCharOutsideCp1251(const QString& text) {
    for (qsizetype at = 0; at < text.size(); ++at) {
        // A surrogate pair is checked as one character. A high surrogate at the very end is
        // checked on its own.
        const qsizetype length = text[at].isHighSurrogate() && at + 1 < text.size() ? 2 : 1;
        QString character = text.mid(at, length);
        // A character that does not survive the round trip through Windows-1251 unchanged is one
        // the encoding lacks.
        if (FromCp1251(ToCp1251(character)) != character) {
            return character;
        }
        // Skips the low surrogate of a pair that was just checked.
        at += length - 1;
    }
    return {};
}

QString TrimControls(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    // The loops stop when they meet, so a text made only of such characters gives an empty result.
    while (first < last && IsControl(text[first])) {
        ++first;
    }
    while (last > first && IsControl(text[last - 1])) {
        --last;
    }
    return text.mid(first, last - first);
}

QString ModemVisName(int id, const QString& name) {
    if (name.isEmpty()) {
        // arg(id, 2) pads the number to two places: 5 gives " 5. (свободно)" or " 5.  Name". An id
        // of 100 or more simply widens.
        return QStringLiteral("%1. (свободно)").arg(id, 2);
    }
    return QStringLiteral("%1.  ").arg(id, 2) + name.left(ModemNameMaxLength);
}

QString TypedCommandText(const QString& text) {
    QString result = TrimControls(text);
    if (result.startsWith(QLatin1String("AT"), Qt::CaseInsensitive)) {
        result.remove(0, 2);
    }
    return result;
}

QString AnswerTypeText(int answerType) {
    // A type outside the list shows as its number, for example "12", so the grid and the combo can
    // still name it.
    if (answerType < 0 || answerType >= static_cast<int>(AnswerTypeTexts.size())) {
        return QString::number(answerType);
    }
    return FromUtf8View(AnswerTypeTexts[static_cast<std::size_t>(answerType)]);
}

// --- sections -------------------------------------------------------------------------------

void SectTableModel::Fill() {
    all_.clear();
    int idx = 0;
    for (std::uint8_t kind : EditorSectOrder) {
        const SectKindInfo* info = FindSectKind(kind);
        // Idx is the position in EditorSectOrder and stays the same whatever the filter hides.
        all_.push_back({idx++, FromUtf8View(info->Caption), kind, info->Gprs});
    }
    // Filling shows every section again until SetGprsFilter narrows the list.
    gprsModem_ = true;
    Rebuild();
}

void SectTableModel::SetGprsFilter(bool gprsModem) {
    gprsModem_ = gprsModem;
    Rebuild();
}

void SectTableModel::Rebuild() {
    // Rows can vanish anywhere in the list, so the whole model is reset instead of removing rows
    // one at a time.
    beginResetModel();
    visible_.clear();
    std::copy_if(all_.begin(), all_.end(), std::back_inserter(visible_),
                 [this](const SectRow& row) { return gprsModem_ || !row.Gprs; });
    endResetModel();
}

int SectTableModel::RowOfIdx(int idx) const {
    const auto found = std::find_if(visible_.begin(), visible_.end(),
                                    [idx](const SectRow& row) { return row.Idx == idx; });
    // A section hidden by the filter gives -1.
    return found == visible_.end() ? -1 : static_cast<int>(found - visible_.begin());
}

int SectTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(visible_.size());
}

int SectTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

QVariant SectTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) {
        return {};
    }
    return visible_.at(static_cast<std::size_t>(index.row())).Name;
}

QVariant SectTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole) {
        return QStringLiteral("Секция");
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

// --- strings --------------------------------------------------------------------------------

void StrTableModel::Clear() {
    // Keeps sectIdx_ and does not reset orderCounter_ or nextID_, so keys and IDs keep growing
    // across refills.
    beginResetModel();
    rows_.clear();
    view_.clear();
    pending_ = -1;
    endResetModel();
}

void StrTableModel::SetSection(int sectIdx, bool answerKind) {
    // An unposted row is dropped before the section changes, so it never appears in another
    // section's view.
    CancelPending();
    sectIdx_ = sectIdx;
    answerKind_ = answerKind;
    RebuildView();
}

void StrTableModel::RebuildView() {
    beginResetModel();
    view_.clear();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].SectIdx == sectIdx_) {
            view_.push_back(i);
        }
    }
    // Rows without a key yet stay at the end, where they were added.
    std::stable_sort(view_.begin(), view_.end(), [this](std::size_t a, std::size_t b) {
        const int ka = rows_[a].OrderID == 0 ? INT32_MAX : rows_[a].OrderID;
        const int kb = rows_[b].OrderID == 0 ? INT32_MAX : rows_[b].OrderID;
        return ka < kb;
    });
    endResetModel();
}

void StrTableModel::Post(StrRow& row, bool answerKind) {
    if (row.OrderID == 0) {
        // A key is given only once, so posting a row again keeps its place.
        row.OrderID = ++orderCounter_;
    }
    // A command never keeps a wait of 0.
    if (!answerKind && row.ResMask == 0) {
        // Without a DefaultWait function the wait is 2. A DefaultWait that returns 0 leaves the 0.
        row.ResMask = DefaultWait ? DefaultWait() : 2;
    }
}

void StrTableModel::AddLoaded(int sectIdx, bool answerKind, const QString& text, int resMask) {
    // Loaded rows are posted at once, so their keys follow the load order. No Edited is emitted.
    StrRow row{nextID_++, sectIdx, text.left(StringTextMaxLength), resMask, 0};
    Post(row, answerKind);
    rows_.push_back(row);
    if (sectIdx == sectIdx_) {
        RebuildView();
    }
}

QString SectionFullTip() {
    return QStringLiteral("В секции не больше %1 строк: больше файл базы не читает")
        .arg(MaxStringsPerTextSection);
}

int StrTableModel::Append() {
    // The previous new row is posted first, so it gets its key before the next one is added.
    PostPending();
    const int viewRow = static_cast<int>(view_.size());
    // The limit is checked after posting, against the rows already in the view.
    if (viewRow >= MaxStringsPerTextSection) {
        return -1;
    }
    beginInsertRows({}, viewRow, viewRow);
    rows_.push_back({nextID_++, sectIdx_, {}, 0, 0});
    // The new row is last in rows_ and has key 0. pending_ records its position until it is posted
    // or dropped.
    pending_ = static_cast<std::ptrdiff_t>(rows_.size() - 1);
    view_.push_back(rows_.size() - 1);
    endInsertRows();
    return viewRow;
}

void StrTableModel::PostPending() {
    if (pending_ < 0) {
        return;
    }
    Post(rows_[static_cast<std::size_t>(pending_)], answerKind_);
    // The view row is looked up only to repaint it. Edited is emitted either way.
    const auto viewRow = std::find(view_.begin(), view_.end(), static_cast<std::size_t>(pending_));
    pending_ = -1;
    if (viewRow != view_.end()) {
        const int row = static_cast<int>(viewRow - view_.begin());
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    }
    emit Edited();
}

bool StrTableModel::IsPending(const StrRow& row) const {
    // Compares addresses, so it matches only this very element of rows_, never an equal copy.
    return pending_ >= 0 && &rows_[static_cast<std::size_t>(pending_)] == &row;
}

void StrTableModel::Commit(int viewRow) {
    StrRow& row = RowAt(viewRow);
    if (IsPending(row)) {
        PostPending();
        return;
    }
    // Reposting keeps the key, but in a command section it replaces a wait of 0. Example: typing 0
    // into a wait holding 30 stores 0, and Post then puts back the default wait.
    Post(row, answerKind_);
    emit dataChanged(index(viewRow, 0), index(viewRow, ColumnCount - 1));
    emit Edited();
}

void StrTableModel::CancelPending() {
    if (pending_ < 0) {
        return;
    }
    // A pending row in the view goes through RemoveViewRow. That call clears pending_ and emits no
    // Edited, because the row was never posted.
    const auto viewRow = std::find(view_.begin(), view_.end(), static_cast<std::size_t>(pending_));
    if (viewRow != view_.end()) {
        RemoveViewRow(static_cast<int>(viewRow - view_.begin()));
    } else {
        // A pending row outside the view is erased from rows_ without any model signal.
        rows_.erase(rows_.begin() + pending_);
        pending_ = -1;
    }
}

void StrTableModel::RemoveViewRow(int viewRow) {
    if (viewRow < 0 || viewRow >= static_cast<int>(view_.size())) {
        return;
    }
    // posted is false only for the pending row, whose removal is no edit.
    const std::size_t removed = view_[static_cast<std::size_t>(viewRow)];
    const bool posted = pending_ != static_cast<std::ptrdiff_t>(removed);
    beginRemoveRows({}, viewRow, viewRow);
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(removed));
    view_.erase(view_.begin() + viewRow);
    // Erasing shifts later rows_ elements down one place. Example: view_ {1,3,4} minus view row 0
    // becomes {2,3}, and a pending_ of 4 becomes 3.
    for (std::size_t& i : view_) {
        if (i > removed) {
            --i;
        }
    }
    if (pending_ == static_cast<std::ptrdiff_t>(removed)) {
        pending_ = -1;
    } else if (pending_ > static_cast<std::ptrdiff_t>(removed)) {
        --pending_;
    }
    endRemoveRows();
    if (posted) {
        emit Edited();
    }
}

int StrTableModel::InsertAfter(int afterRow, const std::vector<StrRow>& added) {
    PostPending();
    // -1 gives 0, the top. A row past the end gives the end.
    const int first = std::clamp(afterRow + 1, 0, static_cast<int>(view_.size()));
    // The limit counts the posted view plus the added rows, checked before anything changes. An
    // empty list also gives -1.
    if (added.empty() || view_.size() + added.size() > std::size_t{MaxStringsPerTextSection}) {
        return -1;
    }
    beginInsertRows({}, first, first + static_cast<int>(added.size()) - 1);
    auto at = view_.begin() + first;
    for (const StrRow& given : added) {
        StrRow row{nextID_++, sectIdx_, given.Text.left(StringTextMaxLength), given.ResMask, 0};
        rows_.push_back(row);
        // The iterator moves past each insertion, so the added rows keep their given order.
        at = view_.insert(at, rows_.size() - 1) + 1;
    }
    // The keys follow the new order; they need only be increasing within the section.
    for (const std::size_t i : view_) {
        // Every key is cleared and posted again in view order, so the keys increase down the view
        // without re-sorting. A command row with a wait of 0 gets the default wait.
        rows_[i].OrderID = 0;
        Post(rows_[i], answerKind_);
    }
    endInsertRows();
    emit Edited();
    return first;
}

int StrTableModel::MoveViewRow(int viewRow, int direction) {
    const int neighbour = viewRow + direction;
    // The bounds are checked before posting, so a move at either end leaves a pending row
    // unposted.
    if (viewRow < 0 || viewRow >= static_cast<int>(view_.size()) || neighbour < 0 ||
        neighbour >= static_cast<int>(view_.size())) {
        return viewRow;
    }
    // Posting first means no row with key 0 takes part in the swap.
    PostPending();
    StrRow& row = RowAt(viewRow);
    StrRow& other = RowAt(neighbour);
    std::swap(row.OrderID, other.OrderID);
    // Swapping both the keys and the view entries keeps view_ in key order without a re-sort.
    // Example: row 2 moving up repaints rows 1 and 2 and returns 1.
    std::swap(view_[static_cast<std::size_t>(viewRow)], view_[static_cast<std::size_t>(neighbour)]);
    const int top = std::min(viewRow, neighbour);
    emit dataChanged(index(top, 0), index(top + 1, ColumnCount - 1));
    emit Edited();
    return neighbour;
}

StrRow& StrTableModel::RowAt(int viewRow) {
    // at() throws std::out_of_range for a view row outside view_.
    return rows_.at(view_.at(static_cast<std::size_t>(viewRow)));
}

const StrRow& StrTableModel::ViewRow(int viewRow) const {
    return rows_.at(view_.at(static_cast<std::size_t>(viewRow)));
}

std::vector<StrRow> StrTableModel::RowsOfSection(int sectIdx) const {
    std::vector<StrRow> result;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // rows_ is scanned instead of view_, so any section can be read, not only the shown one.
        // The pending row is left out.
        if (rows_[i].SectIdx == sectIdx && static_cast<std::ptrdiff_t>(i) != pending_) {
            result.push_back(rows_[i]);
        }
    }
    std::sort(result.begin(), result.end(),
              [](const StrRow& a, const StrRow& b) { return a.OrderID < b.OrderID; });
    return result;
}

int StrTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(view_.size());
}

int StrTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant StrTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    const StrRow& row = ViewRow(index.row());
    // The whole command, however narrow its column: a long one is cut off on screen.
    if (role == Qt::ToolTipRole && index.column() == ColText && !row.Text.isEmpty()) {
        return row.Text;
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole) {
        return {};
    }
    switch (index.column()) {
    case ColText:
        return row.Text;
    case ColAnswerType: {
        const int type = AnswerTypeOfMask(row.ResMask);
        // The display role gives the type's name. The edit role gives its number, which
        // setEditorData uses to pick the combo item.
        return role == Qt::DisplayRole ? QVariant(AnswerTypeText(type)) : QVariant(type);
    }
    case ColWait:
        return row.ResMask;
    default:
        return {};
    }
}

bool StrTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole) {
        return false;
    }
    StrRow& row = RowAt(index.row());
    CellEdit edit = CellEdit::Refused;
    switch (index.column()) {
    case ColText:
        edit = ApplyText(row, value.toString());
        break;
    case ColAnswerType:
        edit = ApplyAnswerType(row, value.toInt());
        break;
    case ColWait:
        edit = ApplyWait(row, value);
        break;
    default:
        break;
    }
    // SameValue commits only a new row, so that it is posted. For a posted row the equal value
    // changes nothing and emits nothing.
    if (edit == CellEdit::Changed || (edit == CellEdit::SameValue && IsPending(row))) {
        Commit(index.row());
    }
    // Only a refusal returns false. An Unchanged commit counts as accepted without an edit.
    return edit != CellEdit::Refused;
}

Qt::ItemFlags StrTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    // Every valid cell is editable, whatever the section's kind.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

QVariant StrTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        switch (section) {
        case ColText:
            return QStringLiteral("Текст команды");
        case ColAnswerType:
            return QStringLiteral("Тип ответа");
        case ColWait:
            return QStringLiteral("Ожидание ответа, с");
        default:
            break;
        }
    }
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::AlignCenter);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

// --- editors of the string grid ------------------------------------------------------------

QWidget* StrGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
    switch (index.column()) {
    case StrTableModel::ColAnswerType: {
        auto* box = new QComboBox(parent);
        // Each item carries its type number as data, and setModelData writes back that number, not
        // the name.
        for (int type = 0; type < static_cast<int>(AnswerTypeTexts.size()); ++type) {
            box->addItem(AnswerTypeText(type), type);
        }
        return box;
    }
    case StrTableModel::ColWait: {
        auto* spin = new QSpinBox(parent);
        spin->setFrame(false);
        // The range matches ApplyWait's 16-bit limit.
        spin->setRange(0, UINT16_MAX);
        return spin;
    }
    default: {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            // The validator's parent is the line edit, so it is deleted with the editor.
            line->setValidator(new Cp1251Validator(line));
        }
        return editor;
    }
    }
}

void StrGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* box = qobject_cast<QComboBox*>(editor);
    if (index.column() != StrTableModel::ColAnswerType || box == nullptr) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    const int type = index.data(Qt::EditRole).toInt();
    // A type beyond the list is added as an extra item. Keeping it writes the same type back,
    // ApplyAnswerType returns Unchanged, and the mask stays as read.
    if (box->findData(type) < 0) {
        box->addItem(AnswerTypeText(type), type);
    }
    box->setCurrentIndex(box->findData(type));
}

void StrGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                   const QModelIndex& index) const {
    auto* box = qobject_cast<QComboBox*>(editor);
    if (index.column() != StrTableModel::ColAnswerType || box == nullptr) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    model->setData(index, box->currentData(), Qt::EditRole);
}

} // namespace mdrv
