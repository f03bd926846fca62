#include "app/PortSelector.h"

#include "app/DeviceActivity.h"
#include "app/FormStorage.h"
#include "app/PortWatcher.h"
#include "device/Common.h"
#include "device/ExchangeLog.h"
#include "device/MainFmFunctions.h"
#include "link/KxSerialPort.h"
#include "model/Cp1251.h"
#include "support/Codec1251.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QSignalBlocker>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace mdrv {
namespace {

// Paths longer than this scroll inside the box; the tooltip and the list show them whole.
constexpr int PortBoxMaxChars = 30;
constexpr int PortBoxMinChars = 6;

// Windows port names ignore letter case; device paths elsewhere do not.
#ifdef Q_OS_WIN
constexpr Qt::MatchFlags PortNameMatch = Qt::MatchFixedString;
#else
constexpr Qt::MatchFlags PortNameMatch = Qt::MatchExactly | Qt::MatchCaseSensitive;
#endif

// On Windows every port is COMn: "com7" and "7" are COM7, and the box shows it so. A device
// path elsewhere is taken as typed.
QString TypedPortName(const QString& typed) {
#ifdef Q_OS_WIN
    const std::string port = CanonicalPortName(typed.toStdString());
    return port.empty() ? typed : QString::fromStdString(port);
#else
    return typed;
#endif
}

// The adapter's description on the port's row, beside the name the row stands for.
constexpr int DescriptionRole = Qt::UserRole + 1;

// The box's own line: a path longer than the box keeps its start and its end ("/dev/…/ttyUSB0")
// while the user is not editing it; while he is, it is the ordinary line, scrolled.
class PortPathEdit final : public QLineEdit {
public:
    explicit PortPathEdit(QWidget* parent) : QLineEdit(parent) {}
    // What the line shows: all of it while the user edits it.
    QString Shown() const {
        return hasFocus() ? text()
                          : fontMetrics().elidedText(text(), Qt::ElideMiddle, TextRoom().width());
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        const QString shown = Shown();
        if (shown == text()) {
            QLineEdit::paintEvent(event);
            return;
        }
        QPainter painter(this);
        QStyleOptionFrame panel;
        initStyleOption(&panel);
        style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
        painter.setPen(
            palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
        painter.drawText(TextRoom(), int(Qt::AlignLeft | Qt::AlignVCenter), shown);
    }

private:
    QRect TextRoom() const {
        QStyleOptionFrame panel;
        initStyleOption(&panel);
        // QLineEdit keeps two pixels free on either side of its text.
        return style()
            ->subElementRect(QStyle::SE_LineEditContents, &panel, this)
            .marginsRemoved(textMargins())
            .adjusted(2, 0, -2, 0);
    }
};

// The dropped-down list shows each port with its adapter's description; the row's text, which
// the box shows and the settings keep, stays the port's name.
class PortRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QString Shown(const QModelIndex& index) const {
        QStyleOptionViewItem option;
        initStyleOption(&option, index);
        return option.text;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = PortRowText(option->text, index.data(DescriptionRole).toString());
    }
};

const char* const PortBoxHint = "Выберите порт из списка или введите его путь (например, "
                                "/dev/ttyUSB0 или COM7) и нажмите Enter";

} // namespace

QString PortRowText(const QString& port, const QString& description) {
    // Windows adds the port to its friendly name: "USB Serial Port (COM3)".
    QString own = description;
    own.remove(QStringLiteral(" (") + port + QLatin1Char(')'), Qt::CaseInsensitive);
    own = own.trimmed();
    return own.isEmpty() ? port : port + QStringLiteral(" — ") + own;
}

QString ShownPortText(const QComboBox& combo) {
    const auto* edit = dynamic_cast<const PortPathEdit*>(combo.lineEdit());
    return edit != nullptr ? edit->Shown() : combo.currentText();
}

QString ShownPortRow(const QComboBox& combo, int row) {
    const auto* rows = dynamic_cast<const PortRowDelegate*>(combo.view()->itemDelegate());
    const QModelIndex index = combo.model()->index(row, combo.modelColumn());
    return rows != nullptr ? rows->Shown(index) : combo.itemText(row);
}

