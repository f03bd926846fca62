#pragma once
// The side-by-side table of a driver comparison: what the editor would send against what the
// device holds, or what a write sent against what it read back. Each row shows a parameter,
// a string or a GPRS text on both sides; a difference stands out by its background and by a
// mark in the first column, so it does not rest on colour alone. The backgrounds are tints of
// the palette's own, with its text made to read on them, on light and dark themes alike. The GPRS
// password is never shown, only whether the two sides agree.

#include "model/DriverDiff.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QPalette>
#include <QString>

#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableView;

namespace mdrv {

// What a comparison window says around its table.
struct CompareTexts {
    QString title;   // the window's title
    QString heading; // what was compared with what
    QString left;    // the column of the reference side: the editor, or what was written
    QString right;   // the column of the other side: the device
    QString summary; // one line: "совпадает", "2 различия", the check's verdict
};

class CompareTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColMark, ColCaption, ColLeft, ColRight, ColumnCount };

    explicit CompareTableModel(QObject* parent = nullptr);

    void SetComparison(const DriverComparison& comparison, const QString& left,
                       const QString& right);
    // The palette whose base and text the rows of differences are tinted from.
    void SetPalette(const QPalette& palette);
    // Hides the rows that agree.
    void SetOnlyDifferences(bool only);
    // The comparison's row shown in `row`.
    const DiffRow& RowAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void Refilter();
    QString CellText(const DiffRow& row, int column) const;
    QString StatusWords(DiffStatus status) const;

    std::vector<DiffRow> rows_;
    std::vector<int> shown_; // indices into rows_
    bool onlyDifferences_ = false;
    QPalette palette_;
    QString left_;
    QString right_;
};

class CompareDialog final : public QDialog {
    Q_OBJECT
public:
    explicit CompareDialog(QWidget* parent = nullptr);

    // Fills the window; the caller shows it.
    void ShowComparison(const DriverComparison& comparison, const CompareTexts& texts);
    CompareTableModel& Table() { return model_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    // Colours the rows and the button's picture anew from the current palette and style.
    void FollowPalette();

    CompareTableModel model_;
    QLabel* lbl_CompareHeading;
    QLabel* lbl_CompareSummary;
    QCheckBox* cb_OnlyDifferences;
    QTableView* tb_Compare;
    QPushButton* btn_Close;
};

} // namespace mdrv
