#include "app/FmModemEdit.h"

#include "app/AppIcons.h"
#include "app/DeviceActivity.h"
#include "app/DevicePage.h"
#include "app/DriverDownload.h"
#include "app/DriverPage.h"
#include "app/ExchangeLogDock.h"
#include "app/PageFields.h"
#include "app/PortSelector.h"
#include "device/Common.h"
#include "device/DeviceExchange.h"
#include "device/DmMain.h"
#include "device/ExchangeLog.h"
#include "device/MainFmFunctions.h"
#include "device/MdmDevice.h"
#include "model/DrvFile.h"
#include "support/Codec1251.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <filesystem>
#include <stdexcept>

namespace mdrv {
namespace {

constexpr int MainPageDriver = 0;
constexpr int WindowWidth = 734;
constexpr int WindowHeight = 529;

std::filesystem::path ToPath(const QString& fileName) {
    const QByteArray utf8 = fileName.toUtf8();
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.constData()),
                                               static_cast<std::size_t>(utf8.size())));
}

// The name kept for the next dialog; bytes that are not UTF-8 show as replacement characters.
QString NameOf(const std::filesystem::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    return QString::fromStdString(path.native());
#endif
}

// Sets a flag for the length of a scope, and clears it even when the scope is left by an
// exception, so that a failed command never leaves the page unstorable.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

// Holds the reload flag for a device command and gives back what it found, so that a second
// command refused meanwhile does not clear the flag of the one still running.
class ReloadHold {
public:
    explicit ReloadHold(bool& flag) : flag_(flag), previous_(flag) { flag_ = true; }
    ~ReloadHold() { flag_ = previous_; }
    ReloadHold(const ReloadHold&) = delete;
    ReloadHold& operator=(const ReloadHold&) = delete;

private:
    bool& flag_;
    bool previous_;
};

} // namespace

QString ForceExtension(const QString& fileName, const QString& extension) {
    const qsizetype separator =
        std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > separator ? fileName.left(dot) : fileName;
    return stem + extension;
}

// --- construction ---------------------------------------------------------------------------

Tfm_ModemEdit::Tfm_ModemEdit(TPrompts& prompts, QWidget* parent)
    : QMainWindow(parent), prompts_(prompts), downloadTimeoutMs_(DownloadTimeoutMs) {
    setObjectName("Tfm_ModemEdit");
    setWindowTitle(QString::fromUtf8(ModemEditCaption));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    setAcceptDrops(true);

    BuildActions();
    BuildTopToolbar();
    pgc_MainPrm = new QTabWidget(this);
    pgc_MainPrm->setObjectName("pgc_MainPrm");
    driverPage_ = new TDriverPage(
        [this](const std::function<void()>& command) { Guarded(command); }, pgc_MainPrm);
    pgc_MainPrm->addTab(driverPage_, QStringLiteral("Драйвер модема"));
    devicePage_ = new TDevicePage({act_GetMdmData, act_PutMdmData, act_OpenDevFile,
                                   act_WriteDevFile, act_GPRSOpenFile, act_GPRSWriteFile},
                                  pgc_MainPrm);
    pgc_MainPrm->addTab(devicePage_, QStringLiteral("Настройки прибора"));
    connect(devicePage_->QuickWriteButton(), &QToolButton::clicked, this,
            [this] { Guarded([this] { RzToolButton1Click(); }); });
    setCentralWidget(pgc_MainPrm);
    BuildStatusAndLog();
    connect(pgc_MainPrm, &QTabWidget::currentChanged, this, [this](int index) {
        Guarded([this, index] {
            MainPageChanging(mainPageIndex_);
            MainPageChanged(index);
        });
    });
    RestorePlacement();
}

Tfm_ModemEdit::~Tfm_ModemEdit() = default;

void Tfm_ModemEdit::BuildStatusAndLog() {
    activity_ = new TDeviceActivity(statusBar());
    logDock_ = new TExchangeLogDock(this);
    addDockWidget(Qt::BottomDockWidgetArea, logDock_);
    logDock_->hide();
    exchangeLog_ = std::make_unique<ExchangeLog>(logDock_->Sink());
    act_ShowLog = logDock_->toggleViewAction();
    act_ShowLog->setObjectName("act_ShowLog");
    act_ShowLog->setIcon(AppIcon("log", palette()));
    act_ShowLog->setToolTip(QStringLiteral("Показать или скрыть журнал обмена с прибором"));
    ToolButtonFor(RzToolbar3, act_ShowLog, "btn_ShowLog");
    portSelector_ = new TPortSelector(
        cbx_COMPort, store_, *activity_, *exchangeLog_,
        [this](const std::function<void()>& command) { Guarded(command); }, this);
}

