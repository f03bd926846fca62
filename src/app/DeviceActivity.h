#pragma once
// What the window is doing with the device or the network, shown in its status bar: the
// current step in words, a progress bar with a cancel button while a command runs, and at
// the right the state of the connection (port, held open, firmware of the device). The bar
// and the button come first and have fixed sizes, so that they stay put whatever the texts
// beside them say; a text longer than its room ends in "…" and shows whole in its tooltip.

#include "device/MdmDevice.h"

#include <QObject>
#include <QString>

#include <functional>

class QProgressBar;
class QShortcut;
class QStatusBar;
class QToolButton;

namespace mdrv {

class StatusLine;

// Turns the steps of a command into a percentage that only moves forward. A command made of
// several passes over the device (a backup, a write and its read-back) spreads them over the
// bar; a pass ends with the end-of-write step, the backup's with the first step after it.
class ProgressPlan {
public:
    explicit ProgressPlan(int passes = 1) : passes_(passes < 1 ? 1 : passes) {}
    int Percent(const DeviceStep& step);
    int Current() const { return percent_; }

private:
    int passes_;
    int pass_ = 0;
    bool passEnded_ = false;
    bool inBackup_ = false;
    int percent_ = 0;
};

class DeviceActivity : public QObject {
    Q_OBJECT
public:
    // Places its widgets into `bar`.
    explicit DeviceActivity(QStatusBar* bar);

    // A command starts; `cancel` runs when the user presses the cancel button or Esc.
    void Begin(const QString& what, int passes, std::function<void()> cancel);
    void Step(const DeviceStep& step);
    // Bytes of a download; total -1 when the server did not say.
    void Bytes(qint64 received, qint64 total);
    // The command ended: the bar reaches its end on success; the text stays in the bar.
    void End(bool ok, const QString& text);
    bool Running() const { return running_; }

    // The right end of the bar: `text` in the error colour when `problem`.
    void SetConnection(const QString& text, bool problem);
    // A note in the status bar that needs no box, such as why a port did not open.
    void Notice(const QString& text);

    QProgressBar* ProgressBar() const { return progress_; }

private:
    void CancelByUser();

    QStatusBar* bar_;
    StatusLine* activity_;
    QProgressBar* progress_;
    QToolButton* cancel_;
    // Esc in the window while a command runs; otherwise Esc keeps its meaning in fields.
    QShortcut* escape_;
    StatusLine* connection_;
    ProgressPlan plan_;
    std::function<void()> onCancel_;
    bool running_ = false;
};

} // namespace mdrv
