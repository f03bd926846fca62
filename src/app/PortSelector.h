#pragma once
// The COM port list of the toolbar: which ports it offers, the one it hands to the data
// module, and the port's state at the right of the status bar. The user may also type a
// port's path (a pseudo-terminal, a port the system does not list) and press Enter.

#include "app/PageFields.h"

#include <QObject>
#include <QString>

#include <string>

class QComboBox;

namespace mdrv {

class ExchangeLog;
class DeviceActivity;
class FormStorage;
class PortWatcher;
struct PortChoice;

// A row of the dropped-down list: the port, and the adapter's description where there is one.
QString PortRowText(const QString& port, const QString& description);
// The box's text as it is drawn while the user is not editing it: a long path is cut in the
// middle.
QString ShownPortText(const QComboBox& combo);
// A row of the dropped-down list as it is drawn.
QString ShownPortRow(const QComboBox& combo, int row);

class PortSelector final : public QObject {
    Q_OBJECT
public:
    PortSelector(QComboBox* combo, FormStorage& store, DeviceActivity& activity, ExchangeLog& log,
                 CommandGuard guard, QObject* parent);

    // A port named on the command line: listed and selected at Fill, used for this run only.
    void SetCommandLinePort(const QString& name) { commandLinePort_ = name; }
    // The first list, the port handed to the data module and the watch on the ports.
    void Fill();
    // Brings the list up to date with the ports present now.
    void Refresh();
    // The chosen port is kept for the next start, unless it is the command line's.
    void Close();
    // The port, whether it is held open and the device's firmware.
    void UpdateConnectionStatus();
    // Why the device port did not open, in the status bar and the log, without a box.
    void ReportPortFailure();
    // The device answered on the current port: its firmware is shown with the port.
    void NoteIdentifiedDevice();
    PortWatcher* Watcher() const { return watcher_; }

private:
    // The system's ports, the command line's and the one typed last, and the row of `wanted`.
    PortChoice Choice(const QString& wanted) const;
    void ShowPortChoice(const PortChoice& choice);
    void cbx_COMPortPropertiesChange();
    // The user picked a port from the list: it is opened and held, or the bar says why not.
    void UsePortChosenByUser();
    // Enter or leaving the box after typing: the typed path becomes the chosen port.
    void TakeTypedPort();
    // The settings the port refused when it opened (a pseudo-terminal takes no parity).
    void ReportLineWarnings();
    void WatchSerialPort();

    QComboBox* cbx_COMPort;
    FormStorage& store_;
    DeviceActivity& activity_;
    ExchangeLog& log_;
    CommandGuard guard_;
    PortWatcher* watcher_;
    QString commandLinePort_;
    // Listed although the system may not report it, as the command line's port is.
    QString typedPort_;
    std::string identifiedPort_; // the port the last identification succeeded on
    bool lineLost_ = false;      // the line went while open; cleared when the port opens again
};

} // namespace mdrv
