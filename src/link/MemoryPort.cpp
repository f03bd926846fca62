#include "link/MemoryPort.h"

#include <algorithm>
#include <utility>

namespace mdrv {

void KxVirtualClock::SleepMs(int ms) {
    now_ += std::max(ms, 0);
}

void KxVirtualClock::AdvanceTo(std::int64_t ms) {
    now_ = std::max(now_, ms);
}

KxMemoryPort::KxMemoryPort(KxVirtualClock& clock) : TKxCustomComPort(clock), clock_(clock) {}

void KxMemoryPort::Deliver(std::string_view bytes, int delayMs) {
    agenda_.emplace(clock_.NowMs() + std::max(delayMs, 0), AgendaEvent{std::string(bytes), {}});
}

void KxMemoryPort::At(int delayMs, std::function<void()> action) {
    agenda_.emplace(clock_.NowMs() + std::max(delayMs, 0), AgendaEvent{{}, std::move(action)});
}

void KxMemoryPort::WaitForActivity(int timeoutMs) {
    const std::int64_t limit = clock_.NowMs() + timeoutMs;
    if (agenda_.empty() || agenda_.begin()->first > limit) {
        clock_.AdvanceTo(limit);
        return;
    }
    clock_.AdvanceTo(agenda_.begin()->first);
    RunDueEvents();
}

void KxMemoryPort::WakeWait() {
    // Nothing blocks here: WaitForActivity returns after each step of the agenda anyway.
}

bool KxMemoryPort::QueueOutput(std::string_view bytes) {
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

void KxMemoryPort::DiscardPendingInput() {
    // Bytes already due have reached the line but not yet the port; later ones are still on
    // their way and survive the flush.
    const auto due = agenda_.upper_bound(clock_.NowMs());
    for (auto it = agenda_.begin(); it != due;) {
        it = it->second.Action ? std::next(it) : agenda_.erase(it);
    }
}

void KxMemoryPort::DiscardPendingOutput() {
    // Written bytes go to the peer at once, so the output never holds any.
}

void KxMemoryPort::RunDueEvents() {
    while (!agenda_.empty() && agenda_.begin()->first <= clock_.NowMs()) {
        // Taken out first: the event may schedule new ones.
        AgendaEvent event = std::move(agenda_.extract(agenda_.begin()).mapped());
        if (event.Action) {
            event.Action();
        } else {
            DataArrived(event.Bytes);
        }
    }
}

} // namespace mdrv
