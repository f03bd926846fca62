#pragma once
// The dock "Журнал обмена": the exchange log of the device commands, hidden until the user
// shows it; its lines are coloured by kind. Its context menu copies, selects, clears and saves
// the log; the clear and save actions are also there for the window's menu.

#include "device/ExchangeLog.h"

#include <QDockWidget>

class QAction;

namespace mdrv {

class Prompts;
class TViewLogs;

// Lines kept in the view; older ones go so that a long session stays light.
inline constexpr int ExchangeLogMaxLines = 5000;

class ExchangeLogDock : public QDockWidget {
    Q_OBJECT
public:
    // `prompts` asks for the file the log is saved to and reports a save that failed.
    explicit ExchangeLogDock(Prompts& prompts, QWidget* parent = nullptr);

    void AddLine(const LogLine& line);
    TViewLogs* View() const { return view_; }
    // The sink that feeds this dock.
    LogSink Sink();

    // "Очистить": empties the log.
    QAction* ClearAction() const { return clear_; }
    // "Сохранить журнал…": writes the log as shown, as UTF-8 text, to a file the user names.
    QAction* SaveAction() const { return save_; }

private:
    QAction* MakeAction(const QString& text, const char* name);
    void ShowContextMenu(const QPoint& at);
    void SaveLog();
    QString SuggestedFileName() const;
    void UpdateActions();

    Prompts& prompts_;
    TViewLogs* view_;
    QAction* copy_;
    QAction* selectAll_;
    QAction* clear_;
    QAction* save_;
    // Where the last log went during this run: the next one is suggested beside it.
    QString lastFolder_;
};

} // namespace mdrv