QAction* Tfm_ModemEdit::MakeAction(const char* name, const QString& caption, const QString& hint,
                                   const QString& icon) {
    auto* action = new QAction(AppIcon(icon, palette()), caption, this);
    action->setObjectName(name);
    action->setToolTip(hint);
    action->setStatusTip(hint);
    return action;
}

void Tfm_ModemEdit::Connect(QAction* action, void (Tfm_ModemEdit::*slot)()) {
    connect(action, &QAction::triggered, this,
            [this, slot] { Guarded([this, slot] { (this->*slot)(); }); });
}

void Tfm_ModemEdit::BuildActions() {
    act_OpenFile = MakeAction("act_OpenFile", QStringLiteral("Читать файл базы"),
                              QStringLiteral("Чтение базы драйверов из файла"), "open");
    act_WriteFile = MakeAction("act_WriteFile", QStringLiteral("Записать в файл базу"),
                               QStringLiteral("Запись базы драйверов в файл"), "save");
    act_EditMdmName =
        MakeAction("act_EditMdmName", {}, QStringLiteral("Редактировать имя модема"), "edit");
    act_DelMdm = MakeAction("act_DelMdm", {}, QStringLiteral("Удалить модем"), "delete");
    act_GetMdmData =
        MakeAction("act_GetMdmData", QStringLiteral("act_GetMdmData"),
                   QStringLiteral("Читать параметры модемов из прибора"), "device-read");
    act_PutMdmData =
        MakeAction("act_PutMdmData", QStringLiteral("act_PutMdmData"),
                   QStringLiteral("Записать параметры модемов в прибор"), "device-write");
    act_GPRSOpenFile = MakeAction("act_GPRSOpenFile", QStringLiteral("Читать файл"),
                                  QStringLiteral("Чтение GPRS данных из файла"), "open");
    act_GPRSWriteFile = MakeAction("act_GPRSWriteFile", QStringLiteral("Записать в файл"),
                                   QStringLiteral("Запись GPRS данных в файл"), "save");
    const QString readDev = QStringLiteral("Читать данные прибора из файла");
    act_OpenDevFile = MakeAction("act_OpenDevFile", readDev, readDev, "open");
    const QString writeDev = QStringLiteral("Записать данные прибора в файл");
    act_WriteDevFile = MakeAction("act_WriteDevFile", writeDev, writeDev, "save");

    Connect(act_OpenFile, &Tfm_ModemEdit::act_OpenFileExecute);
    Connect(act_WriteFile, &Tfm_ModemEdit::act_WriteFileExecute);
    Connect(act_EditMdmName, &Tfm_ModemEdit::act_EditMdmNameExecute);
    Connect(act_DelMdm, &Tfm_ModemEdit::act_DelMdmExecute);
    Connect(act_GPRSOpenFile, &Tfm_ModemEdit::act_GPRSOpenFileExec);
    Connect(act_GPRSWriteFile, &Tfm_ModemEdit::act_GPRSWriteFileExec);
    Connect(act_OpenDevFile, &Tfm_ModemEdit::act_OpenDevFileExecute);
    Connect(act_WriteDevFile, &Tfm_ModemEdit::act_WriteDevFileExecute);
    Connect(act_GetMdmData, &Tfm_ModemEdit::act_GetMdmDataExecute);
    Connect(act_PutMdmData, &Tfm_ModemEdit::act_PutMdmDataExecute);
}

