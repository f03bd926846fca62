#include "app/FmModemEdit.h"

#include "app/AppIcons.h"
#include "app/DeviceActivity.h"
#include "app/DriverDownload.h"
#include "app/ExchangeLogDock.h"
#include "app/PortWatcher.h"
#include "device/Common.h"
#include "device/DeviceExchange.h"
#include "device/DmMain.h"
#include "device/ExchangeLog.h"
#include "device/MainFmFunctions.h"
#include "device/MdmDevice.h"
#include "link/KxSerialPort.h"
#include "model/DrvFile.h"
#include "model/ImageLimits.h"
#include "support/Codec1251.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>
#include <stdexcept>

namespace mdrv {
namespace {

constexpr int MainPageDriver = 0;
constexpr int WindowWidth = 734;
constexpr int WindowHeight = 529;

// Model numbers that the page shows when its edit holds no number.
constexpr int DefaultInitDelay = 10;
constexpr int DefaultDataTimeout = 0;
constexpr int DefaultAnsTimeout = 20;
constexpr int DefaultCmdDelay = 5;
constexpr int DefaultConnectTimeout = 60;
constexpr int DefaultGPRSInitDel = 10;
constexpr int FallbackWait = 2;
constexpr int DefaultConnectHour = 12;

// Items of cbb_GPRSPeriod, which are the record's period values.
enum : std::uint8_t {
    PeriodOff = 0,
    PeriodInterval = 1,
    PeriodDaily = 2,
    PeriodWeekly = 3,
    PeriodMonthly = 4
};

std::uint8_t LowByte(int value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

// What the spin edit's text says, which may be cleared or half typed.
int SpinNumberOr(const QSpinBox* edit, int fallback) {
    bool ok = false;
    const int value = edit->cleanText().trimmed().toInt(&ok);
    return ok ? value : fallback;
}

int NumberOr(const QLineEdit* edit, int fallback) {
    bool ok = false;
    const int value = edit->text().trimmed().toInt(&ok);
    return ok ? value : fallback;
}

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
    : QMainWindow(parent), prompts_(prompts), downloadTimeoutMs_(DownloadTimeoutMs),
      sectTable_(this), strTable_(this) {
    setObjectName("Tfm_ModemEdit");
    setWindowTitle(QString::fromUtf8(ModemEditCaption));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    setAcceptDrops(true);

    strTable_.DefaultWait = [this] { return DefaultWait(); };

    BuildActions();
    BuildTopToolbar();
    pgc_MainPrm = new QTabWidget(this);
    pgc_MainPrm->setObjectName("pgc_MainPrm");
    pgc_MainPrm->addTab(BuildDriverPage(), QStringLiteral("Драйвер модема"));
    pgc_MainPrm->addTab(BuildDevicePage(), QStringLiteral("Настройки прибора"));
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
    portWatcher_ = new TPortWatcher(this);
    connect(portWatcher_, &TPortWatcher::PortsChanged, this,
            [this] { Guarded([this] { RefreshPortList(); }); });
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

QToolButton* Tfm_ModemEdit::ToolButtonFor(QToolBar* bar, QAction* action, const char* name) {
    bar->addAction(action);
    auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
    button->setObjectName(name);
    return button;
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
    connect(cbx_COMPort, &QComboBox::currentIndexChanged, this,
            [this] { Guarded([this] { cbx_COMPortPropertiesChange(); }); });
    // A toolbar shows and hides its widgets through their actions.
    portLabelAction_->setVisible(false);
    portComboAction_->setVisible(false);
}

QWidget* Tfm_ModemEdit::BuildDriverPage() {
    auto* page = new QWidget(this);
    page->setObjectName("pg_Common");
    pgc_Mdm = new QTabWidget(page);
    pgc_Mdm->setObjectName("pgc_Mdm");
    pgc_Mdm->addTab(BuildCommonPage(), QStringLiteral("Общие"));
    pgc_Mdm->addTab(BuildSectionsPage(), QStringLiteral("Секции"));
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(pgc_Mdm);
    return page;
}

QLineEdit* Tfm_ModemEdit::AddNumberEdit(QFormLayout* form, const char* name, const QString& label) {
    auto* edit = new QLineEdit(form->parentWidget());
    edit->setObjectName(name);
    edit->setMaximumWidth(90);
    form->addRow(label, edit);
    return edit;
}

QWidget* Tfm_ModemEdit::BuildCommonPage() {
    auto* page = new QWidget(this);
    page->setObjectName("RzTabSheet1");

    auto* common = new QGroupBox(QStringLiteral("Общие"), page);
    auto* form = new QFormLayout(common);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ed_InitDelay =
        AddNumberEdit(form, "ed_InitDelay", QStringLiteral("Задержка перед инициализацией, с"));
    edDataTimeout =
        AddNumberEdit(form, "edDataTimeout", QStringLiteral("Отключение по неактивности, с"));
    ed_AnsTimeout =
        AddNumberEdit(form, "ed_AnsTimeout", QStringLiteral("Реакция модема на команду, с"));
    ed_CmdDelay =
        AddNumberEdit(form, "ed_CmdDelay", QStringLiteral("Интервал между командами, мс"));
    ed_WaitConnect =
        AddNumberEdit(form, "ed_WaitConnect", QStringLiteral("Ожидание соединения, с"));

    // The check box heads the GPRS group but stays outside it: the group is disabled
    // exactly when the box is unchecked, and the box must stay clickable.
    cb_GPRS = new QCheckBox(QStringLiteral("GPRS модем"), page);
    cb_GPRS->setObjectName("cb_GPRS");
    connect(cb_GPRS, &QCheckBox::clicked, this, [this] { Guarded([this] { cb_GPRSClick(); }); });
    grp_GPRSPrm = new QGroupBox(page);
    grp_GPRSPrm->setObjectName("grp_GPRSPrm");
    auto* gprsForm = new QFormLayout(grp_GPRSPrm);
    gprsForm->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ed_GPRSInitDel = AddNumberEdit(gprsForm, "ed_GPRSInitDel",
                                   QStringLiteral("Задержка перед включением GPRS, с"));
    ed_GPRSInitDel->setToolTip(
        QStringLiteral("Задержка перед включением GPRS после внешнего звонка, сек"));

    auto* column = new QVBoxLayout;
    column->addWidget(common);
    column->addSpacing(6);
    column->addWidget(cb_GPRS);
    column->addWidget(grp_GPRSPrm);
    column->addStretch();
    auto* layout = new QHBoxLayout(page);
    layout->addLayout(column);
    layout->addStretch();
    return page;
}

QWidget* Tfm_ModemEdit::BuildSectionsPage() {
    auto* page = new QWidget(this);
    page->setObjectName("RzTabSheet2");
    auto* splitter = new QSplitter(Qt::Horizontal, page);

    tb_ViewSect = new QTableView(splitter);
    tb_ViewSect->setObjectName("tb_ViewSect");
    tb_ViewSect->setModel(&sectTable_);
    tb_ViewSect->setSelectionBehavior(QAbstractItemView::SelectRows);
    tb_ViewSect->setSelectionMode(QAbstractItemView::SingleSelection);
    tb_ViewSect->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tb_ViewSect->verticalHeader()->hide();
    tb_ViewSect->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    tb_ViewSect->horizontalHeader()->setSectionsClickable(false);
    tb_ViewSect->setMinimumWidth(144);
    connect(tb_ViewSect->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { Guarded([this] { tb_ViewSectFocusedRecordChanged(); }); });

    auto* right = new QWidget(splitter);
    tb_ViewStr = new QTableView(right);
    tb_ViewStr->setObjectName("tb_ViewStr");
    tb_ViewStr->setModel(&strTable_);
    tb_ViewStr->setSelectionBehavior(QAbstractItemView::SelectRows);
    tb_ViewStr->setSelectionMode(QAbstractItemView::SingleSelection);
    tb_ViewStr->setEditTriggers(QAbstractItemView::DoubleClicked |
                                QAbstractItemView::EditKeyPressed |
                                QAbstractItemView::AnyKeyPressed);
    tb_ViewStr->setItemDelegate(new TStrGridDelegate(this));
    tb_ViewStr->verticalHeader()->hide();
    QHeaderView* header = tb_ViewStr->horizontalHeader();
    header->setSectionResizeMode(TStrTable::ColText, QHeaderView::Stretch);
    // Wide enough for their captions in whatever font the system substitutes.
    header->setSectionResizeMode(TStrTable::ColAnswerType, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(TStrTable::ColWait, QHeaderView::ResizeToContents);
    header->setDefaultAlignment(Qt::AlignCenter);

    auto* shift = new QWidget(right);
    shift->setObjectName("btn_Shift");
    auto* up = new QToolButton(shift);
    up->setObjectName("btn_ShiftUp");
    up->setIcon(AppIcon("up", palette()));
    up->setToolTip(QStringLiteral("Переместить строку вверх"));
    auto* down = new QToolButton(shift);
    down->setObjectName("btn_ShiftDown");
    down->setIcon(AppIcon("down", palette()));
    down->setToolTip(QStringLiteral("Переместить строку вниз"));
    auto* shiftLayout = new QVBoxLayout(shift);
    shiftLayout->setContentsMargins(0, 0, 0, 0);
    shiftLayout->addWidget(up);
    shiftLayout->addWidget(down);
    shiftLayout->addStretch();
    connect(up, &QToolButton::clicked, this,
            [this] { Guarded([this] { btn_ShiftUpRightClick(); }); });
    connect(down, &QToolButton::clicked, this,
            [this] { Guarded([this] { btn_ShiftDownLeftClick(); }); });

    auto* navigator = new QToolBar(right);
    navigator->setObjectName("nav_Str");
    navigator->setIconSize(QSize(16, 16));
    const auto navigate = [this, navigator](const char* name, const char* icon, const QString& hint,
                                            std::function<void()> step) {
        QAction* action = navigator->addAction(AppIcon(icon, palette()), hint);
        action->setObjectName(name);
        action->setToolTip(hint);
        connect(action, &QAction::triggered, this, [this, step] { Guarded(step); });
    };
    const auto moveTo = [this](std::function<int(int)> target) {
        return [this, target] {
            strTable_.PostPending();
            SetCurrentStrRow(target(CurrentStrRow()));
        };
    };
    navigate("nav_First", "nav-first", QStringLiteral("Первая запись"),
             moveTo([](int) { return 0; }));
    navigate("nav_Prior", "nav-prior", QStringLiteral("Предыдущая запись"),
             moveTo([](int row) { return std::max(row - 1, 0); }));
    navigate("nav_Next", "nav-next", QStringLiteral("Следующая запись"),
             moveTo([](int row) { return row + 1; }));
    navigate("nav_Last", "nav-last", QStringLiteral("Последняя запись"),
             moveTo([this](int) { return strTable_.rowCount() - 1; }));
    navigator->addSeparator();
    navigate("nav_Insert", "nav-insert", QStringLiteral("Вставить запись"), [this] {
        const int row = strTable_.Append();
        SetCurrentStrRow(row);
        tb_ViewStr->setFocus();
        tb_ViewStr->edit(strTable_.index(row, TStrTable::ColText));
    });
    navigate("nav_Delete", "nav-delete", QStringLiteral("Удалить запись"),
             [this] { strTable_.RemoveViewRow(CurrentStrRow()); });
    navigate("nav_Edit", "edit", QStringLiteral("Редактировать запись"), [this] {
        const QModelIndex current = tb_ViewStr->currentIndex();
        if (current.isValid()) {
            tb_ViewStr->edit(current);
        }
    });
    navigate("nav_Post", "nav-post", QStringLiteral("Сохранить изменения"),
             [this] { strTable_.PostPending(); });
    navigate("nav_Cancel", "nav-cancel", QStringLiteral("Отменить изменения"),
             [this] { strTable_.CancelPending(); });

    auto* grid = new QGridLayout(right);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(tb_ViewStr, 0, 0);
    grid->addWidget(shift, 0, 1);
    grid->addWidget(navigator, 1, 0, 1, 2);

    splitter->addWidget(tb_ViewSect);
    splitter->addWidget(right);
    splitter->setStretchFactor(0, 32);
    splitter->setStretchFactor(1, 68);
    splitter->setSizes({226, 480});
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(splitter);
    return page;
}

QWidget* Tfm_ModemEdit::BuildDevicePage() {
    auto* page = new QWidget(this);
    page->setObjectName("GPRSTabSheet1");
    auto* bar = new QToolBar(page);
    bar->setObjectName("RzToolbar1");
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolButtonFor(bar, act_GetMdmData, "btn_GetMdmData");
    ToolButtonFor(bar, act_PutMdmData, "btn_PutMdmData");
    bar->addSeparator();
    ToolButtonFor(bar, act_OpenDevFile, "btn_ReadDevFile");
    ToolButtonFor(bar, act_WriteDevFile, "btn_WriteDevFile");
    RzToolButton1 = new QToolButton(page);
    RzToolButton1->setObjectName("RzToolButton1");
    RzToolButton1->setIcon(AppIcon("quick-write", palette()));
    RzToolButton1->setAutoRaise(true);
    bar->addWidget(RzToolButton1);
    connect(RzToolButton1, &QToolButton::clicked, this,
            [this] { Guarded([this] { RzToolButton1Click(); }); });

    auto* gprs = new QGroupBox(QStringLiteral("GPRS параметры"), page);
    gprs->setObjectName("RzGroupBox2");
    auto* gprsBar = new QToolBar(gprs);
    gprsBar->setObjectName("RzToolbar2");
    gprsBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ToolButtonFor(gprsBar, act_GPRSOpenFile, "btn_GPRSReadFile");
    ToolButtonFor(gprsBar, act_GPRSWriteFile, "btn_GPRSWriteFile");
    auto* gprsLayout = new QVBoxLayout(gprs);
    gprsLayout->addWidget(gprsBar);
    auto* groups = new QHBoxLayout;
    groups->addWidget(BuildSchedulerGroup(gprs));
    groups->addWidget(BuildLinkGroup(gprs));
    groups->addStretch();
    gprsLayout->addLayout(groups);
    gprsLayout->addStretch();

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(bar);
    layout->addWidget(gprs, 1);
    return page;
}

QWidget* Tfm_ModemEdit::BuildSchedulerGroup(QWidget* parent) {
    auto* group = new QGroupBox(QStringLiteral("Планировщик"), parent);
    group->setObjectName("RzGroupBox1");
    auto* grid = new QGridLayout(group);

    const auto spin = [group](const char* name, const QString& hint, int maximum) {
        auto* edit = new QSpinBox(group);
        edit->setObjectName(name);
        edit->setToolTip(hint);
        edit->setRange(0, maximum);
        edit->setMaximumWidth(60);
        return edit;
    };
    txt_GPRSTime = new QLabel(QStringLiteral("Время соединения"), group);
    txt_GPRSTime->setObjectName("txt_GPRSTime");
    txt_GPRSTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ed_ConnectTimeHour = spin("ed_ConnectTimeHour", QStringLiteral("Часы"), 23);
    ed_ConnectTimeMinute = spin("ed_ConnectTimeMinute", QStringLiteral("Минуты"), 59);
    auto* time = new QHBoxLayout;
    time->addWidget(ed_ConnectTimeHour);
    time->addWidget(new QLabel(QStringLiteral("Ч"), group));
    time->addWidget(ed_ConnectTimeMinute);
    time->addWidget(new QLabel(QStringLiteral("М"), group));
    time->addStretch();
    grid->addWidget(txt_GPRSTime, 0, 0);
    grid->addLayout(time, 0, 1);

    const QString periodHint = QStringLiteral("Периодичность работы GPRS");
    auto* periodLabel = new QLabel(periodHint, group);
    periodLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cbb_GPRSPeriod = new QComboBox(group);
    cbb_GPRSPeriod->setObjectName("cbb_GPRSPeriod");
    cbb_GPRSPeriod->setToolTip(periodHint);
    cbb_GPRSPeriod->setMaxVisibleItems(5);
    cbb_GPRSPeriod->addItems({QStringLiteral("Отключено"), QStringLiteral("По времени"),
                              QStringLiteral("Ежедневно"), QStringLiteral("Еженедельно"),
                              QStringLiteral("Ежемесячно")});
    cbb_GPRSPeriod->setCurrentIndex(-1);
    connect(cbb_GPRSPeriod, &QComboBox::currentIndexChanged, this,
            [this] { Guarded([this] { cbb_GPRSPeriodChange(); }); });
    grid->addWidget(periodLabel, 1, 0);
    grid->addWidget(cbb_GPRSPeriod, 1, 1);

    // The list and the shift field share one place; the period decides which one shows.
    pnl_GPRSShed = new QWidget(group);
    pnl_GPRSShed->setObjectName("pnl_GPRSShed");
    lbl9 = new QLabel(QStringLiteral("1"), pnl_GPRSShed);
    lbl9->setObjectName("lbl9");
    lbl9->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cbb_GPRSPData = new QComboBox(pnl_GPRSShed);
    cbb_GPRSPData->setObjectName("cbb_GPRSPData");
    cbb_GPRSPData->setMaxVisibleItems(5);
    ed_Shift = new QLineEdit(pnl_GPRSShed);
    ed_Shift->setObjectName("ed_Shift");
    ed_Shift->setToolTip(QStringLiteral("Сдвиг от начала суток периодичности соединения в "
                                        "минутах.\nОт 0 до 255 минут"));
    ed_Shift->setMaximumWidth(90);
    auto* place = new QGridLayout;
    place->addWidget(cbb_GPRSPData, 0, 0);
    place->addWidget(ed_Shift, 0, 0);
    auto* panel = new QHBoxLayout(pnl_GPRSShed);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->addWidget(lbl9, 1);
    panel->addLayout(place, 1);
    grid->addWidget(pnl_GPRSShed, 2, 0, 1, 2);
    grid->setRowStretch(3, 1);
    return group;
}

QWidget* Tfm_ModemEdit::BuildLinkGroup(QWidget* parent) {
    auto* group = new QGroupBox(QStringLiteral(" Параметры связи"), parent);
    group->setObjectName("gprs_GPRSPrm");
    auto* form = new QFormLayout(group);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Each field takes no more than the device's GPRS write request carries for it.
    const auto field = [group, form](const char* name, int number) {
        const QString label = QString::fromUtf8(GprsFieldNames[number]);
        auto* edit = new QLineEdit(group);
        edit->setObjectName(name);
        edit->setToolTip(label);
        edit->setMaxLength(GprsTextLimits[number]);
        form->addRow(label, edit);
        return edit;
    };
    edt_APN = field("edt_APN", 0);
    edt_UID = field("edt_UID", 1);
    edt_Pwd = field("edt_Pwd", 2);
    edt_Pwd->setEchoMode(QLineEdit::Password);
    edt_IP = field("edt_IP", 3);
    edt_Port = field("edt_Port", 4);
    return group;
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
    FillPortSelector();

    const int storedPage = store_.Integer("MainPage");
    if (storedPage == pgc_MainPrm->currentIndex() || storedPage < 0 ||
        storedPage >= pgc_MainPrm->count()) {
        MainPageChanged(pgc_MainPrm->currentIndex());
    } else {
        pgc_MainPrm->setCurrentIndex(storedPage);
    }

    sectTable_.Fill();
    SelectSect(0);
    cbb_GPRSPeriodChange();
    FillModemList();
    ApplySectFilter(cb_GPRS->isChecked());
    UpdateGPRSGroup();
}

void Tfm_ModemEdit::MainPageChanging(int leaving) {
    if (leaving == MainPageDriver && !reload_) {
        store_.Set("MdmPage", pgc_Mdm->currentIndex());
    }
}

void Tfm_ModemEdit::MainPageChanged(int index) {
    mainPageIndex_ = index;
    store_.Set("MainPage", index);
    if (index == MainPageDriver) {
        pgc_Mdm->setCurrentIndex(store_.Integer("MdmPage"));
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
    store_.Set("MdmPage", pgc_Mdm->currentIndex());
    ClosePortSelector();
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
    const int slot = index < 0 ? SelectedModem() : index;
    if (slot < 0 || slot >= ModemSlotCount || slot >= modemNames_.Count()) {
        return;
    }
    MDMData& modem = database_.Modems[static_cast<std::size_t>(slot)];
    modem.Name = ToCp1251(modemNames_.Row(slot).Name);
    modem.Sects.clear();
    if (modem.Name.empty()) {
        return;
    }
    modem.MdmType = cb_GPRS->isChecked() ? 1 : 0;
    modem.InitDelay = NumberOr(ed_InitDelay, DefaultInitDelay);
    modem.DataTimeout = NumberOr(edDataTimeout, DefaultDataTimeout);
    modem.AnsTimeout = NumberOr(ed_AnsTimeout, DefaultAnsTimeout);
    modem.CmdDelay = NumberOr(ed_CmdDelay, DefaultCmdDelay);
    modem.ConnectTimeout = NumberOr(ed_WaitConnect, DefaultConnectTimeout);
    modem.GPRSInitDel = static_cast<std::uint8_t>(NumberOr(ed_GPRSInitDel, DefaultGPRSInitDel));

    for (const TSectRow& sectRow : sectTable_.Visible()) {
        MDMSect sect;
        sect.SectType = sectRow.SectType;
        for (const TStrRow& row : strTable_.RowsOfSection(sectRow.Idx)) {
            sect.Strings.push_back({static_cast<std::uint16_t>(row.ResMask), ToCp1251(row.Text)});
        }
        modem.Sects.push_back(std::move(sect));
    }
}

void Tfm_ModemEdit::LoadModemPage() {
    const int sectIdx = CurrentSectIdx();
    strTable_.Clear();
    const int slot = SelectedModem();
    if (slot >= 0 && slot < ModemSlotCount) {
        const MDMData& modem = database_.Modems[static_cast<std::size_t>(slot)];
        ApplySectFilter(modem.MdmType != 0);
        cb_GPRS->setChecked(modem.MdmType != 0);
        ed_InitDelay->setText(QString::number(modem.InitDelay));
        edDataTimeout->setText(QString::number(modem.DataTimeout));
        ed_AnsTimeout->setText(QString::number(modem.AnsTimeout));
        ed_WaitConnect->setText(QString::number(modem.ConnectTimeout));
        ed_CmdDelay->setText(QString::number(modem.CmdDelay));
        ed_GPRSInitDel->setText(QString::number(modem.GPRSInitDel));
        for (const TSectRow& sectRow : sectTable_.Visible()) {
            const auto sect =
                std::find_if(modem.Sects.begin(), modem.Sects.end(), [&sectRow](const MDMSect& s) {
                    return s.SectType == sectRow.SectType;
                });
            if (sect == modem.Sects.end()) {
                continue;
            }
            const bool answers = sectRow.SectType == skResult;
            for (const MDMStr& str : sect->Strings) {
                strTable_.AddLoaded(sectRow.Idx, answers, FromCp1251(str.Text), str.ResMask);
            }
        }
    }
    UpdateGPRSGroup();
    SelectSect(sectIdx);
}

void Tfm_ModemEdit::ApplySectFilter(bool gprsModem) {
    const int sectIdx = CurrentSectIdx();
    sectTable_.SetGprsFilter(gprsModem);
    SelectSect(sectIdx);
}

void Tfm_ModemEdit::UpdateGPRSGroup() {
    grp_GPRSPrm->setEnabled(cb_GPRS->isChecked());
}

void Tfm_ModemEdit::cb_GPRSClick() {
    ApplySectFilter(cb_GPRS->isChecked());
    UpdateGPRSGroup();
}

int Tfm_ModemEdit::CurrentSectIdx() const {
    const int row = tb_ViewSect->currentIndex().row();
    if (row < 0 || row >= static_cast<int>(sectTable_.Visible().size())) {
        return -1;
    }
    return sectTable_.Visible()[static_cast<std::size_t>(row)].Idx;
}

// The section `idx` when it is listed, else the first one.
void Tfm_ModemEdit::SelectSect(int idx) {
    const int row = std::max(sectTable_.RowOfIdx(idx), 0);
    if (row < sectTable_.rowCount()) {
        tb_ViewSect->setCurrentIndex(sectTable_.index(row, 0));
    }
    tb_ViewSectFocusedRecordChanged();
}

void Tfm_ModemEdit::tb_ViewSectFocusedRecordChanged() {
    const int idx = CurrentSectIdx();
    const int row = sectTable_.RowOfIdx(idx);
    const bool answers =
        row >= 0 && sectTable_.Visible()[static_cast<std::size_t>(row)].SectType == skResult;
    tb_ViewStr->setColumnHidden(TStrTable::ColAnswerType, !answers);
    tb_ViewStr->setColumnHidden(TStrTable::ColWait, answers);
    if (idx != strTable_.Section() || answers != strTable_.AnswerSection()) {
        strTable_.SetSection(idx, answers);
    }
}

int Tfm_ModemEdit::CurrentStrRow() const {
    return tb_ViewStr->currentIndex().row();
}

void Tfm_ModemEdit::SetCurrentStrRow(int row) {
    if (row >= 0 && row < strTable_.rowCount()) {
        const int column = std::max(tb_ViewStr->currentIndex().column(), 0);
        tb_ViewStr->setCurrentIndex(strTable_.index(row, column));
    }
}

int Tfm_ModemEdit::DefaultWait() const {
    return NumberOr(ed_AnsTimeout, FallbackWait);
}

void Tfm_ModemEdit::MoveString(int direction) {
    SetCurrentStrRow(strTable_.MoveViewRow(CurrentStrRow(), direction));
}

void Tfm_ModemEdit::btn_ShiftDownLeftClick() {
    MoveString(+1);
}

void Tfm_ModemEdit::btn_ShiftUpRightClick() {
    MoveString(-1);
}

// --- rename, empty, copy --------------------------------------------------------------------

void Tfm_ModemEdit::act_EditMdmNameExecute() {
    const int selected = SelectedModem();
    if (selected < 0) {
        return;
    }
    const std::optional<QString> name = prompts_.InputBox(
        QString(), QStringLiteral("Новое имя модема"), modemNames_.Row(selected).Name);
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
    const int sectIdx = CurrentSectIdx();
    StoreModemPage(-1);
    StoreGPRSPage();
    if (!ModemNamesUnique()) {
        SelectSect(sectIdx);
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
    SelectSect(sectIdx);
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

void Tfm_ModemEdit::cbb_GPRSPeriodChange() {
    txt_GPRSTime->setText(QStringLiteral("Время соединения"));
    cbb_GPRSPData->show();
    ed_Shift->hide();
    const auto fill = [this](const QString& caption, const QStringList& items) {
        pnl_GPRSShed->show();
        lbl9->setText(caption);
        cbb_GPRSPData->clear();
        cbb_GPRSPData->setToolTip(caption);
        cbb_GPRSPData->setMaxVisibleItems(7);
        cbb_GPRSPData->addItems(items);
        cbb_GPRSPData->setCurrentIndex(0);
        ed_Shift->setText(QStringLiteral("0"));
    };
    switch (cbb_GPRSPeriod->currentIndex()) {
    case PeriodOff:
        pnl_GPRSShed->hide();
        cbb_GPRSPData->clear();
        break;
    case PeriodInterval:
        pnl_GPRSShed->show();
        lbl9->setText(QStringLiteral("Сдвиг начала отсчета, мин"));
        cbb_GPRSPData->clear();
        cbb_GPRSPData->hide();
        ed_Shift->setText(QStringLiteral("0"));
        ed_Shift->show();
        txt_GPRSTime->setText(QStringLiteral("Интервал соединения"));
        break;
    case PeriodDaily:
        pnl_GPRSShed->hide();
        lbl9->setText(QString());
        cbb_GPRSPData->clear();
        break;
    case PeriodWeekly:
        fill(QStringLiteral("День недели"),
             {QStringLiteral("Понедельник"), QStringLiteral("Вторник"), QStringLiteral("Среда"),
              QStringLiteral("Четверг"), QStringLiteral("Пятница"), QStringLiteral("Суббота"),
              QStringLiteral("Воскресенье")});
        break;
    case PeriodMonthly: {
        QStringList days;
        for (int day = 1; day <= 31; ++day) {
            days << QString::number(day);
        }
        fill(QStringLiteral("День месяца"), days);
        break;
    }
    default:
        break;
    }
}

void Tfm_ModemEdit::StoreGPRSPage() {
    const std::pair<QLineEdit*, std::string*> texts[] = {{edt_APN, &gprsPrm_.APN},
                                                         {edt_UID, &gprsPrm_.UID},
                                                         {edt_Pwd, &gprsPrm_.Pwd},
                                                         {edt_IP, &gprsPrm_.IP},
                                                         {edt_Port, &gprsPrm_.Port}};
    for (const auto& [edit, text] : texts) {
        *text = ToCp1251(edit->text());
    }
    TrimGPRSTexts(gprsPrm_);
    for (const auto& [edit, text] : texts) {
        edit->setText(FromCp1251(*text));
    }
    gprsPrm_.GPRSConnTimeHour = LowByte(SpinNumberOr(ed_ConnectTimeHour, DefaultConnectHour));
    gprsPrm_.GPRSConnTimeMin = LowByte(SpinNumberOr(ed_ConnectTimeMinute, 0));
    gprsPrm_.GPRSPeriodData = LowByte(cbb_GPRSPData->currentIndex());
    const int period = cbb_GPRSPeriod->currentIndex();
    if (period == PeriodInterval) {
        gprsPrm_.GPRSPeriodData = LowByte(NumberOr(ed_Shift, 0));
    }
    gprsPrm_.GPRSPeriod = period >= PeriodInterval && period <= PeriodMonthly
                              ? static_cast<std::uint8_t>(period)
                              : std::uint8_t{PeriodOff};
}

void Tfm_ModemEdit::LoadGPRSPage() {
    TrimGPRSTexts(gprsPrm_);
    // The fields cut a longer text to what the device takes; the user is told.
    for (const GprsProblem& problem : FindGprsProblems(gprsPrm_)) {
        prompts_.ShowMessage(QStringLiteral("GPRS параметры: ") +
                             QString::fromUtf8(GprsProblemWords(problem)) +
                             QStringLiteral(", текст обрезан"));
    }
    edt_APN->setText(FromCp1251(gprsPrm_.APN));
    edt_UID->setText(FromCp1251(gprsPrm_.UID));
    edt_Pwd->setText(FromCp1251(gprsPrm_.Pwd));
    edt_IP->setText(FromCp1251(gprsPrm_.IP));
    edt_Port->setText(FromCp1251(gprsPrm_.Port));
    ed_ConnectTimeHour->setValue(gprsPrm_.GPRSConnTimeHour);
    ed_ConnectTimeMinute->setValue(gprsPrm_.GPRSConnTimeMin);
    {
        const QSignalBlocker blocker(cbb_GPRSPeriod);
        cbb_GPRSPeriod->setCurrentIndex(gprsPrm_.GPRSPeriod <= PeriodMonthly ? gprsPrm_.GPRSPeriod
                                                                             : int{PeriodOff});
    }
    cbb_GPRSPeriodChange();
    const int data = gprsPrm_.GPRSPeriodData;
    cbb_GPRSPData->setCurrentIndex(data < cbb_GPRSPData->count() ? data : -1);
    ed_Shift->setText(QString::number(data));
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
        ReportPortFailure();
        return;
    }
    exchangeLog_->Outcome(outcome, done);
    if (!CurrentDevInfo().NoDevice && CurrentDevInfo().Version > 0) {
        identifiedPort_ = DataModule().DevPort().PortName();
    }
    const QString text = outcome.ok ? QString::fromUtf8(done)
                         : outcome.messages.empty()
                             ? QStringLiteral("Команда не выполнена")
                             : QString::fromStdString(outcome.messages.front());
    activity_->End(outcome.ok, text);
    UpdateConnectionStatus();
}

void Tfm_ModemEdit::ReportPortFailure() {
    const std::string& reason = DataModule().LastPortError();
    if (!reason.empty()) {
        const QString text = QStringLiteral("Порт %1 не открыт: %2")
                                 .arg(QString::fromStdString(DataModule().DevPort().PortName()),
                                      QString::fromStdString(reason));
        activity_->Notice(text);
        exchangeLog_->Add(LogKind::Error, text.toStdString());
    }
    UpdateConnectionStatus();
}

void Tfm_ModemEdit::UpdateConnectionStatus() {
    const std::string port = DataModule().DevPort().PortName();
    if (port.empty()) {
        activity_->SetConnection(QStringLiteral("Порт не выбран"), false);
        return;
    }
    const std::string& failure = DataModule().LastPortError();
    const bool open = DataModule().DevPort().IsOpen();
    QString text =
        QString::fromStdString(port) + (open              ? QStringLiteral(": открыт")
                                        : failure.empty() ? QStringLiteral(": закрыт")
                                                          : QStringLiteral(": не открыт"));
    const DevInfo& info = CurrentDevInfo();
    if (port == identifiedPort_ && !info.NoDevice && info.Version > 0) {
        text += QStringLiteral(", прибор v%1%2")
                    .arg(info.Version, 0, 'f', 3)
                    .arg(QString::fromStdString(Cp1251ToUtf8(info.VersionSuffix)));
    }
    activity_->SetConnection(text, !open && !failure.empty());
}

void Tfm_ModemEdit::WatchSerialPort() {
    TKxComPort* serial = DataModule().SerialPort();
    if (serial == nullptr) {
        return;
    }
    connect(serial, &TKxComPort::PortOpened, this, &Tfm_ModemEdit::UpdateConnectionStatus);
    connect(serial, &TKxComPort::PortClosed, this, &Tfm_ModemEdit::UpdateConnectionStatus);
    connect(serial, &TKxComPort::LineLost, this, [this](const QString& reason) {
        exchangeLog_->Add(LogKind::Warning, "Связь с портом потеряна: " + reason.toStdString());
        activity_->Notice(QStringLiteral("Связь с портом потеряна: ") + reason);
        UpdateConnectionStatus();
    });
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
    commandLinePort_ = name;
}

void Tfm_ModemEdit::FillPortSelector() {
    portWatcher_->Poll();
    const QString port = commandLinePort_.isEmpty() ? store_.Text("RSPort") : commandLinePort_;
    ShowPortChoice(ChoosePorts(portWatcher_->Ports(), commandLinePort_, port));
    WatchSerialPort();
    // Without a usable port no box appears; the status bar and the log say why.
    if (!OpenDevPort() && !DataModule().DevPort().PortName().empty()) {
        ReportPortFailure();
    }
    UpdateConnectionStatus();
    portWatcher_->Start();
}

void Tfm_ModemEdit::ShowPortChoice(const PortChoice& choice) {
    {
        const QSignalBlocker blocker(cbx_COMPort);
        cbx_COMPort->clear();
        cbx_COMPort->addItems(choice.items);
        cbx_COMPort->setCurrentIndex(-1);
    }
    // Selecting hands the port to the data module; it opens only for a device command.
    if (choice.selected >= 0) {
        cbx_COMPort->setCurrentIndex(choice.selected);
    }
}

void Tfm_ModemEdit::RefreshPortList() {
    if (cbx_COMPort->view()->isVisible()) {
        // Not under the user's hand: try again once the list is closed.
        QTimer::singleShot(PortPollIntervalMs, this, [this] { RefreshPortList(); });
        return;
    }
    const std::string held = DataModule().DevPort().PortName();
    const QString wanted = held.empty() ? store_.Text("RSPort") : QString::fromStdString(held);
    const PortChoice choice = ChoosePorts(portWatcher_->Ports(), commandLinePort_, wanted);
    QStringList shown;
    for (int i = 0; i < cbx_COMPort->count(); ++i) {
        shown.append(cbx_COMPort->itemText(i));
    }
    if (shown != choice.items || cbx_COMPort->currentIndex() != choice.selected) {
        ShowPortChoice(choice);
        UpdateConnectionStatus();
    }
}

void Tfm_ModemEdit::cbx_COMPortPropertiesChange() {
    const int selected = cbx_COMPort->currentIndex();
    if (selected < 0) {
        return;
    }
    try {
        SelectDevPort(cbx_COMPort->itemText(selected).toStdString());
    } catch (const std::exception&) {
        SelectDevPort(cbx_COMPort->itemText(0).toStdString());
    }
    UpdateConnectionStatus();
}

void Tfm_ModemEdit::ClosePortSelector() {
    if (cbx_COMPort->currentIndex() >= 0) {
        store_.Set("RSPort", cbx_COMPort->currentText());
    }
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
