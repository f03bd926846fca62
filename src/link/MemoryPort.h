// An in-memory serial line on a virtual clock: the device at the other end is a callback that
// sees every written block and schedules its answer. Time passes only while the port waits or
// the clock sleeps, so time-outs are exact and take no real time.
#pragma once

#include "link/KxComPort.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace mdrv {

class KxVirtualClock final : public KxClock {
public:
    explicit KxVirtualClock(std::int64_t startMs = 0) : now_(startMs) {}

    std::int64_t NowMs() override { return now_; }
    void SleepMs(int ms) override;
    // Moves the clock forward to `ms`; a time in the past leaves it where it is.
    void AdvanceTo(std::int64_t ms);

private:
    std::int64_t now_;
};

class KxMemoryPort final : public TKxCustomComPort {
public:
    struct TimedWrite {
        std::int64_t AtMs;
        std::string Bytes;
    };

    explicit KxMemoryPort(KxVirtualClock& clock);

    // The other end of the line; called with each block at the moment it is written.
    std::function<void(std::string_view written)> Peer;
    // Every block written, in order.
    std::vector<TimedWrite> Writes;
    // Time the output needs to drain after a write; negative: it never drains.
    int DrainMs = 0;
    // Largest block the output takes at once.
    std::size_t OutputRoom = 4096;

    // The bytes arrive delayMs from now, after whatever else is due at that moment.
    void Deliver(std::string_view bytes, int delayMs = 0);
    // Runs `action` delayMs from now while the port waits, as an event of the user interface
    // or of the line would.
    void At(int delayMs, std::function<void()> action);

protected:
    void WaitForActivity(int timeoutMs) override;
    void WakeWait() override;
    bool QueueOutput(std::string_view bytes) override;
    void DiscardPendingInput() override;
    void DiscardPendingOutput() override;

private:
    // Either bytes that arrive or an action; an action is set exactly when it is one.
    struct AgendaEvent {
        std::string Bytes;
        std::function<void()> Action;
    };

    void RunDueEvents();

    KxVirtualClock& clock_;
    // Written blocks whose drain time has not yet come.
    int unsentBlocks_ = 0;
    // Ordered by due time; events due at the same time keep the order they were scheduled in.
    std::multimap<std::int64_t, AgendaEvent> agenda_;
};

} // namespace mdrv
