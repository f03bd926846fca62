#pragma once
// The main window: the driver database being edited, the modem list and the driver page,
// the database file commands and the COM port selector. The window only moves data between
// its controls, the model and the data module; every question to the user goes through
// TPrompts.

#include "app/FormStorage.h"
#include "app/ModemTables.h"
#include "app/Prompts.h"
#include "device/DeviceExchange.h"
#include "device/MdmDevice.h"
#include "model/GprsPrm.h"
#include "model/MdmData.h"

#include <QMainWindow>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QTabWidget;
class QToolBar;

namespace mdrv {

class ExchangeLog;
class TDeviceActivity;
class TDevicePage;
class TDriverPage;
class TExchangeLogDock;
class TPortSelector;
class TPortWatcher;

inline constexpr const char* ModemEditCaption = "Параметры драйвера модема";
inline constexpr const char* DrvFileFilter =
    "Modem driver Files (*.mdrv)|*.mdrv|Compressed driver (*.cmdrv)|*.cmdrv";
inline constexpr const char* GprsFileFilter =
    "GPRS Settings Files (*.gpdat)|*.gpdat|Compressed GPRS settings (*.cgpdat)|*.cgpdat";
inline constexpr const char* DevFileFilter =
    "Device modem driver Files (*.dmdrv)|*.dmdrv|Compressed device driver (*.cdmdrv)|*.cdmdrv";

// The name with its extension replaced by (or, without one, extended with) `extension`.
QString ForceExtension(const QString& fileName, const QString& extension);

class Tfm_ModemEdit : public QMainWindow {
    Q_OBJECT
public:
    explicit Tfm_ModemEdit(TPrompts& prompts, QWidget* parent = nullptr);
    ~Tfm_ModemEdit() override;

    MDMList& Database() { return database_; }
    Mdm28_GPRSPrm& GPRSPrm() { return gprsPrm_; }
    TFormStorage& Store() { return store_; }
    bool Reloading() const { return reload_; }

    // A port named on the command line: listed and selected at the first show.
    void AddCommandLinePort(const QString& name);
    // Opens a database, device-data or GPRS file by its kind, as its read command would
    // after the dialog (command line and drag and drop).
    void OpenDataFile(const std::filesystem::path& path);

    void FillModemList();
    void RefreshModemList();
    void SelectModem(int index);
    void SetModemName(const QString& name, int index);
    int SelectedModem() const;
    // The selected slot's modem into the driver page.
    void LoadModemPage();
    // The driver page into slot `index` (-1: the selected one), with the slot's name; a free
    // slot keeps no sections.
    void StoreModemPage(int index);

    // The device settings page and the GPRS record.
    void StoreGPRSPage();
    void LoadGPRSPage();
    // True while a device command of this window waits on the device.
    bool DeviceCommandRunning() const { return deviceCommands_ != 0; }
    // How long the download waits for a silent server.
    void SetDownloadTimeout(int ms) { downloadTimeoutMs_ = ms; }

    TExchangeLogDock* LogDock() const { return logDock_; }
    TDeviceActivity* Activity() const { return activity_; }
    TPortWatcher* PortWatcher() const;
    // Brings the COM port list up to date with the ports present now.
    void RefreshPortList();
    // The port, whether it is held open and the device's firmware, at the right of the
    // status bar.
    void UpdateConnectionStatus();

    TDriverPage& DriverPage() { return *driverPage_; }

public slots:
    void cbx_MdmListPropertiesEditValueChanged();
    void act_EditMdmNameExecute();
    void act_DelMdmExecute();
    void act_CopyMdmExecute();
    void act_OpenFileExecute();
    void act_WriteFileExecute();
    void act_GPRSOpenFileExec();
    void act_GPRSWriteFileExec();
    void act_OpenDevFileExecute();
    void act_WriteDevFileExecute();
    void RzToolButton1Click();
    void act_GetMdmDataExecute();
    void act_PutMdmDataExecute();
    void btn_GetFromHTTPClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QAction* MakeAction(const char* name, const QString& caption, const QString& hint,
                        const QString& icon);
    void BuildActions();
    void BuildTopToolbar();
    void RestorePlacement();

    // Exceptions of a command reach the user as a message, and the window stays open.
    void Guarded(const std::function<void()>& command);
    void Connect(QAction* action, void (Tfm_ModemEdit::*slot)());

    void FirstShow();
    void MainPageChanging(int leaving);
    void MainPageChanged(int index);

    void ReloadPages(bool withGprs = false);
    // Runs a command that waits on the device; a close asked for meanwhile cancels the wait
    // and closes the window once the command has unwound.
    void RunDeviceCommand(const std::function<void()>& command);
    void ShowOutcomeMessages(const std::vector<std::string>& messages);
    // The status bar and the exchange log follow a command from here to FinishActivity;
    // false when another command already holds them.
    bool BeginActivity(const QString& what, int passes, std::function<void()> cancel);
    DeviceProgress ActivitySteps();
    void FinishActivity(const ExchangeOutcome& outcome, const char* done);
    void BuildStatusAndLog();
    void SetDataCommandsEnabled(bool enabled);
    // Stores both pages, then the name check and a modem in the selected slot; false (with
    // the message shown) when the selected modem cannot be sent.
    bool SelectedModemReady();
    void ReadAndReload(const std::filesystem::path& path, Mdm28_GPRSPrm* gprs);
    void ReadDatabaseFile(const std::filesystem::path& path);
    void ReadDeviceDataFile(const std::filesystem::path& path);
    void ReadGprsFile(const std::filesystem::path& path);
    bool ModemNamesUnique();
    void ShowMessageText();

    TPrompts& prompts_;
    TFormStorage store_;
    MDMList database_;
    Mdm28_GPRSPrm gprsPrm_;
    bool reload_ = true;
    std::string messageText_; // UTF-8
    int shownModem_ = 0;
    int mainPageIndex_ = 0;
    bool firstShowDone_ = false;
    int deviceCommands_ = 0;
    bool closePending_ = false;
    bool downloading_ = false;
    bool downloadCancel_ = false;
    int downloadTimeoutMs_;

    TExchangeLogDock* logDock_ = nullptr;
    TDeviceActivity* activity_ = nullptr;
    TPortSelector* portSelector_ = nullptr;
    std::unique_ptr<ExchangeLog> exchangeLog_;
    bool activityOwned_ = false;

    TModemNameTable modemNames_;

    QToolBar* RzToolbar3 = nullptr;
    QComboBox* cbx_MdmList = nullptr;
    QLabel* txt_RSLabel = nullptr;
    QComboBox* cbx_COMPort = nullptr;
    QAction* portLabelAction_ = nullptr;
    QAction* portComboAction_ = nullptr;
    QTabWidget* pgc_MainPrm = nullptr;
    TDriverPage* driverPage_ = nullptr;
    TDevicePage* devicePage_ = nullptr;

    QAction* act_OpenFile = nullptr;
    QAction* act_WriteFile = nullptr;
    QAction* act_EditMdmName = nullptr;
    QAction* act_DelMdm = nullptr;
    QAction* act_GetMdmData = nullptr;
    QAction* act_PutMdmData = nullptr;
    QAction* act_GPRSOpenFile = nullptr;
    QAction* act_GPRSWriteFile = nullptr;
    QAction* act_OpenDevFile = nullptr;
    QAction* act_WriteDevFile = nullptr;
    QAction* act_ShowLog = nullptr;
};

} // namespace mdrv
