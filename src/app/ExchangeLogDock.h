#pragma once
// The dock "Журнал обмена": the exchange log of the device commands, hidden until the user
// shows it; its lines are coloured by kind.

#include "device/ExchangeLog.h"

#include <QDockWidget>

namespace mdrv {

class TViewLogs;

// Lines kept in the view; older ones go so that a long session stays light.
inline constexpr int ExchangeLogMaxLines = 5000;

class TExchangeLogDock : public QDockWidget {
    Q_OBJECT
public:
    explicit TExchangeLogDock(QWidget* parent = nullptr);

    void AddLine(const LogLine& line);
    TViewLogs* View() const { return view_; }
    // The sink that feeds this dock.
    LogSink Sink();

private:
    TViewLogs* view_;
};

} // namespace mdrv
