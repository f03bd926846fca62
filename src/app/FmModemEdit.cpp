/*
 * Builds and runs the main editor window: actions, the top toolbar with the modem and port
 * selectors, the driver and device pages, the status bar with the exchange log dock, and the
 * menus. Every user command passes through Guarded, which turns an exception into an error
 * message. Finished edits on the pages become history steps of session_ through StoreModemPage and
 * StoreGPRSPage, and ShowDocument reloads the pages from session_ after undo, redo, rename, empty
 * or copy. While reload_ is set, page signals are not taken as edits. File and device work goes to
 * DocumentCommands, and placement, dock state and page indices are kept in store_ between runs.
 */
#include "app/FmModemEdit.h"

#include "app/AppIcons.h"
#include "app/BackupsDialog.h"
#include "app/DeviceActivity.h"
#include "app/DevicePage.h"
#include "app/DriverPage.h"
#include "app/ExchangeLogDock.h"
#include "app/HelpWindow.h"
#include "app/ModemTables.h"
#include "app/PageFields.h"
#include "app/PortSelector.h"
#include "app/SettingsDialog.h"
#include "device/ExchangeLog.h"
#include "support/Codec1251.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <initializer_list>

namespace mdrv {
namespace {

// Index of the driver page in pgc_MainPrm; BuildPages adds it first.
constexpr int MainPageDriver = 0;
constexpr int WindowWidth = 734;
constexpr int WindowHeight = 529;
// Height in pixels given to the log dock when no stored dock state can be restored.
constexpr int LogFirstHeight = 140;
// What a window's frame may stand out of the screens by: the invisible borders of a window
// snapped to a screen's edge.
constexpr int FrameSlack = 16;

// A stored placement larger than all the screens together (damaged, or made by hand) would
// take gigabytes for the window's pixels; one that fits is kept, and Qt brings one that lies
// off the screens back onto them.
bool FitsTheScreens(const QRect& frame) {
    // Without a primary screen nothing fits, so any stored geometry is dropped.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return false;
    }
    // Only sizes are compared, not position. With an available virtual desktop of 1920 x 1040, a
    // frame of up to 1952 x 1072 passes.
    const QRect desktop = screen->availableVirtualGeometry().adjusted(-FrameSlack, -FrameSlack,
                                                                      FrameSlack, FrameSlack);
    return frame.width() <= desktop.width() && frame.height() <= desktop.height();
}

// Room for the frame that the system puts around the window, before the window has one to
// measure: a title bar and thin borders.
QMargins ExpectedFrame(const QWidget& window) {
    // Two frame widths on each side; the top adds the title bar height to that.
    const int border = window.style()->pixelMetric(QStyle::PM_DefaultFrameWidth) * 2;
    const int title = window.style()->pixelMetric(QStyle::PM_TitleBarHeight) + border;
    return {border, title, border, border};
}

// The first window: the design size where the screen has room for it, else as much as the
// screen leaves beside its frame, centred in the free part of the screen. At 150 % a
// 1366 x 768 screen has 910 x 512 such pixels, less than the design's 529 in height.
QRect FirstPlacement(const QRect& available, const QMargins& frame) {
    // For the screen in the comment, room is 910 x 512 and size becomes 734 x 512. The outer size
    // adds the frame back, and the corner is the client area's top-left, so the whole framed
    // window is centred.
    const QSize room = available.size().shrunkBy(frame);
    const QSize size(std::min(WindowWidth, room.width()), std::min(WindowHeight, room.height()));
    const QSize outer = size.grownBy(frame);
    const QPoint corner(available.x() + (available.width() - outer.width()) / 2 + frame.left(),
                        available.y() + (available.height() - outer.height()) / 2 + frame.top());
    return {corner, size};
}

// A disabled undo or redo does not claim its key, so the field keeps the key for its own typing.
bool HoldsKey(const QAction* action, const QKeySequence& key) {
    return action->isEnabled() && action->shortcuts().contains(key);
}

} // namespace

// The first key stays in front and later duplicates are dropped. With Ctrl+Z first and the
// platform's undo bindings after it, a Ctrl+Z among those bindings is not listed a second time.
QList<QKeySequence> KeysOnce(const QKeySequence& first, const QList<QKeySequence>& others) {
    QList<QKeySequence> keys{first};
    for (const QKeySequence& other : others) {
        if (!keys.contains(other)) {
            keys.append(other);
        }
    }
    return keys;
}

// --- construction ---------------------------------------------------------------------------

Tfm_ModemEdit::Tfm_ModemEdit(Prompts& prompts, QWidget* parent)
    : QMainWindow(parent), prompts_(prompts), caption_(QString::fromUtf8(ModemEditCaption)) {
    setObjectName("Tfm_ModemEdit");
    setFont(WindowFont());
    setAcceptDrops(true);

    // Order matters. DevicePage needs the actions, and BuildStatusAndLog puts act_ShowLog on
    // RzToolbar3. The menus need the pages' tab texts and the dock's actions, and
    // MakeButtonsReachable walks the tool buttons all of these have made.
    BuildActions();
    BuildTopToolbar();
    BuildPages();
    BuildStatusAndLog();
    BuildMenus();
    MakeButtonsReachable();
    // Undo and redo keys reach the window's history from every field; see eventFilter.
    qApp->installEventFilter(this);
    // Runs after the log dock exists, since restoreState places logDock_.
    RestorePlacement();
    ShowDocumentState();
    // A non-empty warning of store_ goes both to the debug output and to the activity line of the
    // status bar.
    if (!store_.Warning().isEmpty()) {
        qWarning("%s", qUtf8Printable(store_.Warning()));
        activity_->Notice(store_.Warning());
    }
}

Tfm_ModemEdit::~Tfm_ModemEdit() {
    // Removed first, so events during the children's teardown no longer reach eventFilter.
    qApp->removeEventFilter(this);
    DisconnectChildren(this);
    // The port box's typed path reaches the selector, whose commands run through the window.
    DisconnectChildren(this, portSelector_);
}

