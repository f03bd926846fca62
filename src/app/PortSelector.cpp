#include "app/PortSelector.h"

#include "app/DeviceActivity.h"
#include "app/FormStorage.h"
#include "app/PortWatcher.h"
#include "device/Common.h"
#include "device/ExchangeLog.h"
#include "device/MainFmFunctions.h"
#include "link/KxSerialPort.h"
#include "support/Codec1251.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QSignalBlocker>
#include <QTimer>

#include <stdexcept>

namespace mdrv {

TPortSelector::TPortSelector(QComboBox* combo, TFormStorage& store, TDeviceActivity& activity,
                             ExchangeLog& log, CommandGuard guard, QObject* parent)
    : QObject(parent), cbx_COMPort(combo), store_(store), activity_(activity), log_(log),
      guard_(std::move(guard)), watcher_(new TPortWatcher(this)) {
    connect(cbx_COMPort, &QComboBox::currentIndexChanged, this,
            [this] { guard_([this] { cbx_COMPortPropertiesChange(); }); });
    connect(watcher_, &TPortWatcher::PortsChanged, this, [this] { guard_([this] { Refresh(); }); });
}

void TPortSelector::Fill() {
    watcher_->Poll();
    const QString port = commandLinePort_.isEmpty() ? store_.Text("RSPort") : commandLinePort_;
    ShowPortChoice(ChoosePorts(watcher_->Ports(), commandLinePort_, port));
    WatchSerialPort();
    // Without a usable port no box appears; the status bar and the log say why.
    if (!OpenDevPort() && !DevPortName().empty()) {
        ReportPortFailure();
    }
    UpdateConnectionStatus();
    watcher_->Start();
}

void TPortSelector::ShowPortChoice(const PortChoice& choice) {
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

void TPortSelector::Refresh() {
    if (cbx_COMPort->view()->isVisible()) {
        // Not under the user's hand: try again once the list is closed.
        QTimer::singleShot(PortPollIntervalMs, this, [this] { Refresh(); });
        return;
    }
    const std::string held = DevPortName();
    const QString wanted = held.empty() ? store_.Text("RSPort") : QString::fromStdString(held);
    const PortChoice choice = ChoosePorts(watcher_->Ports(), commandLinePort_, wanted);
    QStringList shown;
    for (int i = 0; i < cbx_COMPort->count(); ++i) {
        shown.append(cbx_COMPort->itemText(i));
    }
    if (shown != choice.items || cbx_COMPort->currentIndex() != choice.selected) {
        ShowPortChoice(choice);
        UpdateConnectionStatus();
    }
}

void TPortSelector::cbx_COMPortPropertiesChange() {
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

void TPortSelector::Close() {
    if (cbx_COMPort->currentIndex() >= 0) {
        store_.Set("RSPort", cbx_COMPort->currentText());
    }
}

void TPortSelector::ReportPortFailure() {
    const std::string& reason = LastDevPortError();
    if (!reason.empty()) {
        const QString text =
            QStringLiteral("Порт %1 не открыт: %2")
                .arg(QString::fromStdString(DevPortName()), QString::fromStdString(reason));
        activity_.Notice(text);
        log_.Add(LogKind::Error, text.toStdString());
    }
    UpdateConnectionStatus();
}

void TPortSelector::NoteIdentifiedDevice() {
    if (!CurrentDevInfo().NoDevice && CurrentDevInfo().Version > 0) {
        identifiedPort_ = DevPortName();
    }
}

void TPortSelector::UpdateConnectionStatus() {
    const std::string port = DevPortName();
    if (port.empty()) {
        activity_.SetConnection(QStringLiteral("Порт не выбран"), false);
        return;
    }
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

void TPortSelector::WatchSerialPort() {
    TKxComPort* serial = DevSerialPort();
    if (serial == nullptr) {
        return;
    }
    connect(serial, &TKxComPort::PortOpened, this, &TPortSelector::UpdateConnectionStatus);
    connect(serial, &TKxComPort::PortClosed, this, &TPortSelector::UpdateConnectionStatus);
    connect(serial, &TKxComPort::LineLost, this, [this](const QString& reason) {
        log_.Add(LogKind::Warning, "Связь с портом потеряна: " + reason.toStdString());
        activity_.Notice(QStringLiteral("Связь с портом потеряна: ") + reason);
        UpdateConnectionStatus();
    });
}

} // namespace mdrv
