#pragma once
// The driver page: the common settings of the shown modem, its GPRS flag and the command
// strings of its sections. The page knows nothing of the database; the window hands it one
// modem to show and takes the edited modem back.

#include "app/ModemTables.h"
#include "app/PageFields.h"
#include "model/MdmData.h"

#include <QWidget>

class QCheckBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QTabWidget;
class QTableView;

namespace mdrv {

class DriverPage final : public QWidget {
    Q_OBJECT
public:
    DriverPage(CommandGuard guard, QWidget* parent);
    ~DriverPage() override;

    // The six sections listed, the first one current.
    void FillSections();
    // The slot's data into the page.
    void LoadModemPage(const MDMData& modem);
    // The page into a modem, all but its name; an emptied number field shows the number kept.
    void StoreModemPage(MDMData& modem);
    // No valid slot: no strings shown.
    void ClearModemPage();
    // A free slot's page takes no input; a hint says how to make the slot a modem.
    void SetFreeSlot(bool free);
    // True once something on the page changed since it was loaded or stored, typing not
    // yet finished included.
    bool Touched() const { return touched_; }
    void Untouch() { touched_ = false; }
    // An open cell editor of the string grid into its row, and the new row posted, so that a
    // command started from a button that takes no focus sees what was typed.
    void CommitEdits();

    void ApplySectFilter(bool gprsModem);
    void UpdateGPRSGroup();
    // The section list and the GPRS group follow the check box.
    void cb_GPRSClick();
    // -1 up, +1 down, within the current section.
    void MoveString(int direction);
    int CurrentSectIdx() const;
    // The section `idx` when it is listed, else the first one.
    void SelectSect(int idx);

    QTabWidget* Tabs() const { return pgc_Mdm; }
    SectTableModel& SectTable() { return sectTable_; }
    StrTableModel& StrTable() { return strTable_; }

signals:
    // The user finished an edit on the page.
    void Edited();

private:
    QWidget* BuildCommonPage();
    QWidget* BuildSectionsPage();
    QWidget* BuildStringNavigator(QWidget* parent);
    // The grid's own commands with their keys, which act while the grid has the focus, and
    // its context menu.
    void BuildGridCommands();
    void ShowGridMenu(const QPoint& globalPos);
    void InsertString();
    void DeleteString();
    // The selected strings (or the current one) to the clipboard as text.
    void CopyStrings();
    // The clipboard's lines as new strings after the current one, all or none.
    void PasteStrings();
    // A cell being edited is committed and closed, so that a command that reorders the rows
    // finds no editor on a row it moves.
    void FinishCellEdit();
    void ShowGridTip(const QString& text);
    QLineEdit* AddNumberEdit(QFormLayout* form, const char* name, const QString& label,
                             int maximum);
    void tb_ViewSectFocusedRecordChanged();
    void btn_ShiftDownLeftClick();
    void btn_ShiftUpRightClick();
    int CurrentStrRow() const;
    void SetCurrentStrRow(int row);
    int DefaultWait() const;

    CommandGuard guard_;
    bool touched_ = false;
    bool loading_ = false;
    SectTableModel sectTable_;
    StrTableModel strTable_;

    QTabWidget* pgc_Mdm = nullptr;       // the driver's tabs: common fields and command strings
    QLineEdit* ed_InitDelay = nullptr;   // delay before initialisation, s
    QLineEdit* edDataTimeout = nullptr;  // disconnect after inactivity, s
    QLineEdit* ed_AnsTimeout = nullptr;  // the modem's answer to a command, s
    QLineEdit* ed_CmdDelay = nullptr;    // interval between commands, ms
    QLineEdit* ed_WaitConnect = nullptr; // wait for the connection, s
    QLineEdit* ed_GPRSInitDel = nullptr; // delay before GPRS is switched on, s
    QCheckBox* cb_GPRS = nullptr;        // "GPRS модем"
    QGroupBox* grp_GPRSPrm = nullptr;    // the GPRS fields, enabled by cb_GPRS
    QTableView* tb_ViewSect = nullptr;   // the command sections
    QTableView* tb_ViewStr = nullptr;    // the strings of the selected section
    QLabel* lbl_FreeSlot = nullptr;      // the room left for strings
    QWidget* navigator_ = nullptr;
    QWidget* shift_ = nullptr;
    QMenu* gridMenu_ = nullptr;
};

} // namespace mdrv