void Tfm_ModemEdit::BuildPages() {
    pgc_MainPrm = new QTabWidget(this);
    pgc_MainPrm->setObjectName("pgc_MainPrm");
    // Page edits run through Guarded, like the window's own commands.
    driverPage_ = new DriverPage([this](const std::function<void()>& command) { Guarded(command); },
                                 pgc_MainPrm);
    pgc_MainPrm->addTab(driverPage_, QStringLiteral("Драйвер модема"));
    // DevicePage is handed these actions, so they must exist already; BuildActions runs first.
    devicePage_ = new DevicePage({act_GetMdmData, act_PutMdmData, act_OpenDevFile, act_WriteDevFile,
                                  act_GPRSOpenFile, act_GPRSWriteFile, act_CompareWithDevice},
                                 pgc_MainPrm);
    pgc_MainPrm->addTab(devicePage_, QStringLiteral("Настройки прибора"));
    // As the button's default action, act_QuickWrite gives the button its text, icon and enabled
    // state.
    devicePage_->QuickWriteButton()->setDefaultAction(act_QuickWrite);
    // Each finished edit is one step of the document's history.
    connect(driverPage_, &DriverPage::Edited, this,
            [this] { Guarded([this] { StoreModemPage(); }); });
    connect(devicePage_, &DevicePage::Edited, this,
            [this] { Guarded([this] { StoreGPRSPage(); }); });
    setCentralWidget(pgc_MainPrm);
    // currentChanged gives only the new index, so the index of the page being left comes from
    // mainPageIndex_; MainPageChanged then records the new one.
    connect(pgc_MainPrm, &QTabWidget::currentChanged, this, [this](int index) {
        Guarded([this, index] {
            MainPageChanging(mainPageIndex_);
            MainPageChanged(index);
        });
    });
}

void Tfm_ModemEdit::BuildStatusAndLog() {
    // One DeviceActivity on the status bar, shared with the port selector and DocumentCommands.
    activity_ = new DeviceActivity(statusBar());
    // After a checked write its record is one click away, at the right end of the bar.
    auto* saveRecord = new QToolButton(statusBar());
    saveRecord->setObjectName("btn_SaveRecord");
    saveRecord->setDefaultAction(act_SaveRecord);
    saveRecord->setToolButtonStyle(Qt::ToolButtonTextOnly);
    statusBar()->addPermanentWidget(saveRecord);
    // The button is shown exactly while act_SaveRecord is enabled, starting from the action's
    // state at this point.
    saveRecord->setVisible(act_SaveRecord->isEnabled());
    connect(act_SaveRecord, &QAction::enabledChanged, saveRecord, &QWidget::setVisible);
    logDock_ = new ExchangeLogDock(prompts_, this);
    addDockWidget(Qt::BottomDockWidgetArea, logDock_);
    // Hidden at start; restoreState in RestorePlacement may show it again.
    logDock_->hide();
    // The sink captures the dock; exchangeLog_ is owned through the unique_ptr and the dock by the
    // window.
    exchangeLog_ = std::make_unique<ExchangeLog>(logDock_->Sink());
    // toggleViewAction shows or hides the dock and stays checked in step with it; the window only
    // gives it a name, icon, hint and key.
    act_ShowLog = logDock_->toggleViewAction();
    act_ShowLog->setObjectName("act_ShowLog");
    act_ShowLog->setIcon(AppIcon("log", palette()));
    act_ShowLog->setToolTip(QStringLiteral("Показать или скрыть журнал обмена с прибором"));
    act_ShowLog->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    // The dock's title with the menu's mnemonic; the title itself does not change.
    act_ShowLog->setText(QStringLiteral("&Журнал обмена"));
    ToolButtonFor(RzToolbar3, act_ShowLog, "btn_ShowLog");
    // Needs cbx_COMPort from BuildTopToolbar and exchangeLog_ made just above.
    portSelector_ = new PortSelector(
        cbx_COMPort, store_, *activity_, *exchangeLog_,
        [this](const std::function<void()>& command) { Guarded(command); }, this);
    // Made last, after every object it is given, and *this fills two of its places. Until this
    // line commands_ is null, which ShowDocumentState allows for.
    commands_ = new DocumentCommands(
        {session_, prompts_, store_, *this, *this, *activity_, *exchangeLog_, *portSelector_});
}

QAction* Tfm_ModemEdit::MakeAction(const char* name, const QString& caption, const QString& hint,
                                   const QString& icon) {
    auto* action = new QAction(AppIcon(icon, palette()), caption, this);
    action->setObjectName(name);
    // Tool tip and status tip carry the same hint, so it shows on hover and in the status bar.
    action->setToolTip(hint);
    action->setStatusTip(hint);
    return action;
}

void Tfm_ModemEdit::Connect(QAction* action, void (Tfm_ModemEdit::*slot)()) {
    // Each handler runs inside Guarded, so an exception from it becomes an error message instead
    // of leaving the event loop.
    connect(action, &QAction::triggered, this,
            [this, slot] { Guarded([this, slot] { (this->*slot)(); }); });
}

