/*
 * Builds the device tab: a toolbar whose buttons come from actions the caller supplies, and a GPRS
 * box holding a scheduler group and a link group side by side. LoadGPRSPage fills the fields from
 * a Mdm28_GPRSPrm record and collects warnings for values it shows as read; StoreGPRSPage writes
 * the fields back into a record, trimming the texts on the way. The period list decides what the
 * third scheduler row shows, through cbb_GPRSPeriodChange. Every field change goes to Touch, which
 * marks the page touched except while loading, and the end of an edit emits Edited once the page
 * has been touched.
 */
#include "app/DevicePage.h"

#include "app/AppIcons.h"
#include "app/NumberField.h"
#include "app/PageFields.h"
#include "device/MdmDevice.h"
#include "model/ImageLimits.h"
#include "support/Codec1251.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>

namespace mdrv {
namespace {

// The hour stored when the hour field's text is not a number.
constexpr int DefaultConnectHour = 12;
constexpr int MaxHour = 23;
constexpr int MaxMinute = 59;

// Items of cbb_GPRSPeriod, which are the record's period values.
enum : std::uint8_t {
    // These values serve both as indices into cbb_GPRSPeriod and as the stored GPRSPeriod, so the
    // order of its items must follow them.
    PeriodOff = 0,
    PeriodInterval = 1,
    PeriodDaily = 2,
    PeriodWeekly = 3,
    PeriodMonthly = 4
};

// The record's fields are single bytes; only the low 8 bits are kept, so 300 becomes 44.
std::uint8_t LowByte(int value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

// What the spin edit's text says, which may be cleared or half typed.
int SpinNumberOr(const QSpinBox* edit, int fallback) {
    // The text is read rather than value(), so an emptied hour field stores the fallback of 12 and
    // not whatever number the box held last.
    bool ok = false;
    const int value = edit->cleanText().trimmed().toInt(&ok);
    return ok ? value : fallback;
}

} // namespace

DevicePage::DevicePage(const DevicePageActions& actions, QWidget* parent) : QWidget(parent) {
    setObjectName("GPRSTabSheet1");
    auto* bar = new QToolBar(this);
    bar->setObjectName("RzToolbar1");
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolButtonFor(bar, actions.getMdmData, "btn_GetMdmData");
    ToolButtonFor(bar, actions.putMdmData, "btn_PutMdmData");
    bar->addSeparator();
    ToolButtonFor(bar, actions.openDevFile, "btn_ReadDevFile");
    ToolButtonFor(bar, actions.writeDevFile, "btn_WriteDevFile");
    RzToolButton1 = new QToolButton(this);
    RzToolButton1->setObjectName("RzToolButton1");
    RzToolButton1->setIcon(AppIcon("quick-write", palette()));
    RzToolButton1->setAutoRaise(true);
    bar->addWidget(RzToolButton1);
    bar->addSeparator();
    ToolButtonFor(bar, actions.compareWithDevice, "btn_CompareWithDevice");

    auto* gprs = new QGroupBox(QStringLiteral("GPRS параметры"), this);
    gprs->setObjectName("RzGroupBox2");
    auto* gprsBar = new QToolBar(gprs);
    gprsBar->setObjectName("RzToolbar2");
    gprsBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ToolButtonFor(gprsBar, actions.gprsOpenFile, "btn_GPRSReadFile");
    ToolButtonFor(gprsBar, actions.gprsWriteFile, "btn_GPRSWriteFile");
    auto* gprsLayout = new QVBoxLayout(gprs);
    gprsLayout->addWidget(gprsBar);
    auto* groups = new QHBoxLayout;
    groups->addWidget(BuildSchedulerGroup(gprs));
    groups->addWidget(BuildLinkGroup(gprs));
    groups->addStretch();
    // Must come after both groups are built, since it reads the size hints of fields from both of
    // them.
    LineUpRows();
    gprsLayout->addLayout(groups);
    gprsLayout->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bar);
    layout->addWidget(ScrollingPage(gprs, this), 1);
}

DevicePage::~DevicePage() {
    DisconnectChildren(this);
}

QWidget* DevicePage::BuildSchedulerGroup(QWidget* parent) {
    auto* group = new QGroupBox(QStringLiteral("Планировщик"), parent);
    group->setObjectName("RzGroupBox1");
    // One grid for the three rows, so that their labels and fields line up.
    auto* grid = new QGridLayout(group);

    // Each spin box marks the page touched on any change and reports the end of an edit, so that
    // Edited follows a finished edit, not each keystroke.
    const auto spin = [this, group](const char* name, const QString& hint, int maximum) {
        auto* edit = new QSpinBox(group);
        edit->setObjectName(name);
        edit->setToolTip(hint);
        edit->setAccessibleName(hint);
        edit->setRange(0, maximum);
        edit->setMaximumWidth(60);
        connect(edit, &QSpinBox::valueChanged, this, &DevicePage::Touch);
        connect(edit, &QSpinBox::editingFinished, this, &DevicePage::FinishEdit);
        return edit;
    };
    // The short unit after a spin edit; its tip and the edit's own name say the word in full.
    const auto unit = [group](const QString& text, QSpinBox* edit) {
        auto* label = new QLabel(text, group);
        label->setToolTip(edit->toolTip());
        // The buddy ties the unit label to its spin box, so clicking the label or using its
        // mnemonic moves focus to the box.
        label->setBuddy(edit);
        return label;
    };
    txt_GPRSTime = new QLabel(QStringLiteral("Время соединения"), group);
    txt_GPRSTime->setObjectName("txt_GPRSTime");
    txt_GPRSTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ed_ConnectTimeHour = spin("ed_ConnectTimeHour", QStringLiteral("Часы"), MaxHour);
    ed_ConnectTimeMinute = spin("ed_ConnectTimeMinute", QStringLiteral("Минуты"), MaxMinute);
    auto* time = new QHBoxLayout;
    time->addWidget(ed_ConnectTimeHour);
    time->addWidget(unit(QStringLiteral("Ч"), ed_ConnectTimeHour));
    time->addWidget(ed_ConnectTimeMinute);
    time->addWidget(unit(QStringLiteral("М"), ed_ConnectTimeMinute));
    time->addStretch();
    grid->addWidget(txt_GPRSTime, 0, 0);
    grid->addLayout(time, 0, 1);

    const QString periodHint = QStringLiteral("Периодичность работы GPRS");
    auto* periodLabel = new QLabel(periodHint, group);
    periodLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cbb_GPRSPeriod = new QComboBox(group);
    cbb_GPRSPeriod->setObjectName("cbb_GPRSPeriod");
    cbb_GPRSPeriod->setToolTip(periodHint);
    periodLabel->setBuddy(cbb_GPRSPeriod);
    cbb_GPRSPeriod->setMaxVisibleItems(5);
    cbb_GPRSPeriod->addItems({QStringLiteral("Отключено"), QStringLiteral("По времени"),
                              QStringLiteral("Ежедневно"), QStringLiteral("Еженедельно"),
                              QStringLiteral("Ежемесячно")});
    // addItems into an empty combo selects the first item; -1 leaves no period chosen until a
    // record is loaded. The connections are made after this, so neither setting reaches the slots.
    cbb_GPRSPeriod->setCurrentIndex(-1);
    // The panel is rebuilt before Touch runs. activated fires only on the user's own choice, so
    // only that counts as a finished edit.
    connect(cbb_GPRSPeriod, &QComboBox::currentIndexChanged, this,
            &DevicePage::cbb_GPRSPeriodChange);
    connect(cbb_GPRSPeriod, &QComboBox::currentIndexChanged, this, &DevicePage::Touch);
    connect(cbb_GPRSPeriod, &QComboBox::activated, this, &DevicePage::FinishEdit);
    grid->addWidget(periodLabel, 1, 0);
    grid->addWidget(cbb_GPRSPeriod, 1, 1);

    // The list and the shift field share one place, the panel in the field column; the period
    // decides which one shows. The panel's caption stands in the label column, shown with it.
    pnl_GPRSShed = new QWidget(group);
    pnl_GPRSShed->setObjectName("pnl_GPRSShed");
    lbl9 = new QLabel(group);
    lbl9->setObjectName("lbl9");
    lbl9->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cbb_GPRSPData = new QComboBox(pnl_GPRSShed);
    cbb_GPRSPData->setObjectName("cbb_GPRSPData");
    cbb_GPRSPData->setMaxVisibleItems(5);
    connect(cbb_GPRSPData, &QComboBox::currentIndexChanged, this, &DevicePage::Touch);
    connect(cbb_GPRSPData, &QComboBox::activated, this, &DevicePage::FinishEdit);
    ed_Shift = new QLineEdit(pnl_GPRSShed);
    ed_Shift->setObjectName("ed_Shift");
    ed_Shift->setToolTip(QStringLiteral("Сдвиг от начала суток периодичности соединения в "
                                        "минутах.\nОт 0 до 255 минут"));
    ed_Shift->setMaximumWidth(90);
    MakeNumberField(ed_Shift, ByteFieldMax);
    connect(ed_Shift, &QLineEdit::textChanged, this, &DevicePage::Touch);
    connect(ed_Shift, &QLineEdit::editingFinished, this, &DevicePage::FinishEdit);
    auto* place = new QGridLayout(pnl_GPRSShed);
    place->setContentsMargins(0, 0, 0, 0);
    // The list and the shift field occupy the same cell of the panel's grid; cbb_GPRSPeriodChange
    // shows one and hides the other.
    place->addWidget(cbb_GPRSPData, 0, 0);
    place->addWidget(ed_Shift, 0, 0);
    grid->addWidget(lbl9, 2, 0);
    grid->addWidget(pnl_GPRSShed, 2, 1);
    grid->setColumnStretch(1, 1);
    // The empty fourth row takes the spare height and keeps the three rows at the top of the box.
    grid->setRowStretch(3, 1);
    return group;
}

void DevicePage::LineUpRows() {
    // The two boxes stand side by side: rows of one height put each row of the schedule
    // level with the link field beside it, whatever the style makes of a list or an edit.
    const std::initializer_list<QWidget*> fields = {ed_ConnectTimeHour,
                                                    ed_ConnectTimeMinute,
                                                    cbb_GPRSPeriod,
                                                    cbb_GPRSPData,
                                                    ed_Shift,
                                                    edt_APN,
                                                    edt_UID,
                                                    edt_Pwd,
                                                    edt_IP,
                                                    edt_Port};
    // The tallest hint wins: with spin boxes of 22 pixels and lists of 24, every field gets a
    // minimum height of 24.
    int height = 0;
    for (const QWidget* field : fields) {
        height = std::max(height, field->sizeHint().height());
    }
    for (QWidget* field : fields) {
        field->setMinimumHeight(height);
    }
}

void DevicePage::ShowShedPanel(bool shown) {
    pnl_GPRSShed->setVisible(shown);
    lbl9->setVisible(shown);
}

QWidget* DevicePage::BuildLinkGroup(QWidget* parent) {
    auto* group = new QGroupBox(QStringLiteral(" Параметры связи"), parent);
    group->setObjectName("gprs_GPRSPrm");
    auto* form = new QFormLayout(group);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Each field takes no more than the device's GPRS write request carries for it.
    const auto field = [this, group, form](const char* name, int number) {
        // GprsFieldNames and GprsTextLimits are indexed by the same number, and the calls below
        // pass 0 to 4 in the order APN, UID, password, IP, port.
        const QString label = QString::fromUtf8(GprsFieldNames[number]);
        auto* edit = new QLineEdit(group);
        edit->setObjectName(name);
        edit->setToolTip(label);
        edit->setMaxLength(GprsTextLimits[number]);
        form->addRow(label, edit);
        connect(edit, &QLineEdit::textChanged, this, &DevicePage::Touch);
        connect(edit, &QLineEdit::editingFinished, this, &DevicePage::FinishEdit);
        return edit;
    };
    edt_APN = field("edt_APN", 0);
    edt_UID = field("edt_UID", 1);
    edt_Pwd = field("edt_Pwd", 2);
    act_ShowPwd = new QAction(edt_Pwd);
    act_ShowPwd->setObjectName("act_ShowPwd");
    act_ShowPwd->setCheckable(true);
    edt_Pwd->addAction(act_ShowPwd, QLineEdit::TrailingPosition);
    connect(act_ShowPwd, &QAction::toggled, this, &DevicePage::ShowPassword);
    // The action starts unchecked, so this call goes straight to hiding the text and setting the
    // first icon and hint.
    ShowPassword(false);
    edt_IP = field("edt_IP", 3);
    edt_Port = field("edt_Port", 4);
    // The port goes into the AT strings as typed: only a port number 1..65535 is taken.
    MakeNumberField(edt_Port, IpPortMax, IpPortMin);
    return group;
}

void DevicePage::ShowPassword(bool shown) {
    // The echo mode, icon and hint are applied in one place only: a call whose state differs from
    // the action's check state sets the check and returns, and toggled brings it back here with
    // matching states. For example, loading while the password is shown calls this with false,
    // unchecks the action, and the toggled(false) call that follows hides the text.
    if (act_ShowPwd->isChecked() != shown) {
        act_ShowPwd->setChecked(shown); // comes back here through toggled
        return;
    }
    edt_Pwd->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    act_ShowPwd->setIcon(AppIcon(shown ? "eye-off" : "eye", palette()));
    const QString hint =
        shown ? QStringLiteral("Скрыть пароль") : QStringLiteral("Показать пароль");
    act_ShowPwd->setText(hint);
    act_ShowPwd->setToolTip(hint);
}

void DevicePage::cbb_GPRSPeriodChange() {
    // Starts from the common state (time caption, list shown, shift field hidden), and each case
    // below changes only what differs from it. A period the user picks therefore also resets the
    // day to the first and the shift to 0.
    txt_GPRSTime->setText(QStringLiteral("Время соединения"));
    cbb_GPRSPData->show();
    ed_Shift->hide();
    // clear, addItems and setCurrentIndex each fire currentIndexChanged on the list and so reach
    // Touch; while a record is loading, loading_ keeps that from marking the page touched.
    const auto fill = [this](const QString& caption, const QStringList& items) {
        ShowShedPanel(true);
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
    // With five items the only other index is -1, meaning no period has been chosen yet.
    default: // no period chosen yet: nothing to show beside it
        ShowShedPanel(false);
        lbl9->clear();
        cbb_GPRSPData->clear();
        break;
    // For the interval period, the first row's hours and minutes become the interval length and
    // the third row takes a shift in minutes instead of a day.
    case PeriodInterval:
        ShowShedPanel(true);
        lbl9->setText(QStringLiteral("Сдвиг начала отсчета, мин"));
        cbb_GPRSPData->clear();
        cbb_GPRSPData->hide();
        ed_Shift->setText(QStringLiteral("0"));
        ed_Shift->show();
        txt_GPRSTime->setText(QStringLiteral("Интервал соединения"));
        break;
    case PeriodDaily:
        ShowShedPanel(false);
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
        // Thirty-one items, so list index 0 stands for day 1 and index 30 for day 31.
        for (int day = 1; day <= 31; ++day) {
            days << QString::number(day);
        }
        fill(QStringLiteral("День месяца"), days);
        break;
    }
    }
}