PortSelector::PortSelector(QComboBox* combo, FormStorage& store, DeviceActivity& activity,
                           ExchangeLog& log, CommandGuard guard, QObject* parent)
    : QObject(parent), cbx_COMPort(combo), store_(store), activity_(activity), log_(log),
      guard_(std::move(guard)), watcher_(new PortWatcher(this)) {
    // A typed path is taken by TakeTypedPort, never added by the box itself, and as typed:
    // completing "/dev/ttyS1" to a listed "/dev/ttyS10" would open another port.
    cbx_COMPort->setEditable(true);
    cbx_COMPort->setLineEdit(new PortPathEdit(cbx_COMPort));
    cbx_COMPort->setInsertPolicy(QComboBox::NoInsert);
    cbx_COMPort->setCompleter(nullptr);
    cbx_COMPort->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cbx_COMPort->setMinimumContentsLength(PortBoxMinChars);
    cbx_COMPort->setMaximumWidth(cbx_COMPort->minimumSizeHint().width() +
                                 cbx_COMPort->fontMetrics().averageCharWidth() *
                                     (PortBoxMaxChars - PortBoxMinChars));
    cbx_COMPort->view()->setTextElideMode(Qt::ElideMiddle);
    cbx_COMPort->view()->setItemDelegate(new PortRowDelegate(cbx_COMPort->view()));
    connect(cbx_COMPort, &QComboBox::currentIndexChanged, this,
            [this] { guard_([this] { cbx_COMPortPropertiesChange(); }); });
    connect(cbx_COMPort, &QComboBox::activated, this,
            [this] { guard_([this] { UsePortChosenByUser(); }); });
    connect(cbx_COMPort->lineEdit(), &QLineEdit::editingFinished, this,
            [this] { guard_([this] { TakeTypedPort(); }); });
    connect(watcher_, &PortWatcher::PortsChanged, this, [this] { guard_([this] { Refresh(); }); });
}

void PortSelector::Fill() {
    watcher_->Poll();
    const QString port = commandLinePort_.isEmpty() ? store_.Text("RSPort") : commandLinePort_;
    const PortChoice choice = Choice(port);
    ShowPortChoice(choice);
    if (!port.isEmpty() && choice.selected < 0) {
        // The box stays empty: the user is told why, and which port it was.
        activity_.Notice(QStringLiteral("Порт %1 не найден").arg(port));
    }
    WatchSerialPort();
    // Without a usable port no box appears; the status bar and the log say why.
    if (!OpenDevPort() && !DevPortName().empty()) {
        ReportPortFailure();
    }
    UpdateConnectionStatus();
    watcher_->Start();
}

PortChoice PortSelector::Choice(const QString& wanted) const {
    std::vector<std::string> listed = watcher_->Ports();
    if (!commandLinePort_.isEmpty() &&
        std::find(listed.begin(), listed.end(), commandLinePort_.toStdString()) == listed.end()) {
        listed.push_back(commandLinePort_.toStdString());
    }
    return ChoosePorts(listed, typedPort_, wanted);
}

void PortSelector::ShowPortChoice(const PortChoice& choice) {
    {
        const QSignalBlocker blocker(cbx_COMPort);
        cbx_COMPort->clear();
        cbx_COMPort->addItems(choice.items);
        cbx_COMPort->setCurrentIndex(-1);
    }
    // The adapter's own name, where the system has one, on the port's row of the list.
    const std::map<std::string, std::string> adapters = watcher_->Descriptions();
    int widest = 0; // the dropped-down list is as wide as its longest row
    for (int i = 0; i < cbx_COMPort->count(); ++i) {
        const QString port = cbx_COMPort->itemText(i);
        const auto adapter = adapters.find(port.toStdString());
        QString description;
        if (adapter != adapters.end()) {
            description = QString::fromStdString(adapter->second);
            cbx_COMPort->setItemData(i, description, Qt::ToolTipRole);
            cbx_COMPort->setItemData(i, description, DescriptionRole);
        }
        widest = std::max(
            widest, cbx_COMPort->fontMetrics().horizontalAdvance(PortRowText(port, description)));
    }
    cbx_COMPort->view()->setMinimumWidth(widest +
                                         4 * cbx_COMPort->fontMetrics().averageCharWidth());
    // Selecting hands the port to the data module; it opens only for a device command.
    if (choice.selected >= 0) {
        cbx_COMPort->setCurrentIndex(choice.selected);
    }
}

void PortSelector::Refresh() {
    // The box's text counts as modified only while the user types a path not yet taken.
    if (cbx_COMPort->view()->isVisible() || cbx_COMPort->lineEdit()->isModified()) {
        // Not under the user's hand: try again once the list is closed or the path typed.
        QTimer::singleShot(PortPollIntervalMs, this, [this] { Refresh(); });
        return;
    }
    const std::string held = DevPortName();
    const QString wanted = held.empty() ? store_.Text("RSPort") : QString::fromStdString(held);
    const PortChoice choice = Choice(wanted);
    QStringList shown;
    for (int i = 0; i < cbx_COMPort->count(); ++i) {
        shown.append(cbx_COMPort->itemText(i));
    }
    if (shown != choice.items || cbx_COMPort->currentIndex() != choice.selected) {
        ShowPortChoice(choice);
        UpdateConnectionStatus();
    }
}

