#include "app/FmModemEdit.h"

#include "app/AppIcons.h"
#include "app/DeviceActivity.h"
#include "app/DevicePage.h"
#include "app/DriverPage.h"
#include "app/ExchangeLogDock.h"
#include "app/ModemTables.h"
#include "app/PageFields.h"
#include "app/PortSelector.h"
#include "device/ExchangeLog.h"
#include "support/Codec1251.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include <filesystem>
#include <initializer_list>

namespace mdrv {
namespace {

constexpr int MainPageDriver = 0;
constexpr int WindowWidth = 734;
constexpr int WindowHeight = 529;

} // namespace

// --- construction ---------------------------------------------------------------------------

Tfm_ModemEdit::Tfm_ModemEdit(TPrompts& prompts, QWidget* parent)
    : QMainWindow(parent), prompts_(prompts), caption_(QString::fromUtf8(ModemEditCaption)) {
    setObjectName("Tfm_ModemEdit");
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    setAcceptDrops(true);

    BuildActions();
    BuildTopToolbar();
    BuildPages();
    BuildStatusAndLog();
    RestorePlacement();
    ShowDocumentState();
}

Tfm_ModemEdit::~Tfm_ModemEdit() {
    DisconnectChildren(this);
}

void Tfm_ModemEdit::BuildPages() {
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
    // Each finished edit is one step of the document's history.
    connect(driverPage_, &TDriverPage::Edited, this,
            [this] { Guarded([this] { StoreModemPage(); }); });
    connect(devicePage_, &TDevicePage::Edited, this,
            [this] { Guarded([this] { StoreGPRSPage(); }); });
    setCentralWidget(pgc_MainPrm);
    connect(pgc_MainPrm, &QTabWidget::currentChanged, this, [this](int index) {
        Guarded([this, index] {
            MainPageChanging(mainPageIndex_);
            MainPageChanged(index);
        });
    });
}

void Tfm_ModemEdit::BuildStatusAndLog() {
    activity_ = new TDeviceActivity(statusBar());
    logDock_ = new TExchangeLogDock(prompts_, this);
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
    commands_ = new TDocumentCommands(
        {session_, prompts_, store_, *this, *this, *activity_, *exchangeLog_, *portSelector_});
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

    act_Undo =
        MakeAction("act_Undo", QStringLiteral("Отменить"), QStringLiteral("Отменить"), "undo");
    act_Undo->setShortcut(QKeySequence::Undo);
    act_Redo =
        MakeAction("act_Redo", QStringLiteral("Повторить"), QStringLiteral("Повторить"), "redo");
    act_Redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence::Redo});
    Connect(act_Undo, &Tfm_ModemEdit::Undo);
    Connect(act_Redo, &Tfm_ModemEdit::Redo);
    // Their shortcuts work wherever the focus is in the window.
    addAction(act_Undo);
    addAction(act_Redo);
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
    btn_GetFromHTTP = new QToolButton(this);
    btn_GetFromHTTP->setObjectName("btn_GetFromHTTP");
    btn_GetFromHTTP->setIcon(AppIcon("download", palette()));
    btn_GetFromHTTP->setToolTip(QStringLiteral("Скачать текущую версию из интернета"));
    btn_GetFromHTTP->setAutoRaise(true);
    RzToolbar3->addWidget(btn_GetFromHTTP);
    connect(btn_GetFromHTTP, &QToolButton::clicked, this,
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
    btn_CopyMdm = new QToolButton(this);
    btn_CopyMdm->setObjectName("btn_CopyMdm");
    btn_CopyMdm->setIcon(AppIcon("copy", palette()));
    btn_CopyMdm->setToolTip(QStringLiteral("Копировать данные из другого модема"));
    btn_CopyMdm->setAutoRaise(true);
    RzToolbar3->addWidget(btn_CopyMdm);
    connect(btn_CopyMdm, &QToolButton::clicked, this,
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
    // The pages take edits once they show the document, even when this step fails.
    const auto shown = qScopeGuard([this] { reload_ = false; });
    portLabelAction_->setVisible(true);
    portComboAction_->setVisible(true);
    caption_ += QStringLiteral(" ОРМИ-28");
    ShowDocumentState();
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
    SelectModem(0);
    LoadModemPage();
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
    bool mayClose = false;
    Guarded([this, &mayClose] { mayClose = commands_->MayClose(); });
    if (!mayClose) {
        event->ignore();
        return;
    }
    store_.Set("MdmPage", driverPage_->Tabs()->currentIndex());
    portSelector_->Close();
    store_.Set("Geometry", saveGeometry());
    store_.Set("Docks", saveState());
    event->accept();
}

// --- the document on the pages ----------------------------------------------------------------

int Tfm_ModemEdit::SelectedModem() const {
    return cbx_MdmList->currentIndex();
}

void Tfm_ModemEdit::SelectModem(int index) {
    cbx_MdmList->setCurrentIndex(index);
}

void Tfm_ModemEdit::FillModemList() {
    const QSignalBlocker blocker(cbx_MdmList);
    const int selected = std::max(SelectedModem(), 0);
    cbx_MdmList->clear();
    for (int slot = 0; slot < ModemSlotCount; ++slot) {
        cbx_MdmList->addItem(ModemVisName(slot + 1, FromCp1251(session_.Modem(slot).Name)));
    }
    cbx_MdmList->setCurrentIndex(selected);
    shownModem_ = selected;
}

void Tfm_ModemEdit::cbx_MdmListPropertiesEditValueChanged() {
    const int selected = SelectedModem();
    if (selected == shownModem_) {
        return;
    }
    StoreModemPage();
    shownModem_ = selected;
    LoadModemPage();
}

void Tfm_ModemEdit::LoadModemPage() {
    const QScopedValueRollback<bool> reloading(reload_, true);
    const int slot = SelectedModem();
    if (slot < 0 || slot >= ModemSlotCount) {
        driverPage_->ClearModemPage();
        return;
    }
    const MDMData& modem = session_.Modem(slot);
    driverPage_->LoadModemPage(modem);
    driverPage_->SetFreeSlot(modem.Name.empty());
}

void Tfm_ModemEdit::StoreModemPage() {
    if (reload_ || commands_->Busy()) {
        return;
    }
    driverPage_->CommitEdits();
    if (!driverPage_->Touched()) {
        return;
    }
    driverPage_->Untouch();
    MDMData modem = session_.Modem(shownModem_);
    if (modem.Name.empty()) {
        return; // a free slot's page takes no input
    }
    driverPage_->StoreModemPage(modem);
    if (session_.ChangeModem(shownModem_, modem, "Изменение модема")) {
        ShowDocumentState();
    }
}

void Tfm_ModemEdit::LoadGPRSPage() {
    const QScopedValueRollback<bool> reloading(reload_, true);
    Mdm28_GPRSPrm shown = session_.Gprs();
    TrimGPRSTexts(shown);
    for (const QString& warning : devicePage_->LoadGPRSPage(shown)) {
        prompts_.ShowMessage(warning);
    }
}

void Tfm_ModemEdit::StoreGPRSPage() {
    if (reload_ || commands_->Busy() || !devicePage_->Touched()) {
        return;
    }
    Mdm28_GPRSPrm gprs = session_.Gprs();
    // Storing writes the trimmed texts back into the fields, which is no edit of the user's.
    devicePage_->StoreGPRSPage(gprs);
    devicePage_->Untouch();
    if (session_.ChangeGprs(gprs, "Изменение GPRS параметров")) {
        ShowDocumentState();
    }
}

void Tfm_ModemEdit::StorePages() {
    StoreModemPage();
    StoreGPRSPage();
}

void Tfm_ModemEdit::ShowDocument(bool firstModem) {
    FillModemList();
    if (firstModem) {
        const QSignalBlocker blocker(cbx_MdmList);
        SelectModem(0);
        shownModem_ = 0;
    }
    LoadModemPage();
    LoadGPRSPage();
    ShowDocumentState();
}

void Tfm_ModemEdit::Undo() {
    StorePages();
    if (session_.Undo() != PartNone) {
        ShowDocument(false);
    }
}

void Tfm_ModemEdit::Redo() {
    StorePages();
    if (session_.Redo() != PartNone) {
        ShowDocument(false);
    }
}

void Tfm_ModemEdit::ShowDocumentState() {
    const std::filesystem::path& file = session_.FileName();
    const QString name = file.empty() ? QStringLiteral("Новая база") : NameOf(file.filename());
    setWindowTitle(name + QStringLiteral("[*] - ") + caption_);
    setWindowModified(session_.Modified());
    const bool editable = !commands_ || !commands_->Busy();
    act_Undo->setEnabled(editable && session_.CanUndo());
    act_Redo->setEnabled(editable && session_.CanRedo());
    act_Undo->setToolTip(QStringLiteral("Отменить: ") + QString::fromUtf8(session_.UndoText()));
    act_Redo->setToolTip(QStringLiteral("Повторить: ") + QString::fromUtf8(session_.RedoText()));
}

void Tfm_ModemEdit::SetEditingEnabled(bool enabled) {
    for (QAction* action :
         {act_OpenFile, act_WriteFile, act_EditMdmName, act_DelMdm, act_GetMdmData, act_PutMdmData,
          act_GPRSOpenFile, act_GPRSWriteFile, act_OpenDevFile, act_WriteDevFile}) {
        action->setEnabled(enabled);
    }
    for (QWidget* widget : std::initializer_list<QWidget*>{
             btn_GetFromHTTP, btn_CopyMdm, cbx_COMPort, devicePage_->QuickWriteButton(),
             driverPage_, devicePage_->findChild<QWidget*>("RzGroupBox2")}) {
        widget->setEnabled(enabled);
    }
    ShowDocumentState();
}

// --- rename, empty, copy --------------------------------------------------------------------

void Tfm_ModemEdit::act_EditMdmNameExecute() {
    const int selected = SelectedModem();
    if (selected < 0 || commands_->Busy()) {
        return;
    }
    StorePages();
    const std::optional<QString> name =
        prompts_.InputBox(QString(), QStringLiteral("Новое имя модема"),
                          FromCp1251(session_.Modem(selected).Name), ModemNameMaxLength);
    if (name && session_.RenameModem(selected, ToCp1251(*name))) {
        ShowDocument(false);
    }
}

void Tfm_ModemEdit::act_DelMdmExecute() {
    if (commands_->Busy() ||
        !prompts_.AskYesNo(QStringLiteral("Удаление модема"),
                           QStringLiteral("Удалить текущий модем из списка?"))) {
        return;
    }
    StorePages();
    if (session_.EmptyModem(SelectedModem())) {
        ShowDocument(false);
    }
}

void Tfm_ModemEdit::act_CopyMdmExecute() {
    if (commands_->Busy()) {
        return;
    }
    StorePages();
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
    session_.CopyModem(*source, selected);
    ShowDocument(false);
    if (session_.Modem(selected).Name.empty()) {
        act_EditMdmNameExecute();
    }
}

// --- commands ---------------------------------------------------------------------------------

void Tfm_ModemEdit::OpenDataFile(const std::filesystem::path& path) {
    commands_->OpenDataFile(path);
}

void Tfm_ModemEdit::act_OpenFileExecute() {
    commands_->OpenDatabase();
}

void Tfm_ModemEdit::act_WriteFileExecute() {
    commands_->SaveDatabase();
}

void Tfm_ModemEdit::act_GPRSOpenFileExec() {
    commands_->OpenGprs();
}

void Tfm_ModemEdit::act_GPRSWriteFileExec() {
    commands_->SaveGprs();
}

void Tfm_ModemEdit::act_OpenDevFileExecute() {
    commands_->OpenDeviceData();
}

void Tfm_ModemEdit::act_WriteDevFileExecute() {
    commands_->SaveDeviceData();
}

void Tfm_ModemEdit::btn_GetFromHTTPClick() {
    commands_->Download();
}

void Tfm_ModemEdit::act_GetMdmDataExecute() {
    commands_->ReadDevice();
}

void Tfm_ModemEdit::act_PutMdmDataExecute() {
    commands_->WriteDevice();
}

void Tfm_ModemEdit::RzToolButton1Click() {
    commands_->QuickWrite();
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