void Tfm_ModemEdit::BuildTopToolbar() {
    RzToolbar3 = addToolBar(QStringLiteral("RzToolbar3"));
    RzToolbar3->setObjectName("RzToolbar3");
    RzToolbar3->setMovable(false);
    RzToolbar3->setFloatable(false);
    RzToolbar3->setToolButtonStyle(Qt::ToolButtonIconOnly);
    RzToolbar3->setContextMenuPolicy(Qt::PreventContextMenu);

    ToolButtonFor(RzToolbar3, act_OpenFile, "btn_ReadFile");
    ToolButtonFor(RzToolbar3, act_WriteFile, "btn_WriteFile");
    auto* download = new QToolButton(this);
    download->setObjectName("btn_GetFromHTTP");
    download->setIcon(AppIcon("download", palette()));
    download->setToolTip(QStringLiteral("Скачать текущую версию из интернета"));
    download->setAutoRaise(true);
    RzToolbar3->addWidget(download);
    connect(download, &QToolButton::clicked, this,
            [this] { Guarded([this] { btn_GetFromHTTPClick(); }); });
    RzToolbar3->addSeparator();

    auto* label = new QLabel(QStringLiteral("Модем"), this);
    label->setObjectName("Label1");
    label->setContentsMargins(4, 0, 4, 0);
    RzToolbar3->addWidget(label);
    cbx_MdmList = new QComboBox(this);
    cbx_MdmList->setObjectName("cbx_MdmList");
    cbx_MdmList->setMaxVisibleItems(10);
    cbx_MdmList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbx_MdmList->setMinimumContentsLength(ModemNameMaxLength + 4);
    RzToolbar3->addWidget(cbx_MdmList);
    connect(cbx_MdmList, &QComboBox::currentIndexChanged, this,
            [this] { Guarded([this] { cbx_MdmListPropertiesEditValueChanged(); }); });

    ToolButtonFor(RzToolbar3, act_EditMdmName, "btn_EditMdmName");
    ToolButtonFor(RzToolbar3, act_DelMdm, "btn_DelMdm");
    auto* copy = new QToolButton(this);
    copy->setObjectName("btn_CopyMdm");
    copy->setIcon(AppIcon("copy", palette()));
    copy->setToolTip(QStringLiteral("Копировать данные из другого модема"));
    copy->setAutoRaise(true);
    RzToolbar3->addWidget(copy);
    connect(copy, &QToolButton::clicked, this,
            [this] { Guarded([this] { act_CopyMdmExecute(); }); });

    auto* spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    RzToolbar3->addWidget(spacer);
    txt_RSLabel = new QLabel(QStringLiteral("COM порт"), this);
    txt_RSLabel->setObjectName("txt_RSLabel");
    txt_RSLabel->setContentsMargins(4, 0, 4, 0);
    portLabelAction_ = RzToolbar3->addWidget(txt_RSLabel);
    cbx_COMPort = new QComboBox(this);
    cbx_COMPort->setObjectName("cbx_COMPort");
    cbx_COMPort->setMaxVisibleItems(10);
    cbx_COMPort->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cbx_COMPort->setMinimumContentsLength(6);
    portComboAction_ = RzToolbar3->addWidget(cbx_COMPort);
    // A toolbar shows and hides its widgets through their actions.
    portLabelAction_->setVisible(false);
    portComboAction_->setVisible(false);
}

void Tfm_ModemEdit::RestorePlacement() {
    resize(WindowWidth, WindowHeight);
    // The log's place and whether it is shown; it stays hidden until the user shows it.
    restoreState(store_.Bytes("Docks"));
    const QByteArray placement = store_.Bytes("Geometry");
    if (!placement.isEmpty() && restoreGeometry(placement)) {
        return;
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

void Tfm_ModemEdit::Guarded(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& error) {
        prompts_.ShowMessage(QString::fromUtf8(error.what()));
    } catch (...) {
        prompts_.ShowMessage(QString());
    }
}

// --- show, pages, close ---------------------------------------------------------------------

void Tfm_ModemEdit::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!firstShowDone_) {
        firstShowDone_ = true;
        Guarded([this] { FirstShow(); });
    }
}

void Tfm_ModemEdit::FirstShow() {
    FlagScope reloading(reload_);
    portLabelAction_->setVisible(true);
    portComboAction_->setVisible(true);
    setWindowTitle(windowTitle() + QStringLiteral(" ОРМИ-28"));
    portSelector_->Fill();

    const int storedPage = store_.Integer("MainPage");
    if (storedPage == pgc_MainPrm->currentIndex() || storedPage < 0 ||
        storedPage >= pgc_MainPrm->count()) {
        MainPageChanged(pgc_MainPrm->currentIndex());
    } else {
        pgc_MainPrm->setCurrentIndex(storedPage);
    }

    driverPage_->FillSections();
    devicePage_->cbb_GPRSPeriodChange();
    FillModemList();
    driverPage_->cb_GPRSClick();
}

void Tfm_ModemEdit::MainPageChanging(int leaving) {
    if (leaving == MainPageDriver && !reload_) {
        store_.Set("MdmPage", driverPage_->Tabs()->currentIndex());
    }
}