void Tfm_ModemEdit::BuildActions() {
    // Each menu item has a mnemonic letter of its own within its menu.
    act_New = MakeAction("act_New", QStringLiteral("&Новая база"),
                         QStringLiteral("Новая база драйверов: все места свободны"), QString());
    act_OpenFile = MakeAction("act_OpenFile", QStringLiteral("&Читать файл базы"),
                              QStringLiteral("Чтение базы драйверов из файла"), "open");
    act_Save = MakeAction("act_Save", QStringLiteral("&Сохранить"),
                          QStringLiteral("Сохранить базу драйверов в её файл"), "save");
    act_WriteFile = MakeAction("act_WriteFile", QStringLiteral("&Записать в файл базу"),
                               QStringLiteral("Запись базы драйверов в файл"), "save");
    act_New->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    act_OpenFile->setShortcut(QKeySequence::Open);
    act_Save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    // QKeySequence::SaveAs is empty on some platforms.
    act_WriteFile->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    // The toolbar shows only their images; the menu and screen readers need words.
    act_EditMdmName = MakeAction("act_EditMdmName", QStringLiteral("Пере&именовать модем…"),
                                 QStringLiteral("Редактировать имя модема"), "edit");
    act_DelMdm = MakeAction("act_DelMdm", QStringLiteral("&Удалить модем…"),
                            QStringLiteral("Удалить модем"), "delete");
    act_CopyMdm = MakeAction("act_CopyMdm", QStringLiteral("&Копировать из другого модема…"),
                             QStringLiteral("Копировать данные из другого модема"), "copy");
    act_GetFromHTTP = MakeAction("act_GetFromHTTP", QStringLiteral("Скачать из &интернета"),
                                 QStringLiteral("Скачать текущую версию из интернета"), "download");
    act_GetMdmData =
        MakeAction("act_GetMdmData", QStringLiteral("&Читать из прибора"),
                   QStringLiteral("Читать параметры модемов из прибора"), "device-read");
    act_GetMdmData->setShortcut(QKeySequence::Refresh);
    act_PutMdmData =
        MakeAction("act_PutMdmData", QStringLiteral("&Записать в прибор"),
                   QStringLiteral("Записать параметры модемов в прибор"), "device-write");
    act_QuickWrite = MakeAction(
        "act_QuickWrite", QStringLiteral("&Быстрая запись модема в прибор"),
        QStringLiteral("Быстрая запись: параметры и имя выбранного модема с расписанием GPRS, "
                       "без секций и строк"),
        "quick-write");
    act_CompareWithDevice =
        MakeAction("act_CompareWithDevice", QStringLiteral("&Сравнить с прибором"),
                   QStringLiteral("Сравнить выбранный модем и GPRS параметры с тем, что хранит "
                                  "прибор"),
                   "compare");
    act_GPRSOpenFile = MakeAction("act_GPRSOpenFile", QStringLiteral("&Читать файл"),
                                  QStringLiteral("Чтение GPRS данных из файла"), "open-gprs");
    act_GPRSWriteFile = MakeAction("act_GPRSWriteFile", QStringLiteral("&Записать в файл"),
                                   QStringLiteral("Запись GPRS данных в файл"), "save-gprs");
    act_OpenDevFile =
        MakeAction("act_OpenDevFile", QStringLiteral("Читать &данные прибора из файла"),
                   QStringLiteral("Читать данные прибора из файла"), "open-device");
    act_WriteDevFile =
        MakeAction("act_WriteDevFile", QStringLiteral("За&писать данные прибора в файл"),
                   QStringLiteral("Записать данные прибора в файл"), "save-device");

    // Every command bound here goes through Connect and so through Guarded.
    Connect(act_New, &Tfm_ModemEdit::act_NewExecute);
    Connect(act_OpenFile, &Tfm_ModemEdit::act_OpenFileExecute);
    Connect(act_Save, &Tfm_ModemEdit::act_SaveExecute);
    Connect(act_WriteFile, &Tfm_ModemEdit::act_WriteFileExecute);
    Connect(act_EditMdmName, &Tfm_ModemEdit::act_EditMdmNameExecute);
    Connect(act_DelMdm, &Tfm_ModemEdit::act_DelMdmExecute);
    Connect(act_GPRSOpenFile, &Tfm_ModemEdit::act_GPRSOpenFileExec);
    Connect(act_GPRSWriteFile, &Tfm_ModemEdit::act_GPRSWriteFileExec);
    Connect(act_OpenDevFile, &Tfm_ModemEdit::act_OpenDevFileExecute);
    Connect(act_WriteDevFile, &Tfm_ModemEdit::act_WriteDevFileExecute);
    Connect(act_GetMdmData, &Tfm_ModemEdit::act_GetMdmDataExecute);
    Connect(act_PutMdmData, &Tfm_ModemEdit::act_PutMdmDataExecute);
    Connect(act_CompareWithDevice, &Tfm_ModemEdit::act_CompareWithDeviceExecute);
    Connect(act_QuickWrite, &Tfm_ModemEdit::RzToolButton1Click);
    Connect(act_CopyMdm, &Tfm_ModemEdit::act_CopyMdmExecute);
    Connect(act_GetFromHTTP, &Tfm_ModemEdit::btn_GetFromHTTPClick);
    act_Backups =
        MakeAction("act_Backups", QStringLiteral("Р&езервные копии…"),
                   QStringLiteral("Резервные копии прибора, сделанные перед записью"), QString());
    Connect(act_Backups, &Tfm_ModemEdit::act_BackupsExecute);
    act_SaveRecord =
        MakeAction("act_SaveRecord", QStringLiteral("Сохранить &протокол…"),
                   QStringLiteral("Сохранить протокол последней проверенной записи в прибор "
                                  "(HTML или PDF)"),
                   QString());
    // Off at start; SetEditingEnabled ties it to whether DocumentCommands holds a record.
    act_SaveRecord->setEnabled(false);
    connect(act_SaveRecord, &QAction::triggered, this,
            [this] { Guarded([this] { commands_->SaveRecord(); }); });

    act_Undo =
        MakeAction("act_Undo", QStringLiteral("&Отменить"), QStringLiteral("Отменить"), "undo");
    // Ctrl+Z first, then those of the platform's undo keys that differ from it.
    act_Undo->setShortcuts(KeysOnce(QKeySequence(Qt::CTRL | Qt::Key_Z),
                                    QKeySequence::keyBindings(QKeySequence::Undo)));
    act_Redo =
        MakeAction("act_Redo", QStringLiteral("&Повторить"), QStringLiteral("Повторить"), "redo");
    act_Redo->setShortcuts(KeysOnce(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
                                    QKeySequence::keyBindings(QKeySequence::Redo)));
    // Undo and redo, too, run inside Guarded.
    Connect(act_Undo, &Tfm_ModemEdit::Undo);
    Connect(act_Redo, &Tfm_ModemEdit::Redo);

    act_Exit = MakeAction("act_Exit", QStringLiteral("В&ыход"), QStringLiteral("Закрыть редактор"),
                          QString());
    act_Exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    act_Exit->setMenuRole(QAction::QuitRole);
    // Exit goes through close(), so the MayClose check in closeEvent applies to it as well.
    connect(act_Exit, &QAction::triggered, this, &QWidget::close);
    act_About =
        MakeAction("act_About", QStringLiteral("&О программе"),
                   QStringLiteral("Версия программы и где хранятся её настройки"), QString());
    // The menu roles let macOS move About, Preferences and Quit into its application menu.
    act_About->setMenuRole(QAction::AboutRole);
    Connect(act_About, &Tfm_ModemEdit::ShowAbout);
    act_Settings = MakeAction(
        "act_Settings", QStringLiteral("&Настройки…"),
        QStringLiteral("Сервер загрузки базы драйверов, открытие последнего файла при запуске и "
                       "резервная копия прибора перед записью"),
        QString());
    act_Settings->setMenuRole(QAction::PreferencesRole);
    connect(act_Settings, &QAction::triggered, this,
            [this] { Guarded([this] { EditSettings(prompts_, store_); }); });
}

