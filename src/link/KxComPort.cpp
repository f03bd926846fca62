#include "link/KxComPort.h"

#include "link/KxUtils.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

namespace mdrv {

namespace {

// Windows names every port COMn; elsewhere ports are device files.
#ifdef _WIN32
constexpr bool DevicePathNames = false;
#else
constexpr bool DevicePathNames = true;
#endif

class KxSystemClock final : public KxClock {
public:
    std::int64_t NowMs() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

    void SleepMs(int ms) override {
        using namespace std::chrono;
        if (ms <= 0) {
            return;
        }
        // A sleep can overshoot by a whole scheduler tick (about 16 ms on Windows), which
        // would double a short pause between frames; short pauses therefore spin.
        if (ms >= 10) {
            std::this_thread::sleep_for(milliseconds(ms));
            return;
        }
        const auto end = steady_clock::now() + milliseconds(ms);
        while (steady_clock::now() < end) {
            std::this_thread::yield();
        }
    }
};

int ClampTimeOut(int ms) {
    if (ms < 0) {
        return TKxCustomComPort::DefaultTimeOut;
    }
    return std::min(ms, TKxCustomComPort::MaxTimeOut);
}

bool IsDevicePath(std::string_view name) {
    return DevicePathNames && name.find('/') != std::string_view::npos;
}

// Upper-cased, everything up to and including the first "COM" dropped, the leading digits;
// 0 when a digit does not follow at once or the number is too large to name a port.
int ComNumberOf(std::string_view name) {
    std::string rest = AsciiUpper(name);
    if (const auto com = rest.find("COM"); com != std::string::npos) {
        rest.erase(0, com + 3);
    }
    if (rest.empty() || rest.front() < '0' || rest.front() > '9') {
        return 0;
    }
    const LeadingInt number = ParseLeadingInt(rest);
    return number.Saturated ? 0 : number.Value;
}

} // namespace

KxClock& KxClock::System() {
    static KxSystemClock clock;
    return clock;
}

TKxCustomComPort::TKxCustomComPort(KxClock& clock) : clock_(clock) {}

void TKxCustomComPort::SetRxTimeOut(int ms) {
    rxTimeOut_ = ClampTimeOut(ms);
}

void TKxCustomComPort::SetTxTimeOut(int ms) {
    txTimeOut_ = ClampTimeOut(ms);
}

int TKxCustomComPort::ReadData(void* buffer, int n) {
    if (cancel_) {
        return -1;
    }
    if (n <= 0) {
        return 0;
    }
    // A short count is the answer to a time-out, so the wait's own outcome does not matter.
    WaitForCount(n, rxTimeOut_);
    const auto moved = std::min(static_cast<std::size_t>(n), received_.size());
    std::memcpy(buffer, received_.data(), moved);
    received_.erase(0, moved);
    return static_cast<int>(moved);
}

bool TKxCustomComPort::WriteData(const void* buffer, int n, int wait) {
    if (cancel_ || n < 0) {
        return false;
    }
    if (n == 0) {
        return true;
    }
    // Only a drain reported after these bytes were queued counts.
    drained_ = false;
    if (!QueueOutput({static_cast<const char*>(buffer), static_cast<std::size_t>(n)})) {
        return false;
    }
    if (wait == 0) {
        return true;
    }
    return WaitUntil(wait < 0 ? txTimeOut_ : wait, [this] { return drained_; });
}

bool TKxCustomComPort::WaitForData(int timeoutMs) {
    return WaitForCount(0, timeoutMs);
}

bool TKxCustomComPort::WaitForCount(int n, int timeoutMs) {
    const auto wanted = static_cast<std::size_t>(std::max(n, 1));
    return WaitUntil(timeoutMs, [this, wanted] { return received_.size() >= wanted; });
}

bool TKxCustomComPort::ReadExact(void* buffer, int n) {
    return ReadData(buffer, n) == n;
}

int TKxCustomComPort::ReadStr(std::string& text, int n) {
    if (cancel_) {
        return -1;
    }
    // The own buffer never holds ReceiveLimit bytes, so no read can move more.
    text.resize(static_cast<std::size_t>(std::clamp(n, 0, ReceiveLimit)));
    const int count = ReadData(text.data(), n);
    text.resize(static_cast<std::size_t>(std::max(count, 0)));
    return count;
}

bool TKxCustomComPort::ReadStrExact(std::string& text, int n) {
    return ReadStr(text, n) == n;
}

bool TKxCustomComPort::WriteStr(std::string_view text, int wait) {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return false;
    }
    return WriteData(text.data(), static_cast<int>(text.size()), wait);
}

