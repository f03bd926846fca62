// The serial port as the packet engines see it: an own receive buffer, blocking reads and
// writes with time-outs, a cancel switch and the port's name. Everything that depends on the
// operating system sits behind a handful of hooks, so the same logic runs on a real serial
// port and on an in-memory line in tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mdrv {

// Milliseconds for time-outs and pacing. A test puts a virtual clock in place of the system
// one, so that time-outs take no real time.
class KxClock {
public:
    virtual ~KxClock() = default;

    virtual std::int64_t NowMs() = 0;
    // Blocks the calling thread; handles no events meanwhile.
    virtual void SleepMs(int ms) = 0;

    // The machine's monotonic clock.
    static KxClock& System();
};

// Thrown by a port implementation when the line itself fails (the device file vanished, the
// driver refused a call). The packet engines take it as a failed send.
class KxPortError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The port a typed name selects, spelt as PortName() spells it: "com7" and "7" give "COM7",
// a POSIX device path stays as it is, and a name that selects no port gives "".
std::string CanonicalPortName(std::string_view name);

class TKxCustomComPort {
public:
    static constexpr int DefaultTimeOut = 300;
    static constexpr int MaxTimeOut = 300000;
    // A received block that would make the own buffer reach this size is dropped whole.
    static constexpr int ReceiveLimit = 5000;

    explicit TKxCustomComPort(KxClock& clock = KxClock::System());
    virtual ~TKxCustomComPort() = default;
    TKxCustomComPort(const TKxCustomComPort&) = delete;
    TKxCustomComPort& operator=(const TKxCustomComPort&) = delete;

    // Setters take a negative value as the default and cap at MaxTimeOut.
    int RxTimeOut() const { return rxTimeOut_; }
    void SetRxTimeOut(int ms);
    int TxTimeOut() const { return txTimeOut_; }
    void SetTxTimeOut(int ms);

    // Waits up to RxTimeOut for n bytes, then moves what is there (at most n) to `buffer`.
    // Returns the count moved, or -1 when cancelled.
    int ReadData(void* buffer, int n);
    // Queues n bytes. `wait` 0 returns at once; negative waits up to TxTimeOut for the output
    // to drain, positive that many ms. False when cancelled, when the output cannot take the
    // bytes, or when the drain wait fails.
    bool WriteData(const void* buffer, int n, int wait);
    // Waits until at least one byte is buffered.
    bool WaitForData(int timeoutMs);
    // Waits until at least n bytes (n <= 0: one byte) are buffered. A time-out that is
    // negative or above MaxTimeOut fails at once.
    bool WaitForCount(int n, int timeoutMs);

    bool ReadExact(void* buffer, int n);
    // Replaces `text` with up to n bytes read; -1 when cancelled.
    int ReadStr(std::string& text, int n);
    bool ReadStrExact(std::string& text, int n);
    bool WriteStr(std::string_view text, int wait);
    bool WriteChar(std::uint8_t byte, int wait);
    // Reads one byte and compares it. A non-zero time-out replaces RxTimeOut for this call.
    bool ExpectChar(std::uint8_t byte, int timeoutMs);

    // While raised, every wait, read and write fails at once; raising it also ends a wait
    // that is in progress. May be called from another thread.
    void SetCancel(bool cancel);
    bool Cancelled() const { return cancel_; }

    int BufferedCount() const { return static_cast<int>(received_.size()); }
    // Empties the own buffer and whatever input the line still holds.
    void FlushInput();
    void FlushOutput();

    // 0 means no numbered port is selected.
    int ComNumber() const { return comNumber_; }
    void SetComNumber(int number);
    // "COM" and the number, or the device path it was given; empty when nothing is selected.
    std::string PortName() const;
    // "COM7", "com7" and "7" select port 7 (the digits after the first "COM", case-blind);
    // on POSIX a name containing '/' is a device path and is kept as it stands.
    void SetPortName(std::string_view name);

    // Opening, closing and the line's break condition. A line without these (an in-memory
    // one) is always open and has no break.
    virtual bool Open() { return true; }
    virtual void Close() {}
    virtual bool IsOpen() const { return true; }
    // Why the last Open failed, for the user (Russian, UTF-8).
    virtual std::string LastOpenError() const { return {}; }
    // The system's own text for that failure, for the log; empty when there is none.
    virtual std::string LastOpenSystemError() const { return {}; }
    virtual bool SetBreak(bool /*on*/) { return false; }
    // The line speed in baud; 0 when it has none.
    virtual int Baud() const { return 38400; }

    // Lets time pass while the thread's events keep running; ends early on cancel.
    void Pause(int ms);

protected:
    // Lets the owning thread's events run (user interface included) for at most timeoutMs;
    // 0 handles what is pending without blocking. Returns early after WakeWait; returning
    // early for any other reason is harmless, the caller checks again.
    virtual void WaitForActivity(int timeoutMs) = 0;
    // Ends a WaitForActivity in progress. Called on the thread that delivered data, reported
    // the drain or raised the cancel switch, which may differ from the waiting thread.
    virtual void WakeWait() = 0;
    // Hands bytes to the line; false, queueing nothing, when the output cannot take them all.
    virtual bool QueueOutput(std::string_view bytes) = 0;
    // Discard what the line holds and has not yet been delivered or sent.
    virtual void DiscardPendingInput() = 0;
    virtual void DiscardPendingOutput() = 0;

    // Implementations report line events through these two.
    void DataArrived(std::string_view block);
    void OutputDrained();

private:
    // Waits, handling events, until `ready` holds, the time-out passes or cancel is raised.
    bool WaitUntil(int timeoutMs, const std::function<bool()>& ready);

    KxClock& clock_;
    std::string received_;
    std::atomic<bool> cancel_ = false;
    bool drained_ = false;
    int rxTimeOut_ = DefaultTimeOut;
    int txTimeOut_ = DefaultTimeOut;
    int comNumber_ = 0;
    std::string devicePath_;
};

} // namespace mdrv