void Tfm_ModemEdit::BuildTopToolbar() {
    // Holds the file buttons, the modem selector with its buttons, and at the right end the COM
    // port selector.
    RzToolbar3 = addToolBar(QStringLiteral("RzToolbar3"));
    RzToolbar3->setObjectName("RzToolbar3");
    RzToolbar3->setMovable(false);
    RzToolbar3->setFloatable(false);
    RzToolbar3->setToolButtonStyle(Qt::ToolButtonIconOnly);
    RzToolbar3->setContextMenuPolicy(Qt::PreventContextMenu);
    // The images of the original's image list, 16 pixels: at the larger size of the style
    // the bar with "Сохранить" outgrows the window's first width and pushes the port selector
    // into the overflow menu.
    RzToolbar3->setIconSize(QSize(16, 16));

    ToolButtonFor(RzToolbar3, act_OpenFile, "btn_ReadFile");
    ToolButtonFor(RzToolbar3, act_Save, "btn_Save");
    ToolButtonFor(RzToolbar3, act_WriteFile, "btn_WriteFile");
    // Only these two buttons are kept in members; the others are reached through their actions.
    btn_GetFromHTTP = ToolButtonFor(RzToolbar3, act_GetFromHTTP, "btn_GetFromHTTP");
    RzToolbar3->addSeparator();

    auto* label = new QLabel(QStringLiteral("Модем"), this);
    label->setObjectName("Label1");
    label->setContentsMargins(4, 0, 4, 0);
    RzToolbar3->addWidget(label);
    cbx_MdmList = new QComboBox(this);
    cbx_MdmList->setObjectName("cbx_MdmList");
    cbx_MdmList->setMaxVisibleItems(10);
    cbx_MdmList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Sized for ModemNameMaxLength + 4 characters, so the box does not change width with the
    // selected name.
    cbx_MdmList->setMinimumContentsLength(ModemNameMaxLength + 4);
    RzToolbar3->addWidget(cbx_MdmList);
    // Choosing another modem stores the page of the one shown and loads the chosen one;
    // FillModemList blocks this signal while it refills.
    connect(cbx_MdmList, &QComboBox::currentIndexChanged, this,
            [this] { Guarded([this] { cbx_MdmListPropertiesEditValueChanged(); }); });

    ToolButtonFor(RzToolbar3, act_EditMdmName, "btn_EditMdmName");
    ToolButtonFor(RzToolbar3, act_DelMdm, "btn_DelMdm");
    btn_CopyMdm = ToolButtonFor(RzToolbar3, act_CopyMdm, "btn_CopyMdm");

    // The expanding spacer pushes the port label and box to the right end.
    auto* spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    RzToolbar3->addWidget(spacer);
    txt_RSLabel = new QLabel(QStringLiteral("COM порт"), this);
    txt_RSLabel->setObjectName("txt_RSLabel");
    txt_RSLabel->setContentsMargins(4, 0, 4, 0);
    // The actions addWidget returns are kept, because FirstShow shows the port widgets through
    // them.
    portLabelAction_ = RzToolbar3->addWidget(txt_RSLabel);
    cbx_COMPort = new QComboBox(this);
    cbx_COMPort->setObjectName("cbx_COMPort");
    cbx_COMPort->setMaxVisibleItems(10);
    portComboAction_ = RzToolbar3->addWidget(cbx_COMPort);
    // A toolbar shows and hides its widgets through their actions.
    portLabelAction_->setVisible(false);
    portComboAction_->setVisible(false);
}

