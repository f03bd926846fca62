#pragma once
// A timer whose ticks are timed by a worker thread of selectable priority instead of the event
// loop's timers, while its handler still runs in the main thread. A handler that wants to
// get rid of its timer uses deleteLater(), as the tick is still under way while it runs.

#include <QObject>
#include <QThread>

#include <cstdint>
#include <functional>
#include <memory>

namespace mdrv {

class TTimerThread;

class TPriorityTimer : public QObject {
    Q_OBJECT
public:
    using NotifyEvent = std::function<void(TPriorityTimer&)>;

    explicit TPriorityTimer(QObject* parent = nullptr);
    ~TPriorityTimer() override;

    bool Enabled() const { return enabled_; }
    // Interval in milliseconds; 0 keeps the timer from ticking.
    std::uint16_t Interval() const { return interval_; }
    const NotifyEvent& OnTimer() const { return onTimer_; }
    // Taken by the worker when it first starts; later changes do not reach a running worker.
    QThread::Priority Priority() const { return priority_; }
    // A tick disables the timer before the handler runs: one tick per enabling.
    bool SingleCycle() const { return singleCycle_; }

    // Each setter ignores the value already held. A suspended worker continues where it
    // stopped: a sleep under way keeps its remaining time.
    void SetEnabled(bool enabled);
    void SetInterval(std::uint16_t interval);
    void SetOnTimer(NotifyEvent onTimer);
    void SetPriority(QThread::Priority priority);
    void SetSingleCycle(bool singleCycle);

    // The worker has been started and is not suspended.
    bool WorkerActive() const;

private:
    friend class TTimerThread;

    void UpdateWorker();
    // Runs in the main thread for each tick the worker hands over.
    void Tick();

    bool enabled_ = false;
    std::uint16_t interval_ = 1000;
    NotifyEvent onTimer_;
    QThread::Priority priority_ = QThread::NormalPriority;
    bool singleCycle_ = true;
    std::unique_ptr<TTimerThread> worker_;
};

} // namespace mdrv