bool TKxCustomComPort::WriteChar(std::uint8_t byte, int wait) {
    return WriteData(&byte, 1, wait);
}

bool TKxCustomComPort::ExpectChar(std::uint8_t byte, int timeoutMs) {
    if (cancel_) {
        return false;
    }
    const int previous = rxTimeOut_;
    if (timeoutMs != 0) {
        SetRxTimeOut(timeoutMs);
    }
    std::uint8_t received = 0;
    const bool ok = ReadExact(&received, 1) && received == byte;
    rxTimeOut_ = previous;
    return ok;
}

void TKxCustomComPort::SetCancel(bool cancel) {
    cancel_ = cancel;
    if (cancel) {
        WakeWait();
    }
}

void TKxCustomComPort::FlushInput() {
    received_.clear();
    DiscardPendingInput();
}

void TKxCustomComPort::FlushOutput() {
    DiscardPendingOutput();
}

void TKxCustomComPort::SetComNumber(int number) {
    comNumber_ = std::max(number, 0);
    devicePath_.clear();
}

std::string TKxCustomComPort::PortName() const {
    if (!devicePath_.empty()) {
        return devicePath_;
    }
    return comNumber_ == 0 ? std::string() : "COM" + std::to_string(comNumber_);
}

void TKxCustomComPort::SetPortName(std::string_view name) {
    if (IsDevicePath(name)) {
        comNumber_ = 0;
        devicePath_ = name;
        return;
    }
    SetComNumber(ComNumberOf(name));
}

std::string CanonicalPortName(std::string_view name) {
    if (IsDevicePath(name)) {
        return std::string(name);
    }
    const int number = ComNumberOf(name);
    return number <= 0 ? std::string() : "COM" + std::to_string(number);
}

void TKxCustomComPort::DataArrived(std::string_view block) {
    // The engines detect the lost block through their frame checks.
    if (received_.size() + block.size() < static_cast<std::size_t>(ReceiveLimit)) {
        received_.append(block);
    }
    WakeWait();
}

void TKxCustomComPort::OutputDrained() {
    drained_ = true;
    WakeWait();
}

bool TKxCustomComPort::WaitUntil(int timeoutMs, const std::function<bool()>& ready) {
    if (timeoutMs < 0 || timeoutMs > MaxTimeOut) {
        return false;
    }
    // Every path through the loop is charged against one deadline, so a steady trickle of
    // bytes cannot keep a wait alive past its time-out.
    const std::int64_t deadline = clock_.NowMs() + timeoutMs;
    const bool wasOpen = IsOpen();
    bool lastLook = false;
    for (;;) {
        if (cancel_) {
            return false;
        }
        if (ready()) {
            return true;
        }
        // A line lost meanwhile brings nothing more: waiting out the deadline would not help.
        if (lastLook || (wasOpen && !IsOpen())) {
            return false;
        }
        // One look at the events pending when the deadline is reached, so that bytes which
        // arrived just in time are not ignored.
        const auto remaining = std::max<std::int64_t>(deadline - clock_.NowMs(), 0);
        lastLook = remaining == 0;
        WaitForActivity(static_cast<int>(remaining));
    }
}

void TKxCustomComPort::Pause(int ms) {
    WaitUntil(ms, [] { return false; });
}

} // namespace mdrv