void Tfm_ModemEdit::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("mnu_Main");

    QMenu* file = bar->addMenu(QStringLiteral("&Файл"));
    file->setObjectName("mnu_File");
    file->addActions({act_New, act_OpenFile, act_Save, act_WriteFile, act_GetFromHTTP});
    file->addSeparator();
    file->addActions({act_OpenDevFile, act_WriteDevFile});
    QMenu* gprs = file->addMenu(AppIcon("open-gprs", palette()), QStringLiteral("&GPRS параметры"));
    gprs->setObjectName("mnu_GPRSFile");
    gprs->addActions({act_GPRSOpenFile, act_GPRSWriteFile});
    file->addSeparator();
    // Listed afresh from store_ each time the menu opens.
    mnu_Recent = file->addMenu(QStringLiteral("Н&едавние файлы"));
    mnu_Recent->setObjectName("mnu_Recent");
    connect(mnu_Recent, &QMenu::aboutToShow, this, &Tfm_ModemEdit::FillRecentMenu);
    file->addSeparator();
    file->addAction(act_Exit);

    QMenu* edit = bar->addMenu(QStringLiteral("&Правка"));
    edit->setObjectName("mnu_Edit");
    edit->addActions({act_Undo, act_Redo});
    edit->addSeparator();
    edit->addActions({act_EditMdmName, act_DelMdm, act_CopyMdm});
    edit->addSeparator();
    edit->addAction(act_Settings);

    QMenu* device = bar->addMenu(QStringLiteral("П&рибор"));
    device->setObjectName("mnu_Device");
    device->addActions({act_GetMdmData, act_PutMdmData, act_QuickWrite});
    device->addSeparator();
    device->addAction(act_CompareWithDevice);
    device->addSeparator();
    device->addActions({act_Backups, act_SaveRecord});

    QMenu* view = bar->addMenu(QStringLiteral("&Вид"));
    view->setObjectName("mnu_View");
    // One item per page, Ctrl+1 for the first and Ctrl+2 for the second, each named after its tab
    // text with the first letter as its mnemonic.
    for (int page = 0; page < pgc_MainPrm->count(); ++page) {
        QAction* show = view->addAction(QLatin1Char('&') + pgc_MainPrm->tabText(page));
        show->setObjectName(QStringLiteral("act_ShowPage%1").arg(page + 1));
        show->setShortcut(QKeySequence(Qt::CTRL | (Qt::Key_1 + page)));
        connect(show, &QAction::triggered, this,
                [this, page] { pgc_MainPrm->setCurrentIndex(page); });
    }
    view->addSeparator();
    // The clear and save actions are the dock's own, so their enabled state follows the log.
    view->addActions({act_ShowLog, logDock_->ClearAction(), logDock_->SaveAction()});

    QMenu* help = bar->addMenu(QStringLiteral("&Справка"));
    help->setObjectName("mnu_Help");
    // F1 opens the guide at the part about the page or tab in view.
    AddGuideAction(help, this, [this] {
        if (pgc_MainPrm->currentWidget() == devicePage_) {
            return HelpPage::DeviceSettings;
        }
        // On the driver page, tab 0 of its tabs is the common part; any other tab opens the
        // sections part of the guide.
        return driverPage_->Tabs()->currentIndex() == 0 ? HelpPage::DriverCommon
                                                        : HelpPage::DriverSections;
    });
    help->addSeparator();
    help->addAction(act_About);
    AddAboutQtAction(help, this);
}

void Tfm_ModemEdit::MakeButtonsReachable() {
    // Tool buttons take no focus by default; the engineer without a mouse tabs to them. Each
    // says what it does to a screen reader, in the words of its hint.
    for (QToolButton* button : findChildren<QToolButton*>()) {
        // Only direct children of a toolbar count; other tool buttons keep their focus policy and
        // names.
        if (qobject_cast<QToolBar*>(button->parentWidget()) == nullptr) {
            continue; // the tab bars' scroll arrows and the like
        }
        button->setFocusPolicy(Qt::TabFocus);
        // A name already set is left alone; otherwise the action's tool tip is used, falling back
        // to the button's own.
        if (button->accessibleName().isEmpty()) {
            const QAction* action = button->defaultAction();
            button->setAccessibleName(action != nullptr && !action->toolTip().isEmpty()
                                          ? action->toolTip()
                                          : button->toolTip());
        }
    }
}

void Tfm_ModemEdit::FillRecentMenu() {
    mnu_Recent->clear();
    const QStringList names = RecentFilesOf(store_.Text(RecentFilesKey));
    if (names.isEmpty()) {
        // With no names the menu still opens, showing one disabled item.
        mnu_Recent->addAction(QStringLiteral("(нет)"))->setEnabled(false);
        return;
    }
    for (int i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        // The number is the item's key; "&&" keeps an ampersand of the name visible.
        QAction* item = mnu_Recent->addAction(
            QStringLiteral("&%1 %2").arg(i + 1).arg(QString(name).replace('&', "&&")));
        // A file "a&b.drv" third in the list shows as "&3 a&&b.drv": 3 is the key and the name
        // reads a&b.drv. The tool tip carries the full name as it is.
        item->setToolTip(name);
        connect(item, &QAction::triggered, this,
                [this, name] { Guarded([this, &name] { OpenDataFile(ToPath(name)); }); });
    }
    mnu_Recent->addSeparator();
    connect(mnu_Recent->addAction(QStringLiteral("&Очистить список")), &QAction::triggered, this,
            [this] { store_.Set(RecentFilesKey, QString()); });
}

QString Tfm_ModemEdit::AboutText() {
    // MDRV_VERSION must be a string literal macro for QStringLiteral; the settings location comes
    // from FormStorage.
    return QStringLiteral("Редактор драйверов модемов ОРМИ-28\nВерсия %1\n\nНастройки хранятся: %2"
                          "\n\nЛицензия: не определена; об условиях использования и передачи "
                          "программы другим спросите Korvex (support@korvex.ru).\n"
                          "Редактор сделан на библиотеке Qt: о ней — «Справка → О Qt».")
        .arg(QStringLiteral(MDRV_VERSION), FormStorage::Location());
}

void Tfm_ModemEdit::ShowAbout() {
    prompts_.ShowMessage(MessageKind::Information, AboutText());
}