void Tfm_ModemEdit::MainPageChanged(int index) {
    mainPageIndex_ = index;
    store_.Set("MainPage", index);
    if (index == MainPageDriver) {
        driverPage_->Tabs()->setCurrentIndex(store_.Integer("MdmPage"));
    }
}

void Tfm_ModemEdit::closeEvent(QCloseEvent* event) {
    if (DeviceCommandRunning()) {
        // The command's wait ends at once; the window closes when the command has unwound,
        // so nothing the command still touches goes away under it.
        closePending_ = true;
        DataModule().DevPort().SetCancel(true);
        event->ignore();
        return;
    }
    if (downloading_) {
        closePending_ = true;
        downloadCancel_ = true;
        event->ignore();
        return;
    }
    store_.Set("MdmPage", driverPage_->Tabs()->currentIndex());
    portSelector_->Close();
    store_.Set("Geometry", saveGeometry());
    store_.Set("Docks", saveState());
    event->accept();
}

// --- modem list -----------------------------------------------------------------------------

int Tfm_ModemEdit::SelectedModem() const {
    return cbx_MdmList->currentIndex();
}

void Tfm_ModemEdit::FillModemList() {
    modemNames_.Fill(database_);
    {
        const QSignalBlocker blocker(cbx_MdmList);
        cbx_MdmList->clear();
        cbx_MdmList->addItems(modemNames_.VisNames());
        cbx_MdmList->setCurrentIndex(-1);
    }
    SelectModem(0);
}

void Tfm_ModemEdit::RefreshModemList() {
    const int selected = SelectedModem();
    for (int i = 0; i < modemNames_.Count() && i < cbx_MdmList->count(); ++i) {
        cbx_MdmList->setItemText(i, modemNames_.Row(i).VisName);
    }
    SelectModem(selected);
}

void Tfm_ModemEdit::SelectModem(int index) {
    cbx_MdmList->setCurrentIndex(index);
}

void Tfm_ModemEdit::SetModemName(const QString& name, int index) {
    modemNames_.SetName(index < 0 ? SelectedModem() : index, name);
}

void Tfm_ModemEdit::cbx_MdmListPropertiesEditValueChanged() {
    const int selected = SelectedModem();
    if (selected == shownModem_) {
        return;
    }
    StoreModemPage(shownModem_);
    shownModem_ = selected;
    SelectModem(selected);
    LoadModemPage();
}

// --- the driver page ------------------------------------------------------------------------

void Tfm_ModemEdit::StoreModemPage(int index) {
    if (reload_) {
        return;
    }
    driverPage_->CommitEdits();
    const int slot = index < 0 ? SelectedModem() : index;
    if (slot < 0 || slot >= ModemSlotCount || slot >= modemNames_.Count()) {
        return;
    }
    MDMData& modem = database_.Modems[static_cast<std::size_t>(slot)];
    modem.Name = ToCp1251(modemNames_.Row(slot).Name);
    modem.Sects.clear();
    if (modem.Name.empty()) {
        return; // a free slot stores nothing
    }
    driverPage_->StoreModemPage(modem);
}

void Tfm_ModemEdit::LoadModemPage() {
    const int slot = SelectedModem();
    if (slot >= 0 && slot < ModemSlotCount) {
        driverPage_->LoadModemPage(database_.Modems[static_cast<std::size_t>(slot)]);
    } else {
        driverPage_->ClearModemPage();
    }
}

// --- rename, empty, copy --------------------------------------------------------------------

void Tfm_ModemEdit::act_EditMdmNameExecute() {
    const int selected = SelectedModem();
    if (selected < 0) {
        return;
    }
    const std::optional<QString> name = prompts_.InputBox(
        QString(), QStringLiteral("Новое имя модема"), modemNames_.Row(selected).Name, ModemNameMaxLength);
    if (!name) {
        return;
    }
    SetModemName(*name, selected);
    RefreshModemList();
    SelectModem(selected);
}

void Tfm_ModemEdit::act_DelMdmExecute() {
    if (!prompts_.AskYesNo(QStringLiteral("Удаление модема"),
                           QStringLiteral("Удалить текущий модем из списка?"))) {
        return;
    }
    const int selected = SelectedModem();
    SetModemName(QString(), selected);
    StoreModemPage(selected);
    RefreshModemList();
    SelectModem(selected);
    LoadModemPage();
}

