#include "support/PriorityTimer.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace mdrv {

// Sleeps the timer's interval, hands a tick to the timer's thread and waits until it has run.
// It is suspended and resumed only from the timer's thread, through a flag and a condition
// variable, so that it always stops at a known point.
class TTimerThread final : public QThread {
public:
    explicit TTimerThread(TPriorityTimer& timer) : timer_(timer) {}

    void Suspend();
    // Starts the thread on first use, with `priority`; `interval` is used by the next sleep.
    void Resume(std::uint16_t interval, QThread::Priority priority);
    // Ends the loop wherever it is, without another tick, and joins the thread.
    void Stop();
    bool Active() const;

protected:
    void run() override;

private:
    using Clock = std::chrono::steady_clock;
    using Lock = std::unique_lock<std::mutex>;

    bool WaitForResume(Lock& lock);
    bool SleepInterval(Lock& lock);
    bool HandOverTick(Lock& lock);
    void RunTick();

    TPriorityTimer& timer_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool suspended_ = true;
    bool stopping_ = false;
    bool tickPending_ = false;
    std::uint16_t interval_ = 0;
};

void TTimerThread::Suspend() {
    const std::lock_guard lock(mutex_);
    suspended_ = true;
    wake_.notify_all();
}

void TTimerThread::Resume(std::uint16_t interval, QThread::Priority priority) {
    {
        const std::lock_guard lock(mutex_);
        suspended_ = false;
        interval_ = interval;
        wake_.notify_all();
    }
    if (!isRunning()) {
        start(priority);
    }
}

void TTimerThread::Stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
    }
    wait();
    // The thread's last release of the lock comes before whatever the caller does next,
    // destroying this object included, also to ThreadSanitizer, which cannot see the order
    // that wait() gives through Qt's own lock.
    const std::lock_guard joined(mutex_);
}

bool TTimerThread::Active() const {
    const std::lock_guard lock(mutex_);
    return !suspended_ && isRunning();
}

void TTimerThread::run() {
    Lock lock(mutex_);
    while (SleepInterval(lock) && HandOverTick(lock)) {
    }
}

bool TTimerThread::WaitForResume(Lock& lock) {
    wake_.wait(lock, [this] { return !suspended_ || stopping_; });
    return !stopping_;
}

bool TTimerThread::SleepInterval(Lock& lock) {
    if (!WaitForResume(lock)) {
        return false;
    }
    Clock::duration remaining = std::chrono::milliseconds(interval_);
    for (;;) {
        const Clock::time_point deadline = Clock::now() + remaining;
        if (!wake_.wait_until(lock, deadline, [this] { return suspended_ || stopping_; })) {
            return true;
        }
        remaining = std::max(deadline - Clock::now(), Clock::duration::zero());
        if (!WaitForResume(lock)) {
            return false;
        }
    }
}

bool TTimerThread::HandOverTick(Lock& lock) {
    tickPending_ = true;
    lock.unlock();
    // With the timer as context the call is dropped if the timer is gone before it runs.
    QMetaObject::invokeMethod(
        &timer_, [this] { RunTick(); }, Qt::QueuedConnection);
    lock.lock();
    wake_.wait(lock, [this] { return !tickPending_ || stopping_; });
    return !stopping_;
}

void TTimerThread::RunTick() {
    Lock lock(mutex_);
    // A tick that arrives after the timer was disabled is dropped: a disabled timer never fires.
    if (!suspended_) {
        lock.unlock();
        timer_.Tick();
        lock.lock();
    }
    tickPending_ = false;
    wake_.notify_all();
}

TPriorityTimer::TPriorityTimer(QObject* parent)
    : QObject(parent), worker_(std::make_unique<TTimerThread>(*this)) {}

TPriorityTimer::~TPriorityTimer() {
    SetEnabled(false);
    // The worker ends at once, even in the middle of a sleep, so that destruction never waits
    // for an interval and never fires a timer that is already disabled.
    worker_->Stop();
}

void TPriorityTimer::SetEnabled(bool enabled) {
    if (enabled != enabled_) {
        enabled_ = enabled;
        UpdateWorker();
    }
}

void TPriorityTimer::SetInterval(std::uint16_t interval) {
    if (interval != interval_) {
        interval_ = interval;
        UpdateWorker();
    }
}

void TPriorityTimer::SetOnTimer(NotifyEvent onTimer) {
    // Handlers cannot be compared, so only empty-to-empty counts as no change.
    if (onTimer || onTimer_) {
        onTimer_ = std::move(onTimer);
        UpdateWorker();
    }
}

void TPriorityTimer::SetPriority(QThread::Priority priority) {
    if (priority != priority_) {
        priority_ = priority;
        UpdateWorker();
    }
}

void TPriorityTimer::SetSingleCycle(bool singleCycle) {
    singleCycle_ = singleCycle;
}

bool TPriorityTimer::WorkerActive() const {
    return worker_->Active();
}

void TPriorityTimer::UpdateWorker() {
    worker_->Suspend();
    if (interval_ != 0 && enabled_ && onTimer_) {
        worker_->Resume(interval_, priority_);
    }
}

void TPriorityTimer::Tick() {
    if (singleCycle_) {
        SetEnabled(false);
    }
    // A copy, because the handler may replace itself while it runs.
    if (const NotifyEvent handler = onTimer_) {
        handler(*this);
    }
}

} // namespace mdrv