void Tfm_ModemEdit::RestorePlacement() {
    // Design size first, so restoreState lays out the docks against it.
    resize(WindowWidth, WindowHeight);
    // The log's place and whether it is shown; it stays hidden until the user shows it.
    if (!restoreState(store_.Bytes("Docks"))) {
        // A log shown for the first time takes a strip at the bottom, not half the pages.
        resizeDocks({logDock_}, {LogFirstHeight}, Qt::Vertical);
    }
    const QByteArray placement = store_.Bytes("Geometry");
    // The stored geometry is kept only when it restores and both the framed geometry and the
    // normal geometry fit the screens; the normal one also covers the size a maximized window
    // returns to.
    if (!placement.isEmpty() && restoreGeometry(placement) && FitsTheScreens(frameGeometry()) &&
        FitsTheScreens(normalGeometry())) {
        return;
    }
    // Any other case starts over: no maximized or minimized state, the design size, and
    // FirstPlacement on the primary screen. Without a screen only the resize is done.
    setWindowState(Qt::WindowNoState);
    resize(WindowWidth, WindowHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        setGeometry(FirstPlacement(screen->availableGeometry(), ExpectedFrame(*this)));
    }
}

void Tfm_ModemEdit::Guarded(const std::function<void()>& command) {
    try {
        // Every exception from a command ends here; the window and the event loop go on.
        command();
    } catch (const std::exception& error) {
        prompts_.ShowMessage(MessageKind::Error, QString::fromUtf8(error.what()));
    } catch (...) {
        // An exception that is not a std::exception has no text, so the error message is shown
        // without one.
        prompts_.ShowMessage(MessageKind::Error, QString());
    }
}

// --- show, pages, close ---------------------------------------------------------------------

void Tfm_ModemEdit::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // firstShowDone_ runs FirstShow once, on the first show event, when the window is already on
    // screen.
    if (!firstShowDone_) {
        firstShowDone_ = true;
        Guarded([this] { FirstShow(); });
    }
}

void Tfm_ModemEdit::FirstShow() {
    // The pages take edits once they show the document, even when this step fails.
    const auto shown = qScopeGuard([this] { reload_ = false; });
    // The port label and box stay hidden until this first show; caption_ gets its suffix here,
    // once.
    portLabelAction_->setVisible(true);
    portComboAction_->setVisible(true);
    caption_ += QStringLiteral(" ОРМИ-28");
    ShowDocumentState();
    // Fills cbx_COMPort with the ports.
    portSelector_->Fill();

    const int storedPage = store_.Integer("MainPage");
    // A stored page equal to the current one emits no currentChanged, so MainPageChanged is called
    // directly, and an out-of-range index is treated the same way. Otherwise setCurrentIndex fires
    // currentChanged, which runs MainPageChanging and then MainPageChanged.
    if (storedPage == pgc_MainPrm->currentIndex() || storedPage < 0 ||
        storedPage >= pgc_MainPrm->count()) {
        MainPageChanged(pgc_MainPrm->currentIndex());
    } else {
        pgc_MainPrm->setCurrentIndex(storedPage);
    }

    driverPage_->FillSections();
    devicePage_->cbb_GPRSPeriodChange();
    FillModemList();
    // Selecting index 0 may emit no signal, and if it does the handler sees shownModem_ already 0
    // and returns; so LoadModemPage is called here itself.
    SelectModem(0);
    LoadModemPage();
}

void Tfm_ModemEdit::MainPageChanging(int leaving) {
    // The driver page's tab is stored only when the user leaves that page, not while reload_ is
    // set.
    if (leaving == MainPageDriver && !reload_) {
        store_.Set("MdmPage", driverPage_->Tabs()->currentIndex());
    }
}

void Tfm_ModemEdit::MainPageChanged(int index) {
    mainPageIndex_ = index;
    store_.Set("MainPage", index);
    if (index == MainPageDriver) {
        // Coming back to the driver page reselects the tab stored under "MdmPage".
        driverPage_->Tabs()->setCurrentIndex(store_.Integer("MdmPage"));
    }
}

void Tfm_ModemEdit::closeEvent(QCloseEvent* event) {
    bool mayClose = false;
    // An exception in MayClose leaves mayClose false, so the window stays open.
    Guarded([this, &mayClose] { mayClose = commands_->MayClose(); });
    if (!mayClose) {
        event->ignore();
        return;
    }
    // Only for a close that goes ahead: the tab is stored, the port selector is closed, and
    // geometry and dock state are saved.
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
    // Blocks currentIndexChanged, so clearing and refilling neither stores nor loads a page.
    const QSignalBlocker blocker(cbx_MdmList);
    // An index of -1 for an empty list becomes 0; the same slot is selected after the refill, and
    // shownModem_ is set to match because no signal reached the handler.
    const int selected = std::max(SelectedModem(), 0);
    cbx_MdmList->clear();
    for (int slot = 0; slot < ModemSlotCount; ++slot) {
        // One line per slot, numbered from 1; names are kept in CP1251 and converted for display.
        cbx_MdmList->addItem(ModemVisName(slot + 1, FromCp1251(session_.Modem(slot).Name)));
    }
    cbx_MdmList->setCurrentIndex(selected);
    shownModem_ = selected;
}

void Tfm_ModemEdit::cbx_MdmListPropertiesEditValueChanged() {
    const int selected = SelectedModem();
    // The index is unchanged, as after FillModemList, so this is no change of modem.
    if (selected == shownModem_) {
        return;
    }
    // The page still shows shownModem_, so it is stored into that slot before shownModem_ moves.
    StoreModemPage();
    shownModem_ = selected;
    LoadModemPage();
}

void Tfm_ModemEdit::LoadModemPage() {
    // reload_ is true only for this call and restored on return, so page signals during the load
    // are not taken as edits.
    const QScopedValueRollback<bool> reloading(reload_, true);
    const int slot = SelectedModem();
    // -1 when the list is empty; the page is cleared.
    if (slot < 0 || slot >= ModemSlotCount) {
        driverPage_->ClearModemPage();
        return;
    }
    const MDMData& modem = session_.Modem(slot);
    driverPage_->LoadModemPage(modem);
    driverPage_->SetFreeSlot(modem.Name.empty());
}