void Tfm_ModemEdit::act_CopyMdmExecute() {
    QStringList lines;
    for (int i = 0; i < cbx_MdmList->count(); ++i) {
        lines << cbx_MdmList->itemText(i);
    }
    const std::optional<int> source = prompts_.ChooseCopySource(lines);
    if (!source || *source < 0 || *source >= ModemSlotCount) {
        return;
    }
    const int selected = SelectedModem();
    if (*source == selected) {
        prompts_.ShowMessage(QStringLiteral("Не имеет смысла копировать \"сам в себя\""));
        return;
    }
    MDMData& target = database_.Modems[static_cast<std::size_t>(selected)];
    std::string name = target.Name;
    target = database_.Modems[static_cast<std::size_t>(*source)];
    target.Name = std::move(name);
    if (target.Name.empty()) {
        act_EditMdmNameExecute();
    }
    LoadModemPage();
}

bool Tfm_ModemEdit::ModemNamesUnique() {
    if (CheckModemNames(database_)) {
        return true;
    }
    prompts_.ShowStop(QStringLiteral("Совпадение имен"), QString::fromUtf8(DuplicateNamesMessage));
    return false;
}

// --- files ----------------------------------------------------------------------------------

void Tfm_ModemEdit::ShowMessageText() {
    prompts_.ShowMessage(QString::fromUtf8(messageText_));
}

void Tfm_ModemEdit::ReloadPages(bool withGprs) {
    FlagScope reloading(reload_);
    FillModemList();
    LoadModemPage();
    if (withGprs) {
        LoadGPRSPage();
    }
}

void Tfm_ModemEdit::act_OpenFileExecute() {
    messageText_.clear();
    const std::optional<FileDialogAnswer> answer =
        prompts_.OpenFile({QString::fromUtf8(DrvFileFilter), 2, store_.Text("DrvFileName")});
    if (!answer) {
        return;
    }
    ReadDatabaseFile(ToPath(answer->fileName));
}

// The page shows whatever the database holds afterwards, also after a failed or aborted read.
void Tfm_ModemEdit::ReadAndReload(const std::filesystem::path& path, Mdm28_GPRSPrm* gprs) {
    try {
        if (!LoadDrvFile(path, database_, gprs, messageText_)) {
            ShowMessageText();
        }
    } catch (...) {
        ReloadPages(gprs != nullptr);
        throw;
    }
    ReloadPages(gprs != nullptr);
}

void Tfm_ModemEdit::ReadDatabaseFile(const std::filesystem::path& path) {
    store_.Set("DrvFileName", NameOf(path));
    ReadAndReload(path, nullptr);
}

void Tfm_ModemEdit::ReadDeviceDataFile(const std::filesystem::path& path) {
    store_.Set("DevFileName", NameOf(path));
    ReadAndReload(path, &gprsPrm_);
}

// The page shows the record afterwards, also after a failed read.
void Tfm_ModemEdit::ReadGprsFile(const std::filesystem::path& path) {
    store_.Set("GPRSFileName", NameOf(path));
    bool ok = false;
    try {
        ok = LoadGprsFile(path, gprsPrm_, messageText_);
    } catch (...) {
        LoadGPRSPage();
        throw;
    }
    LoadGPRSPage();
    if (!ok) {
        ShowMessageText();
    }
}

void Tfm_ModemEdit::OpenDataFile(const std::filesystem::path& path) {
    messageText_.clear();
    switch (ClassifyDataFile(path).kind) {
    case DataFileKind::Database:
        ReadDatabaseFile(path);
        break;
    case DataFileKind::DeviceData:
        ReadDeviceDataFile(path);
        break;
    case DataFileKind::Gprs:
        ReadGprsFile(path);
        break;
    }
}

void Tfm_ModemEdit::act_WriteFileExecute() {
    messageText_.clear();
    const int sectIdx = driverPage_->CurrentSectIdx();
    StoreModemPage(-1);
    StoreGPRSPage();
    if (!ModemNamesUnique()) {
        driverPage_->SelectSect(sectIdx);
        return;
    }
    const std::optional<FileDialogAnswer> answer =
        prompts_.SaveFile({QString::fromUtf8(DrvFileFilter), 2, store_.Text("DrvSaveFileName")});
    if (!answer) {
        return;
    }
    const QString fileName =
        ForceExtension(answer->fileName, answer->filterIndex == 1 ? ".mdrv" : ".cmdrv");
    store_.Set("DrvSaveFileName", fileName);
    if (!SaveDrvFile(ToPath(fileName), database_, nullptr, messageText_)) {
        ShowMessageText();
    }
    LoadModemPage();
    driverPage_->SelectSect(sectIdx);
}