void PortSelector::cbx_COMPortPropertiesChange() {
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

void PortSelector::UsePortChosenByUser() {
    if (cbx_COMPort->currentIndex() < 0) {
        return;
    }
    // Held open from now on, as the port of the first show is; a held port whose line was
    // lost opens again.
    const bool held = IsDevPortOpen() && DevPortIsOpen();
    if (!held && !OpenDevPort()) {
        ReportPortFailure();
        return;
    }
    UpdateConnectionStatus();
}

void PortSelector::TakeTypedPort() {
    QLineEdit* edit = cbx_COMPort->lineEdit();
    const QString typed = TypedPortName(edit->text().trimmed());
    const int current = cbx_COMPort->currentIndex();
    const QString shown = current >= 0 ? cbx_COMPort->itemText(current) : QString();
    if (typed.isEmpty() || typed == shown) {
        edit->setText(shown); // an emptied box keeps the port it had
        return;
    }
    const int listed = cbx_COMPort->findText(typed, PortNameMatch);
    if (listed >= 0) {
        cbx_COMPort->setCurrentIndex(listed);
    } else {
        typedPort_ = typed;
        ShowPortChoice(Choice(typed));
    }
    UsePortChosenByUser();
}

void PortSelector::Close() {
    // A port given on the command line serves that run only; a port the user chose is kept.
    const int current = cbx_COMPort->currentIndex();
    if (current >= 0 && cbx_COMPort->itemText(current) != commandLinePort_) {
        store_.Set("RSPort", cbx_COMPort->itemText(current));
    }
}

void PortSelector::ReportPortFailure() {
    const std::string& reason = LastDevPortError();
    if (!reason.empty()) {
        const QString text =
            QStringLiteral("Порт %1 не открыт: %2")
                .arg(QString::fromStdString(DevPortName()), QString::fromStdString(reason));
        activity_.Notice(text);
        log_.Add(LogKind::Error, text.toStdString());
        // In the user's words above; the system's own text too, for support.
        if (!LastDevPortSystemError().empty()) {
            log_.Add(LogKind::Info, "Причина (текст системы): " + LastDevPortSystemError());
        }
    }
    UpdateConnectionStatus();
}

void PortSelector::NoteIdentifiedDevice() {
    // A device identified before its line went is not there to show.
    if (lineLost_ && !DevPortIsOpen()) {
        return;
    }
    if (!CurrentDevInfo().NoDevice && CurrentDevInfo().Version > 0) {
        identifiedPort_ = DevPortName();
    }
}

void PortSelector::UpdateConnectionStatus() {
    const std::string port = DevPortName();
    const QString hint = QString::fromUtf8(PortBoxHint);
    if (port.empty()) {
        cbx_COMPort->setToolTip(hint);
        activity_.SetConnection(QStringLiteral("Порт не выбран"), false);
        return;
    }
    cbx_COMPort->setToolTip(QStringLiteral("Порт: ") + QString::fromStdString(port) +
                            QLatin1Char('\n') + hint);
    const std::string& failure = LastDevPortError();
    const bool open = DevPortIsOpen();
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
    activity_.SetConnection(text, !open && !failure.empty());
}

void PortSelector::WatchSerialPort() {
    TKxComPort* serial = DevSerialPort();
    if (serial == nullptr) {
        return;
    }
    connect(serial, &TKxComPort::PortOpened, this, [this] { lineLost_ = false; });
    connect(serial, &TKxComPort::PortOpened, this, &PortSelector::ReportLineWarnings);
    connect(serial, &TKxComPort::PortOpened, this, &PortSelector::UpdateConnectionStatus);
    connect(serial, &TKxComPort::PortClosed, this, &PortSelector::UpdateConnectionStatus);
    connect(serial, &TKxComPort::LineLost, this, [this](const QString& reason) {
        lineLost_ = true;
        identifiedPort_.clear();
        log_.Add(LogKind::Warning, "Связь с портом потеряна: " + reason.toStdString());
        activity_.Notice(QStringLiteral("Связь с портом потеряна: ") + reason);
        UpdateConnectionStatus();
    });
}

void PortSelector::ReportLineWarnings() {
    const TKxComPort* serial = DevSerialPort();
    if (serial == nullptr || serial->Warnings().empty()) {
        return;
    }
    const QStringList refused(serial->Warnings().begin(), serial->Warnings().end());
    const QString text = QStringLiteral("Порт %1 открыт, но не принял настройки линии: %2")
                             .arg(QString::fromStdString(DevPortName()), refused.join("; "));
    activity_.Notice(text);
    log_.Add(LogKind::Warning, text.toStdString());
}

} // namespace mdrv