void Tfm_ModemEdit::StoreModemPage() {
    // While DocumentCommands is busy the page is not read.
    if (reload_ || commands_->Busy()) {
        return;
    }
    // CommitEdits first, so a field still being typed in counts. Untouch comes before the
    // free-slot check, so a touched free slot is not tried again.
    driverPage_->CommitEdits();
    if (!driverPage_->Touched()) {
        return;
    }
    driverPage_->Untouch();
    // A copy of the slot is changed and handed to ChangeModem as one history step; the title and
    // undo state are refreshed only when it returns true.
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
    // The page shows a trimmed copy; the GPRS data in session_ stays as it is.
    Mdm28_GPRSPrm shown = session_.Gprs();
    TrimGPRSTexts(shown);
    // Each warning the page returns is shown as a message of its own.
    for (const QString& warning : devicePage_->LoadGPRSPage(shown)) {
        prompts_.ShowMessage(MessageKind::Warning, warning);
    }
}

void Tfm_ModemEdit::StoreGPRSPage() {
    // The same guards as for the modem page; an untouched page is not read at all.
    if (reload_ || commands_->Busy() || !devicePage_->Touched()) {
        return;
    }
    Mdm28_GPRSPrm gprs = session_.Gprs();
    // Storing writes the trimmed texts back into the fields, which is no edit of the user's.
    devicePage_->StoreGPRSPage(gprs);
    devicePage_->Untouch();
    // One history step; the title and undo state are refreshed only when ChangeGprs returns true.
    if (session_.ChangeGprs(gprs, "Изменение GPRS параметров")) {
        ShowDocumentState();
    }
}

void Tfm_ModemEdit::StorePages() {
    // Modem first, then GPRS. Called before every command that changes the document, so pending
    // typing becomes its own step first.
    StoreModemPage();
    StoreGPRSPage();
}

void Tfm_ModemEdit::ShowDocument(bool firstModem) {
    FillModemList();
    // With firstModem, slot 0 is selected with signals blocked and shownModem_ set to match, so no
    // StoreModemPage runs against a replaced document.
    if (firstModem) {
        const QSignalBlocker blocker(cbx_MdmList);
        SelectModem(0);
        shownModem_ = 0;
    }
    LoadModemPage();
    LoadGPRSPage();
    ShowDocumentState();
}