// --- download -------------------------------------------------------------------------------

// The GPRS record and page are left as they are; the driver page is refilled from the
// database in every case, so unsaved edits on it are dropped.
void Tfm_ModemEdit::btn_GetFromHTTPClick() {
    if (downloading_) {
        return;
    }
    FlagScope downloading(downloading_);
    downloadCancel_ = false;
    const QString address = DownloadAddress(store_.Text("DownloadHost"));
    // The download waits with the window open to input: nothing else may touch the
    // database or the device meanwhile.
    SetDataCommandsEnabled(false);
    act_GetMdmData->setEnabled(false);
    act_PutMdmData->setEnabled(false);
    BeginActivity(QStringLiteral("Загрузка базы драйверов: ") + address, 1,
                  [this] { downloadCancel_ = true; });
    PushCursor(crHourGlass);
    DownloadResult download;
    bool ok = false;
    const auto finish = [&] {
        ReloadPages();
        PopCursor();
        SetDataCommandsEnabled(true);
        act_GetMdmData->setEnabled(true);
        act_PutMdmData->setEnabled(true);
        ExchangeOutcome outcome{true, ok, {}};
        if (!ok) {
            outcome.messages.push_back("Ошибка чтения файла по адресу " + address.toStdString() +
                                       ": " + DescribeDownloadFault(download) + " (" +
                                       download.error + ")");
        }
        FinishActivity(outcome, "База драйверов загружена");
    };
    try {
        DownloadHooks hooks;
        hooks.progress = [this](qint64 received, qint64 total) {
            activity_->Bytes(received, total);
        };
        hooks.cancel = &downloadCancel_;
        download = FetchDriverFile(address, downloadTimeoutMs_, DownloadMaxBytes, hooks);
        ok = download.ok && TakeDownloadedDatabase(download, database_);
    } catch (...) {
        finish();
        throw;
    }
    finish();
    if (closePending_) {
        closePending_ = false;
        QTimer::singleShot(0, this, [this] { close(); });
        return;
    }
    if (!ok) {
        prompts_.ShowMessage(QString::fromUtf8(DownloadFailedMessage) + address +
                             QLatin1Char('\n') +
                             QString::fromStdString(DescribeDownloadFault(download)));
    }
}

// --- device settings page -------------------------------------------------------------------

void Tfm_ModemEdit::StoreGPRSPage() {
    devicePage_->StoreGPRSPage(gprsPrm_);
}

void Tfm_ModemEdit::LoadGPRSPage() {
    TrimGPRSTexts(gprsPrm_);
    for (const QString& warning : devicePage_->LoadGPRSPage(gprsPrm_)) {
        prompts_.ShowMessage(warning);
    }
}

void Tfm_ModemEdit::act_GPRSWriteFileExec() {
    messageText_.clear();
    StoreGPRSPage();
    const std::optional<FileDialogAnswer> answer =
        prompts_.SaveFile({QString::fromUtf8(GprsFileFilter), 2, store_.Text("GPRSSaveFileName")});
    if (!answer) {
        return;
    }
    const QString fileName =
        ForceExtension(answer->fileName, answer->filterIndex == 1 ? ".gpdat" : ".cgpdat");
    store_.Set("GPRSSaveFileName", fileName);
    if (!SaveGprsFile(ToPath(fileName), gprsPrm_, messageText_)) {
        ShowMessageText();
    }
}

void Tfm_ModemEdit::act_GPRSOpenFileExec() {
    messageText_.clear();
    const std::optional<FileDialogAnswer> answer =
        prompts_.OpenFile({QString::fromUtf8(GprsFileFilter), 2, store_.Text("GPRSFileName")});
    if (!answer) {
        return;
    }
    ReadGprsFile(ToPath(answer->fileName));
}

void Tfm_ModemEdit::act_OpenDevFileExecute() {
    messageText_.clear();
    const std::optional<FileDialogAnswer> answer =
        prompts_.OpenFile({QString::fromUtf8(DevFileFilter), 2, store_.Text("DevFileName")});
    if (!answer) {
        return;
    }
    ReadDeviceDataFile(ToPath(answer->fileName));
}