void DevicePage::StoreGPRSPage(Mdm28_GPRSPrm& prm) {
    const std::pair<QLineEdit*, std::string*> texts[] = {{edt_APN, &prm.APN},
                                                         {edt_UID, &prm.UID},
                                                         {edt_Pwd, &prm.Pwd},
                                                         {edt_IP, &prm.IP},
                                                         {edt_Port, &prm.Port}};
    // The texts are converted to CP1251 first and trimmed on the record, then written back into
    // the fields, so that the page shows exactly what the record now holds.
    for (const auto& [edit, text] : texts) {
        *text = ToCp1251(edit->text());
    }
    TrimGPRSTexts(prm);
    for (const auto& [edit, text] : texts) {
        edit->setText(FromCp1251(*text));
    }
    prm.GPRSConnTimeHour = LowByte(SpinNumberOr(ed_ConnectTimeHour, DefaultConnectHour));
    prm.GPRSConnTimeMin = LowByte(SpinNumberOr(ed_ConnectTimeMinute, 0));
    // For the weekly and monthly periods the stored value is the list index: 0 is Monday or day 1.
    prm.GPRSPeriodData = LowByte(cbb_GPRSPData->currentIndex());
    const int period = cbb_GPRSPeriod->currentIndex();
    if (period == PeriodInterval) {
        prm.GPRSPeriodData = LowByte(StoredNumber(ed_Shift, 0));
    }
    // No period chosen (-1), or any index outside 1 to 4, is stored as off.
    prm.GPRSPeriod = period >= PeriodInterval && period <= PeriodMonthly
                         ? static_cast<std::uint8_t>(period)
                         : std::uint8_t{PeriodOff};
}