bool Tfm_ModemEdit::eventFilter(QObject* watched, QEvent* event) {
    // A text field claims Ctrl+Z and Ctrl+Shift+Z for its own typing, so the window's keys
    // would never fire while one has the focus. The window takes them instead: the typing
    // becomes a step of the document first (StorePages), and undo takes that step back.
    // With nothing to undo the field keeps the key for its own typing.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* widget = qobject_cast<QWidget*>(watched);
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad modifier is dropped, so keys from the numeric keypad compare equal to the
        // main ones.
        const QKeySequence pressed(QKeyCombination(key->modifiers() & ~Qt::KeypadModifier,
                                                   static_cast<Qt::Key>(key->key())));
        // The filter sits on qApp and sees every object; only widgets of this window count.
        if (widget != nullptr && widget->window() == this &&
            (HoldsKey(act_Undo, pressed) || HoldsKey(act_Redo, pressed))) {
            // Ignoring ShortcutOverride and returning true keeps the field from taking the key, so
            // it goes on as the shortcut of act_Undo or act_Redo.
            event->ignore();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void Tfm_ModemEdit::Undo() {
    StorePages();
    // PartNone means nothing was undone; the pages are reloaded only otherwise.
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
    // A database without a file is titled "Новая база"; Qt shows the modified mark in place of
    // "[*]" while setWindowModified is true.
    const QString name = file.empty() ? QStringLiteral("Новая база") : NameOf(file.filename());
    setWindowTitle(name + QStringLiteral("[*] - ") + caption_);
    setWindowModified(session_.Modified());
    // commands_ is null during construction, and editing then counts as possible.
    const bool editable = !commands_ || !commands_->Busy();
    act_Undo->setEnabled(editable && session_.CanUndo());
    act_Redo->setEnabled(editable && session_.CanRedo());
    // The tool tips name the step from session_'s undo and redo texts.
    act_Undo->setToolTip(QStringLiteral("Отменить: ") + QString::fromUtf8(session_.UndoText()));
    act_Redo->setToolTip(QStringLiteral("Повторить: ") + QString::fromUtf8(session_.RedoText()));
}

void Tfm_ModemEdit::SetEditingEnabled(bool enabled) {
    for (QAction* action :
         {act_New, act_OpenFile, act_Save, act_WriteFile, act_EditMdmName, act_DelMdm, act_CopyMdm,
          act_GetFromHTTP, act_GetMdmData, act_PutMdmData, act_QuickWrite, act_CompareWithDevice,
          act_GPRSOpenFile, act_GPRSWriteFile, act_OpenDevFile, act_WriteDevFile, act_Settings,
          act_Backups}) {
        action->setEnabled(enabled);
    }
    // The record action also needs a record in DocumentCommands.
    act_SaveRecord->setEnabled(enabled && commands_->HasRecord());
    mnu_Recent->setEnabled(enabled);
    // RzGroupBox2 must exist on the device page, since findChild's result is used without a check.
    for (QWidget* widget : std::initializer_list<QWidget*>{
             cbx_COMPort, driverPage_, devicePage_->findChild<QWidget*>("RzGroupBox2")}) {
        widget->setEnabled(enabled);
    }
    // Undo and redo are not in the list above; ShowDocumentState sets them from Busy and the
    // history.
    ShowDocumentState();
}

// --- rename, empty, copy --------------------------------------------------------------------

void Tfm_ModemEdit::act_EditMdmNameExecute() {
    const int selected = SelectedModem();
    // -1 when no modem is selected; nothing happens while a command is busy.
    if (selected < 0 || commands_->Busy()) {
        return;
    }
    // Pending page edits become their own step before the rename.
    StorePages();
    const std::optional<QString> name = prompts_.InputBox(
        QStringLiteral("Переименование модема"), QStringLiteral("Новое имя модема"),
        FromCp1251(session_.Modem(selected).Name), ModemNameMaxLength);
    if (!name) {
        return;
    }
    const std::string newName = ToCp1251(*name);
    // Refused here, where the user still knows which name was meant, rather than at the save.
    const std::string kept = KeptModemName(newName);
    // SlotWithSameName is given this modem's 1-based slot number and returns another slot holding
    // the same kept name, 0 for none; an empty kept name never counts as taken.
    if (const int other = SlotWithSameName(session_.Database(), kept, selected + 1);
        other != 0 && !kept.empty()) {
        prompts_.ShowMessage(
            MessageKind::Warning,
            QString::fromUtf8(NameTakenText(other, ModemInSlot(session_.Database(), other).Name)));
        return;
    }
    // The pages are reloaded only when RenameModem returns true.
    if (session_.RenameModem(selected, newName)) {
        ShowDocument(false);
    }
}

void Tfm_ModemEdit::act_DelMdmExecute() {
    // The question comes before StorePages, so a "no" leaves pending page edits unstored until the
    // next store.
    if (commands_->Busy() || !prompts_.AskYesNo(QStringLiteral("Удаление модема"),
                                                QStringLiteral("Удалить текущий модем из списка?"),
                                                QStringLiteral("Удалить"))) {
        return;
    }
    StorePages();
    // The pages are reloaded only when EmptyModem returns true.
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
    // The combo box's own texts, one per slot in order, go to the prompt.
    for (int i = 0; i < cbx_MdmList->count(); ++i) {
        lines << cbx_MdmList->itemText(i);
    }
    const std::optional<int> source = prompts_.ChooseCopySource(lines);
    // A cancel, or an index outside 0..ModemSlotCount-1, ends the command.
    if (!source || *source < 0 || *source >= ModemSlotCount) {
        return;
    }
    const int selected = SelectedModem();
    if (*source == selected) {
        prompts_.ShowMessage(MessageKind::Warning,
                             QStringLiteral("Не имеет смысла копировать \"сам в себя\""));
        return;
    }
    // CopyModem's result is not checked; the pages are reloaded in any case.
    session_.CopyModem(*source, selected);
    ShowDocument(false);
    // When the target has no name after the copy, the rename prompt follows at once.
    if (session_.Modem(selected).Name.empty()) {
        act_EditMdmNameExecute();
    }
}

// --- commands ---------------------------------------------------------------------------------

void Tfm_ModemEdit::OpenDataFile(const std::filesystem::path& path) {
    commands_->OpenDataFile(path);
}

void Tfm_ModemEdit::OpenAtStart(const std::filesystem::path& commandLineFile) {
    // A file from the command line takes precedence over the stored open-last-file setting.
    if (!commandLineFile.empty()) {
        OpenDataFile(commandLineFile);
    } else if (StoredSettings(store_).openLastFile) {
        commands_->OpenLastFile();
    }
}

void Tfm_ModemEdit::act_NewExecute() {
    commands_->NewDatabase();
}

void Tfm_ModemEdit::act_SaveExecute() {
    commands_->SaveDatabaseInPlace();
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

void Tfm_ModemEdit::act_CompareWithDeviceExecute() {
    commands_->CompareWithDevice();
}

void Tfm_ModemEdit::act_BackupsExecute() {
    // Made on first use and reused after that; its signals are connected only then, so each is
    // connected once.
    if (backups_ == nullptr) {
        backups_ = new BackupsDialog(this);
        connect(backups_, &BackupsDialog::RestoreRequested, this,
                [this](const std::filesystem::path& backup) {
                    // backup is taken by reference since Guarded runs the lambda before the slot
                    // returns.
                    Guarded([this, &backup] {
                        commands_->RestoreBackup(backup);
                        // The restore's own backup joins the list.
                        backups_->ShowFolder(commands_->BackupListFolder());
                    });
                });
        connect(backups_, &BackupsDialog::CompareRequested, this,
                [this](const std::filesystem::path& backup) {
                    Guarded([this, &backup] { commands_->CompareBackupWithDevice(backup); });
                });
        connect(backups_, &BackupsDialog::OpenRequested, this,
                [this](const std::filesystem::path& backup) {
                    Guarded([this, &backup] { commands_->OpenDataFile(backup); });
                });
    }
    // The folder is read again at each opening, so backups made since the last one appear.
    backups_->ShowFolder(commands_->BackupListFolder());
    backups_->show();
    backups_->raise();
    backups_->activateWindow();
}

void Tfm_ModemEdit::RzToolButton1Click() {
    // The handler of act_QuickWrite.
    commands_->QuickWrite();
}

// --- COM port selector ----------------------------------------------------------------------

void Tfm_ModemEdit::AddCommandLinePort(const QString& name) {
    // The window only passes the port on; the selector keeps it.
    portSelector_->SetCommandLinePort(name);
}

PortWatcher* Tfm_ModemEdit::PortListWatcher() const {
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
    // Exactly one local file is accepted; several files or a non-local URL are refused.
    if (urls.size() == 1 && urls.front().isLocalFile()) {
        event->acceptProposedAction();
    }
}

void Tfm_ModemEdit::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // Checked again at the drop, since a device command may have started after the drag entered;
    // the file is then not opened.
    if (urls.size() != 1 || !urls.front().isLocalFile() || DeviceCommandRunning()) {
        return;
    }
    event->acceptProposedAction();
    const std::filesystem::path path = ToPath(urls.front().toLocalFile());
    // path is taken by reference since Guarded runs the lambda before returning.
    Guarded([this, &path] { OpenDataFile(path); });
}

} // namespace mdrv