void Tfm_ModemEdit::act_WriteDevFileExecute() {
    messageText_.clear();
    StoreModemPage(-1);
    StoreGPRSPage();
    const std::optional<FileDialogAnswer> answer =
        prompts_.SaveFile({QString::fromUtf8(DevFileFilter), 2, store_.Text("DevSaveFileName")});
    if (!answer) {
        return;
    }
    const QString fileName =
        ForceExtension(answer->fileName, answer->filterIndex == 1 ? ".dmdrv" : ".cdmdrv");
    store_.Set("DevSaveFileName", fileName);
    const int slot = SelectedModem();
    if (slot < 0 || slot >= ModemSlotCount) {
        return;
    }
    MakeDeviceData(database_, slot + 1, gprsPrm_);
    const bool ok = SaveDrvFile(ToPath(fileName), database_, &gprsPrm_, messageText_);
    ReloadPages(true);
    if (!ok) {
        ShowMessageText();
    }
}

// --- device commands ------------------------------------------------------------------------

void Tfm_ModemEdit::SetDataCommandsEnabled(bool enabled) {
    // Commands that replace the database or the GPRS record wait until the device is done
    // with them.
    for (QAction* action : {act_OpenFile, act_OpenDevFile, act_WriteDevFile, act_GPRSOpenFile}) {
        action->setEnabled(enabled);
    }
    if (auto* download = findChild<QToolButton*>("btn_GetFromHTTP")) {
        download->setEnabled(enabled);
    }
}

void Tfm_ModemEdit::RunDeviceCommand(const std::function<void()>& command) {
    if (deviceCommands_++ == 0) {
        SetDataCommandsEnabled(false);
    }
    const auto finished = [this] {
        if (--deviceCommands_ != 0) {
            return;
        }
        SetDataCommandsEnabled(true);
        if (closePending_) {
            closePending_ = false;
            DataModule().DevPort().SetCancel(false);
            QTimer::singleShot(0, this, [this] { close(); });
        }
    };
    try {
        command();
    } catch (...) {
        finished();
        throw;
    }
    finished();
}

void Tfm_ModemEdit::ShowOutcomeMessages(const std::vector<std::string>& messages) {
    if (closePending_) {
        return; // the user is closing the window: a cancelled wait is no news
    }
    for (const std::string& message : messages) {
        prompts_.ShowMessage(QString::fromUtf8(message));
    }
}

bool Tfm_ModemEdit::BeginActivity(const QString& what, int passes, std::function<void()> cancel) {
    if (activity_->Running()) {
        return false;
    }
    activity_->Begin(what, passes, std::move(cancel));
    exchangeLog_->Attach(DataModule());
    exchangeLog_->Add(LogKind::Info, what.toStdString());
    return true;
}

DeviceProgress Tfm_ModemEdit::ActivitySteps() {
    return exchangeLog_->Steps([this](const DeviceStep& step) { activity_->Step(step); });
}

void Tfm_ModemEdit::FinishActivity(const ExchangeOutcome& outcome, const char* done) {
    exchangeLog_->Detach();
    if (!closePending_) {
        DataModule().DevPort().SetCancel(false);
    }
    if (!outcome.started && outcome.messages.empty()) {
        // The job did not begin: the port would not open.
        activity_->End(false, {});
        portSelector_->ReportPortFailure();
        return;
    }
    exchangeLog_->Outcome(outcome, done);
    portSelector_->NoteIdentifiedDevice();
    const QString text = outcome.ok ? QString::fromUtf8(done)
                         : outcome.messages.empty()
                             ? QStringLiteral("Команда не выполнена")
                             : QString::fromStdString(outcome.messages.front());
    activity_->End(outcome.ok, text);
    UpdateConnectionStatus();
}

bool Tfm_ModemEdit::SelectedModemReady() {
    StoreModemPage(-1);
    StoreGPRSPage();
    if (!ModemNamesUnique()) {
        return false;
    }
    const int slot = SelectedModem();
    if (slot < 0 || slot >= ModemSlotCount ||
        database_.Modems[static_cast<std::size_t>(slot)].Name.empty()) {
        prompts_.ShowMessage(QString::fromUtf8(NoModemSelectedMessage));
        return false;
    }
    return true;
}