std::vector<QString> DevicePage::LoadGPRSPage(const Mdm28_GPRSPrm& prm) {
    // loading_ stays true for the whole call and is restored on return, so none of the changes
    // below marks the page touched; touched_ is cleared explicitly at the end.
    const QScopedValueRollback<bool> loading(loading_, true);
    // The fields cut a longer text to what the device takes; the user is told.
    std::vector<QString> warnings;
    // The problems are found on the record itself, before setText runs into the fields' maximum
    // lengths and cuts the texts.
    for (const GprsProblem& problem : FindGprsProblems(prm)) {
        warnings.push_back(QStringLiteral("GPRS параметры: ") +
                           QString::fromUtf8(GprsProblemWords(problem)) +
                           QStringLiteral(", текст обрезан"));
    }
    edt_APN->setText(FromCp1251(prm.APN));
    edt_UID->setText(FromCp1251(prm.UID));
    edt_Pwd->setText(FromCp1251(prm.Pwd));
    edt_IP->setText(FromCp1251(prm.IP));
    edt_Port->setText(FromCp1251(prm.Port));
    // A port the field would not take is shown and kept as read, and the user told.
    if (!edt_Port->text().isEmpty() && !IsFieldNumber(edt_Port->text(), IpPortMax, IpPortMin)) {
        warnings.push_back(
            QStringLiteral("GPRS параметры: IP порт «%1» — не число от %2 до %3, показан как "
                           "прочитан")
                .arg(edt_Port->text())
                .arg(IpPortMin)
                .arg(IpPortMax));
    }
    // Whoever loads the page next does not find the password shown.
    ShowPassword(false);
    // Hours and minutes beyond their ranges are shown as read and warned about, not clamped.
    ShowAsRead(ed_ConnectTimeHour, prm.GPRSConnTimeHour, MaxHour, "час соединения", warnings);
    ShowAsRead(ed_ConnectTimeMinute, prm.GPRSConnTimeMin, MaxMinute, "минута соединения", warnings);
    {
        // Blocking the signal and then calling cbb_GPRSPeriodChange directly rebuilds the panel
        // exactly once, even when the index does not change, which would emit nothing. A stored
        // period above 4 is shown as off.
        const QSignalBlocker blocker(cbb_GPRSPeriod);
        cbb_GPRSPeriod->setCurrentIndex(prm.GPRSPeriod <= PeriodMonthly ? prm.GPRSPeriod
                                                                        : int{PeriodOff});
    }
    cbb_GPRSPeriodChange();
    const int periodData = prm.GPRSPeriodData;
    // An index beyond the list selects nothing: weekly with a stored 9 against seven days gives
    // -1. The shift field gets the number in every case, but it is visible only for the interval
    // period.
    cbb_GPRSPData->setCurrentIndex(periodData < cbb_GPRSPData->count() ? periodData : -1);
    ed_Shift->setText(QString::number(periodData));
    touched_ = false;
    return warnings;
}

void DevicePage::ShowAsRead(QSpinBox* edit, int value, int maximum, const char* what,
                            std::vector<QString>& warnings) {
    // The range widens to a number read beyond it, until the next record is loaded.
    edit->setMaximum(std::max(value, maximum));
    edit->setValue(value);
    if (value > maximum) {
        warnings.push_back(
            QStringLiteral("GPRS параметры: %1 %2 вне диапазона 0–%3, показано как прочитано")
                .arg(QString::fromUtf8(what))
                .arg(value)
                .arg(maximum));
    }
}

void DevicePage::Touch() {
    // Loading fills every field and fires these signals, but that must not count as the user's
    // edit.
    if (!loading_) {
        touched_ = true;
    }
}

void DevicePage::FinishEdit() {
    // touched_ is not cleared here, so every later finished edit emits Edited again until the next
    // load clears the flag.
    if (touched_) {
        emit Edited();
    }
}

} // namespace mdrv
