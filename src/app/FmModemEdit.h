#pragma once
// The main window: a thin shell over the editor session. It shows the document on its two
// pages, takes the user's edits into the session as undoable steps, and hands the file,
// download and device commands to DocumentCommands. Every question to the user goes
// through Prompts.

#include "app/DocumentCommands.h"
#include "app/FormStorage.h"
#include "app/Prompts.h"
#include "session/EditorSession.h"

#include <QKeySequence>
#include <QList>
#include <QMainWindow>

#include <filesystem>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QTabWidget;
class QToolBar;
class QToolButton;

namespace mdrv {

class BackupsDialog;
class CompareDialog;
class ExchangeLog;
class DeviceActivity;
class DevicePage;
class DriverPage;
class ExchangeLogDock;
class PortSelector;
class PortWatcher;

inline constexpr const char* ModemEditCaption = "Параметры драйвера модема";

// `first`, then the platform's `others` (QKeySequence::keyBindings), each key once: a key
// held twice is an ambiguous shortcut, and Qt then triggers neither.
QList<QKeySequence> KeysOnce(const QKeySequence& first, const QList<QKeySequence>& others);

class Tfm_ModemEdit : public QMainWindow, private EditorView {
    Q_OBJECT
public:
    explicit Tfm_ModemEdit(Prompts& prompts, QWidget* parent = nullptr);
    ~Tfm_ModemEdit() override;

    EditorSession& Session() { return session_; }
    const MDMList& Database() const { return session_.Database(); }
    FormStorage& Store() { return store_; }
    bool Reloading() const { return reload_; }

    // A port named on the command line: listed and selected at the first show.
    void AddCommandLinePort(const QString& name);
    // Opens a database, device-data or GPRS file by its kind, as its read command would
    // after the dialog (command line and drag and drop).
    void OpenDataFile(const std::filesystem::path& path);
    // After the first show: the file named on the command line, or else the newest of the
    // recent files when the settings say so.
    void OpenAtStart(const std::filesystem::path& commandLineFile);

    void SelectModem(int index);
    int SelectedModem() const override;
    // The selected slot's modem into the driver page.
    void LoadModemPage();
    // The driver page's edits into the shown slot, as one undoable step.
    void StoreModemPage();
    void LoadGPRSPage();
    void StoreGPRSPage();

    // True while a device command or the download waits.
    bool DeviceCommandRunning() const { return commands_->Busy(); }
    // How long the download waits for a silent server.
    void SetDownloadTimeout(int ms) { commands_->SetDownloadTimeout(ms); }

    ExchangeLogDock* LogDock() const { return logDock_; }
    DeviceActivity* Activity() const { return activity_; }
    PortWatcher* PortListWatcher() const;
    // Brings the COM port list up to date with the ports present now.
    void RefreshPortList();
    // The port, whether it is held open and the device's firmware, at the right of the
    // status bar.
    void UpdateConnectionStatus();

    DriverPage& DriverTab() { return *driverPage_; }
    // The window of the last comparison or write check; none before the first.
    CompareDialog* ComparisonWindow() const { return commands_->ComparisonWindow(); }
    // "О программе": the version, where the settings are kept and the licence.
    static QString AboutText();

public slots:
    void cbx_MdmListPropertiesEditValueChanged();
    void act_EditMdmNameExecute();
    void act_DelMdmExecute();
    void act_CopyMdmExecute();
    void act_NewExecute();
    void act_OpenFileExecute();
    void act_SaveExecute();      // into the document's own file, without a dialog
    void act_WriteFileExecute(); // with the dialog: save as
    void act_GPRSOpenFileExec();
    void act_GPRSWriteFileExec();
    void act_OpenDevFileExecute();
    void act_WriteDevFileExecute();
    void RzToolButton1Click();    // the quick write: the selected modem into the device
    void act_GetMdmDataExecute(); // reads the driver and the GPRS settings from the device
    void act_PutMdmDataExecute(); // writes the selected modem and the GPRS settings
    // Shows how the device's driver and GPRS settings differ from the selected modem's.
    void act_CompareWithDeviceExecute();
    void btn_GetFromHTTPClick(); // downloads the maker's current driver database
    // "Резервные копии…": the window over the backups of the settings' folder.
    void act_BackupsExecute();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // EditorView
    void StorePages() override;
    void ShowDocument(bool firstModem) override;
    void SetEditingEnabled(bool enabled) override;