void Tfm_ModemEdit::RzToolButton1Click() {
    messageText_.clear();
    if (!SelectedModemReady()) {
        return;
    }
    const auto slot = static_cast<std::size_t>(SelectedModem());
    RunDeviceCommand([this, slot] {
        const bool owner = BeginActivity(QStringLiteral("Запись параметров модема в прибор"), 1,
                                         [] { DataModule().DevPort().SetCancel(true); });
        if (!BeginJob()) {
            if (owner) {
                FinishActivity({}, "");
            }
            return;
        }
        PushCursor(crHourGlass);
        ReloadHold reloading(reload_);
        bool ok = false;
        const DeviceProgress progress = ActivitySteps();
        try {
            // The slot takes the page's schedule; the placeholders are replaced only in what
            // goes out, so the device's password never lands in the database's strings.
            MDMData& modem = database_.Modems[slot];
            MDMData sent = modem;
            ApplyGPRSToModem(gprsPrm_, sent);
            modem.GPRSConnTimeHour = sent.GPRSConnTimeHour;
            modem.GPRSConnTimeMin = sent.GPRSConnTimeMin;
            modem.GPRSPeriod = sent.GPRSPeriod;
            modem.GPRSPeriodData = sent.GPRSPeriodData;
            TellProgress(progress, DevicePhase::Params, "запись параметров модема");
            ok = MdmWriteParams(DevicePack(), sent);
            if (ok) {
                TellProgress(progress, DevicePhase::End, "завершение записи");
                ok = MdmWriteEnd(DevicePack());
            }
        } catch (...) {
            SetJobResult(-1);
            EndJob();
            PopCursor();
            if (owner) {
                FinishActivity({true, false, {}}, "");
            }
            throw;
        }
        SetJobResult(ok ? 1 : -1);
        EndJob();
        PopCursor();
        if (owner) {
            ExchangeOutcome outcome{true, ok, {}};
            if (!ok) {
                outcome.messages.emplace_back(WriteModemError);
            }
            FinishActivity(outcome, "Параметры модема записаны в прибор");
        }
    });
    if (!messageText_.empty()) {
        ShowMessageText();
    }
}

void Tfm_ModemEdit::act_GetMdmDataExecute() {
    messageText_.clear();
    RunDeviceCommand([this] {
        ReloadHold reloading(reload_);
        const bool owner = BeginActivity(QStringLiteral("Чтение параметров модемов из прибора"), 1,
                                         [] { DataModule().DevPort().SetCancel(true); });
        const ExchangeOutcome outcome =
            GetMdmData(database_, gprsPrm_, owner ? ActivitySteps() : DeviceProgress{});
        if (owner) {
            FinishActivity(outcome, "Чтение из прибора завершено");
        }
        if (outcome.ok && !closePending_) {
            FillModemList();
            SelectModem(0);
            LoadModemPage();
            LoadGPRSPage();
        }
        ShowOutcomeMessages(outcome.messages);
    });
}

void Tfm_ModemEdit::act_PutMdmDataExecute() {
    messageText_.clear();
    if (!SelectedModemReady()) {
        return;
    }
    const int slot = SelectedModem();
    RunDeviceCommand([this, slot] {
        ReloadHold reloading(reload_);
        const bool owner = BeginActivity(QStringLiteral("Запись параметров модемов в прибор"), 2,
                                         [] { DataModule().DevPort().SetCancel(true); });
        const ExchangeOutcome outcome = PutMdmData(database_, slot, gprsPrm_, nullptr,
                                                   owner ? ActivitySteps() : DeviceProgress{});
        if (owner) {
            FinishActivity(outcome, "Запись в прибор завершена");
        }
        if (outcome.ok && !closePending_) {
            FillModemList();
            LoadModemPage();
            LoadGPRSPage();
        }
        ShowOutcomeMessages(outcome.messages);
    });
}

// --- COM port selector ----------------------------------------------------------------------

void Tfm_ModemEdit::AddCommandLinePort(const QString& name) {
    portSelector_->SetCommandLinePort(name);
}

TPortWatcher* Tfm_ModemEdit::PortWatcher() const {
    return portSelector_->Watcher();
}

void Tfm_ModemEdit::RefreshPortList() {
    portSelector_->Refresh();
}

void Tfm_ModemEdit::UpdateConnectionStatus() {
    portSelector_->UpdateConnectionStatus();
}

// --- drag and drop --------------------------------------------------------------------------

void Tfm_ModemEdit::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() == 1 && urls.front().isLocalFile()) {
        event->acceptProposedAction();
    }
}

void Tfm_ModemEdit::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile() || DeviceCommandRunning()) {
        return;
    }
    event->acceptProposedAction();
    const std::filesystem::path path = ToPath(urls.front().toLocalFile());
    Guarded([this, &path] { OpenDataFile(path); });
}

} // namespace mdrv
