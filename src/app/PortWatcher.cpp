/*
 * Builds the selector's port list and keeps it current: the constructor reads the first list on
 * another thread, the first Poll takes it, later polls call the lister, and PortsChanged is
 * emitted only on a change.
 */
#include "app/PortWatcher.h"

#include "link/KxSerialPort.h"
#include "link/SerialPortList.h"

namespace mdrv {

PortChoice ChoosePorts(const std::vector<std::string>& found, const QString& commandLinePort,
                       const QString& wanted) {
    PortChoice choice;
    for (const std::string& port : found) {
        choice.items.append(QString::fromStdString(port));
    }
    // Appended only if absent, so a port the system reports is never listed twice.
    if (!commandLinePort.isEmpty() && !choice.items.contains(commandLinePort)) {
        choice.items.append(commandLinePort);
    }
    choice.selected = wanted.isEmpty() ? -1 : int(choice.items.indexOf(wanted));
    return choice;
}

PortWatcher::PortWatcher(QObject* parent) : PortWatcher([] { return EnumSerialPorts(); }, parent) {}

PortWatcher::PortWatcher(Lister lister, QObject* parent)
    : QObject(parent), lister_(std::move(lister)), describer_(SerialPortFriendlyNames),
      firstList_(std::async(std::launch::async, lister_)) {
    connect(&timer_, &QTimer::timeout, this, &PortWatcher::Poll);
}

void PortWatcher::SetLister(Lister lister) {
    firstList_ = {};
    lister_ = std::move(lister);
}

void PortWatcher::Poll() {
    // valid() is true only until get() runs, so the list read in advance is taken at most once.
    std::vector<std::string> ports = firstList_.valid() ? firstList_.get() : lister_();
    if (ports == ports_) {
        return;
    }
    ports_ = std::move(ports);
    emit PortsChanged();
}

} // namespace mdrv
