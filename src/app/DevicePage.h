#pragma once
// The device settings page: the device commands' toolbar, the GPRS file commands and the
// GPRS record's scheduler and link fields. The commands are the window's actions; the page
// only shows the record it is given and writes its fields back into one.

#include "model/GprsPrm.h"

#include <QString>
#include <QWidget>

#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QToolButton;

namespace mdrv {

// The window's actions on the page's toolbars.
struct DevicePageActions {
    QAction* getMdmData = nullptr;
    QAction* putMdmData = nullptr;
    QAction* openDevFile = nullptr;
    QAction* writeDevFile = nullptr;
    QAction* gprsOpenFile = nullptr;
    QAction* gprsWriteFile = nullptr;
    QAction* compareWithDevice = nullptr;
};

class DevicePage final : public QWidget {
    Q_OBJECT
public:
    DevicePage(const DevicePageActions& actions, QWidget* parent);
    ~DevicePage() override;

    // The page's fields into the record; the link texts are trimmed, and the fields show
    // them trimmed.
    void StoreGPRSPage(Mdm28_GPRSPrm& prm);
    // The record into the page's fields; what the user should be told about it.
    std::vector<QString> LoadGPRSPage(const Mdm28_GPRSPrm& prm);
    // The scheduler's fields follow the chosen period.
    void cbb_GPRSPeriodChange();

    // True once the user changed a field since the page was loaded or stored, typing not
    // yet finished included.
    bool Touched() const { return touched_; }
    void Untouch() { touched_ = false; }
    // The quick write of the selected modem's parameters.
    QToolButton* QuickWriteButton() const { return RzToolButton1; }

signals:
    // The user finished an edit on the page.
    void Edited();

private:
    // Edited, when the user changed something.
    void FinishEdit();
    // The password as typed or as dots; the eye in the field says which it will switch to.
    void ShowPassword(bool shown);
    void Touch();
    void LineUpRows();
    // The schedule panel and its caption, which stands beside it in the label column.
    void ShowShedPanel(bool shown);
    // A number read beyond what its spin edit offers is shown as read, and `warnings` says so.
    void ShowAsRead(QSpinBox* edit, int value, int maximum, const char* what,
                    std::vector<QString>& warnings);

    bool touched_ = false;
    bool loading_ = false;
    QWidget* BuildSchedulerGroup(QWidget* parent);
    QWidget* BuildLinkGroup(QWidget* parent);

    QToolButton* RzToolButton1 = nullptr; // the quick write of the selected modem into the device
    QLabel* txt_GPRSTime = nullptr; // "Время соединения" or "Интервал соединения" by the period
    QSpinBox* ed_ConnectTimeHour = nullptr;
    QSpinBox* ed_ConnectTimeMinute = nullptr;
    QComboBox* cbb_GPRSPeriod = nullptr; // how often the device connects
    QWidget* pnl_GPRSShed = nullptr;     // the day or shift of the schedule, by the period
    QLabel* lbl9 = nullptr;              // the caption of the schedule panel's field
    QComboBox* cbb_GPRSPData = nullptr;  // day of the week or of the month
    QLineEdit* ed_Shift = nullptr;       // shift of the start of counting, minutes
    QLineEdit* edt_APN = nullptr;        // access point name
    QLineEdit* edt_UID = nullptr;        // user name of the data link
    QLineEdit* edt_Pwd = nullptr;        // password of the data link
    QAction* act_ShowPwd = nullptr;      // shows or hides the password
    QLineEdit* edt_IP = nullptr;         // server address
    QLineEdit* edt_Port = nullptr;       // server port
};

} // namespace mdrv
