#pragma once
// The driver page's tables: the six fixed sections with the GPRS filter and the command
// strings of the shown modem ordered by their keys; the modem list's display text.

#include "model/MdmData.h"
#include "model/MdmText.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>

#include <cstdint>
#include <functional>
#include <vector>

namespace mdrv {

inline constexpr int StringTextMaxLength = 200;
// The tip shown when a full section is given one more string.
QString SectionFullTip();

// Leading and trailing characters with codes up to 32 removed, as the model trims.
QString TrimControls(const QString& text);
// "%2u.  " and the name as the slot keeps it: the number right-aligned in two places, the
// name cut to 20 characters, so that the list never shows what a save would drop. A free
// slot (no name) shows "%2u. (свободно)", with one blank, so that no named slot's line is
// ever the same text.
QString ModemVisName(int id, const QString& name);
// A command typed into a cell: trimmed, without a leading "AT" in any letter case.
QString TypedCommandText(const QString& text);

// The first character of `text` that Windows-1251 cannot hold (two code units for one beyond
// the basic plane), or an empty text when it holds them all: the file would keep a '?'.
QString FirstCharOutsideCp1251(const QString& text);

// tb_Sect.
struct SectRow {
    int Idx = 0;
    QString Name;
    std::uint8_t SectType = 0;
    bool Gprs = false;
};

class SectTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The six rows in the editor's order, all listed.
    void Fill();
    // A modem without GPRS lists only the four sections without the GPRS mark.
    void SetGprsFilter(bool gprsModem);
    const std::vector<SectRow>& Visible() const { return visible_; }
    // The visible row of section `idx`, or -1.
    int RowOfIdx(int idx) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void Rebuild();

    std::vector<SectRow> all_;
    std::vector<SectRow> visible_;
    bool gprsModem_ = true;
};

// tb_Str: the strings of every section of the shown modem; the view lists those of the
// current section in key order. ResMask holds the model's 16-bit value: the answer mask in an
// answer section, the wait in seconds elsewhere. The answer-type column shows the type of the
// mask and rewrites the mask only when another type is chosen, so masks the list cannot name
// (bits 8..15, several bits) are kept as read.
struct StrRow {
    int ID = 0;
    int SectIdx = 0;
    QString Text;
    int ResMask = 0;
    int OrderID = 0; // 0: no key yet
};

class StrTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColText, ColAnswerType, ColWait, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    // The wait a command row gets when it is posted with none; read from the page.
    std::function<int()> DefaultWait;

    void Clear();
    void SetSection(int sectIdx, bool answerKind);
    int Section() const { return sectIdx_; }
    bool AnswerSection() const { return answerKind_; }

    // A string of the database: its text and value are taken as they stand.
    void AddLoaded(int sectIdx, bool answerKind, const QString& text, int resMask);
    // A new row at the end of the current section, not yet posted; its view row. -1 when the
    // section is full: the database file reads no more than MaxStringsPerTextSection.
    int Append();
    // Posts the new row, if any; cancelling drops it.
    void PostPending();
    void CancelPending();
    bool HasPending() const { return pending_ >= 0; }
    // Removing the new row that is not yet posted is no edit: the posted rows stay as they were.
    void RemoveViewRow(int viewRow);
    // Posted rows of the current section after view row `afterRow` (-1: at the top), in their
    // order, as one edit; a value of 0 gives a command the default wait. The view row of the
    // first, or -1 when the section would hold more than MaxStringsPerTextSection (then nothing
    // changes).
    int InsertAfter(int afterRow, const std::vector<StrRow>& added);
    // Swaps the keys of the row and its neighbour (direction -1 up, +1 down); the row's new
    // view position, unchanged at either end.
    int MoveViewRow(int viewRow, int direction);

    const StrRow& ViewRow(int viewRow) const;
    // The posted rows of a section in key order.
    std::vector<StrRow> RowsOfSection(int sectIdx) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // The posted rows were changed through the table (a value, a posted new row, a removal or
    // a move); refilling the table (Clear, AddLoaded, SetSection) is no edit.
    void Edited();

private:
    void Post(StrRow& row, bool answerKind);
    // The row with the edited cell changed: posts it and tells the view and the listeners.
    void Commit(int viewRow);
    bool IsPending(const StrRow& row) const;
    void RebuildView();
    StrRow& RowAt(int viewRow);

    std::vector<StrRow> rows_;
    std::vector<std::size_t> view_; // indexes into rows_ of the current section, key order
    std::int32_t orderCounter_ = 0;
    int nextID_ = 1;
    int sectIdx_ = -1;
    bool answerKind_ = false;
    std::ptrdiff_t pending_ = -1; // index into rows_
};

// The editors of the string grid: the text column refuses, as it is typed, a character that
// Windows-1251 lacks; the answer-type column picks from the nine answer types (plus the number
// of a type beyond them, which keeps its mask); the wait column takes only the 16-bit numbers
// 0..65535, refusing anything else as it is typed.
class StrGridDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
};

QString AnswerTypeText(int answerType);

} // namespace mdrv
