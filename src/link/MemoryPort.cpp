#include "link/MemoryPort.h"

#include <algorithm>
#include <utility>

namespace mdrv {

void TKxVirtualClock::SleepMs(int ms) {
    now_ += std::max(ms, 0);
}

void TKxVirtualClock::AdvanceTo(std::int64_t ms) {
    now_ = std::max(now_, ms);
}

TKxMemoryPort::TKxMemoryPort(TKxVirtualClock& clock) : TKxCustomComPort(clock), clock_(clock) {}

void TKxMemoryPort::Deliver(std::string_view bytes, int delayMs) {
    agenda_.emplace(clock_.NowMs() + std::max(delayMs, 0), TEvent{std::string(bytes), {}});
}

void TKxMemoryPort::At(int delayMs, std::function<void()> action) {
    agenda_.emplace(clock_.NowMs() + std::max(delayMs, 0), TEvent{{}, std::move(action)});
}

void TKxMemoryPort::WaitForActivity(int timeoutMs) {
    const std::int64_t limit = clock_.NowMs() + timeoutMs;
    if (agenda_.empty() || agenda_.begin()->first > limit) {
        clock_.AdvanceTo(limit);
        return;
    }
    clock_.AdvanceTo(agenda_.begin()->first);
    RunDueEvents();
}

void TKxMemoryPort::WakeWait() {
    // Nothing blocks here: WaitForActivity returns after each step of the agenda anyway.
}

bool TKxMemoryPort::QueueOutput(std::string_view bytes) {
    if (bytes.size() > OutputRoom) {
        return false;
    }
    Writes.push_back({clock_.NowMs(), std::string(bytes)});
    ++unsentBlocks_;
    if (DrainMs >= 0) {
        // The line reports an empty output, not the end of one block.
        At(DrainMs, [this] {
            if (--unsentBlocks_ == 0) {
                OutputDrained();
            }
        });
    }
    if (Peer) {
        Peer(bytes);
    }
    return true;
}

void TKxMemoryPort::DiscardPendingInput() {
    // Bytes already due have reached the line but not yet the port; later ones are still on
    // their way and survive the flush.
    const auto due = agenda_.upper_bound(clock_.NowMs());
    for (auto it = agenda_.begin(); it != due;) {
        it = it->second.Action ? std::next(it) : agenda_.erase(it);
    }
}

void TKxMemoryPort::DiscardPendingOutput() {
    // Written bytes go to the peer at once, so the output never holds any.
}

void TKxMemoryPort::RunDueEvents() {
    while (!agenda_.empty() && agenda_.begin()->first <= clock_.NowMs()) {
        // Taken out first: the event may schedule new ones.
        TEvent event = std::move(agenda_.extract(agenda_.begin()).mapped());
        if (event.Action) {
            event.Action();
        } else {
            DataArrived(event.Bytes);
        }
    }
}

} // namespace mdrv