    QAction* MakeAction(const char* name, const QString& caption, const QString& hint,
                        const QString& icon);
    void BuildActions();
    void BuildTopToolbar();
    void BuildPages();
    void RestorePlacement();

    // Exceptions of a command reach the user as a message, and the window stays open.
    void Guarded(const std::function<void()>& command);
    void Connect(QAction* action, void (Tfm_ModemEdit::*slot)());
    void BuildStatusAndLog();
    void BuildMenus();
    void MakeButtonsReachable();
    // The data files last read or saved, newest first; one opens by its kind.
    void FillRecentMenu();
    void ShowAbout();

    void FirstShow();
    void MainPageChanging(int leaving);
    void MainPageChanged(int index);

    // The modem list from the document's names, keeping the selected slot.
    void FillModemList();
    void Undo();
    void Redo();
    // The title with the file and the unsaved mark, and what undo and redo would do.
    void ShowDocumentState();

    Prompts& prompts_;
    FormStorage store_;
    EditorSession session_;
    bool reload_ = true;
    int shownModem_ = 0;
    int mainPageIndex_ = 0;
    bool firstShowDone_ = false;
    QString caption_;

    ExchangeLogDock* logDock_ = nullptr;
    DeviceActivity* activity_ = nullptr;
    PortSelector* portSelector_ = nullptr;
    std::unique_ptr<ExchangeLog> exchangeLog_;
    DocumentCommands* commands_ = nullptr;

    QToolBar* RzToolbar3 = nullptr;         // the top toolbar
    QComboBox* cbx_MdmList = nullptr;       // the modem list; picks the slot being edited
    QLabel* txt_RSLabel = nullptr;          // "COM порт" before the port list
    QComboBox* cbx_COMPort = nullptr;       // the serial port the device is reached through
    QToolButton* btn_GetFromHTTP = nullptr; // the download of the driver database
    QToolButton* btn_CopyMdm = nullptr;     // copies another modem into the selected one
    QAction* portLabelAction_ = nullptr;
    QAction* portComboAction_ = nullptr;
    QTabWidget* pgc_MainPrm = nullptr; // the driver page and the device page
    DriverPage* driverPage_ = nullptr;
    DevicePage* devicePage_ = nullptr;

    QAction* act_New = nullptr;
    QAction* act_OpenFile = nullptr;
    QAction* act_Save = nullptr;
    QAction* act_WriteFile = nullptr;
    QAction* act_EditMdmName = nullptr;
    QAction* act_DelMdm = nullptr;
    QAction* act_GetMdmData = nullptr;    // read from the device
    QAction* act_PutMdmData = nullptr;    // write to the device
    QAction* act_GPRSOpenFile = nullptr;  // GPRS settings from a file
    QAction* act_GPRSWriteFile = nullptr; // GPRS settings into a file
    QAction* act_OpenDevFile = nullptr;   // device data from a file
    QAction* act_WriteDevFile = nullptr;  // device data into a file
    QAction* act_ShowLog = nullptr;
    QAction* act_Undo = nullptr;
    QAction* act_Redo = nullptr;
    QAction* act_CopyMdm = nullptr;
    QAction* act_GetFromHTTP = nullptr;
    QAction* act_QuickWrite = nullptr;        // RzToolButton1's command
    QAction* act_CompareWithDevice = nullptr; // the device against the selected modem
    QAction* act_Exit = nullptr;
    QAction* act_About = nullptr;
    QAction* act_Settings = nullptr; // "Настройки…": the download server, the start, backups
    QAction* act_Backups = nullptr; // "Резервные копии…"
    QAction* act_SaveRecord = nullptr; // "Сохранить протокол…" of the last checked write
    BackupsDialog* backups_ = nullptr;
    QMenu* mnu_Recent = nullptr; // the data files last read or saved
};

} // namespace mdrv
