// The packet engine of the device link: frames payload buffers onto the serial line, finds
// and checks the answering frame, paces transmissions and retries.
#pragma once

#include "link/KxComPort.h"
#include "link/KxDataPack.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>

namespace mdrv {

// Codes left in LastError. 0 also covers a refused buffer, a missing port, a refused encoded
// request and an answer with a foreign pack ID.
enum KxPackError : int {
    kxeNone = 0,
    kxeNoHead = 1,         // no complete frame head within the time budget
    kxePayload = 3,        // payload and CRC not complete within the time budget
    kxeException = 4,      // an exception ended the exchange
    kxeLineEmpty = 5,      // the carrier engine received nothing
    kxeLineMalformed = 6,  // the carried frame is malformed
    kxeLineCrc = 7,        // the carried frame has a wrong CRC
    kxeForeignHeader = 10, // the bus engine skipped a frame with other header values
};

// One finished request/answer exchange, for whoever keeps a log of the line.
struct KxExchangeTrace {
    std::string_view Request; // payload sent
    std::string_view Answer;  // payload accepted; empty when the exchange failed
    bool Ok = false;
    bool Cancelled = false;
    int LastError = 0;
    std::int64_t ElapsedMs = 0;
};

class TKxComPack {
public:
    using NotifyEvent = std::function<void(TKxComPack& sender)>;
    using ExceptionEvent = std::function<void(TKxComPack& sender, std::string_view message)>;

    explicit TKxComPack(KxClock& clock = KxClock::System());
    virtual ~TKxComPack() = default;
    TKxComPack(const TKxComPack&) = delete;
    TKxComPack& operator=(const TKxComPack&) = delete;

    std::string StartString = "h"; // opens every received frame
    std::string SendHead = "h";    // opens every sent frame
    int MaxRxDataLenShort = 255;
    int MaxTxDataLenShort = 128;
    int MaxRxDataLenLong = 1024;
    int MaxTxDataLenLong = 1024;
    bool Long = false;     // 16-bit length field instead of two copies of an 8-bit one
    int WaitTimeOut = 300; // ms allowed for receiving one frame
    TKxCustomComPort* ComPort = nullptr;
    bool NoCRCOnSendHead = false;
    bool AutoPackID = true;
    int Attempts = 1;
    // Carrier engine: when set, every frame travels as the payload of one of its frames.
    TKxComPack* PackLine = nullptr;
    // Receive whole maximum-size frames, for peers that pad every frame to that size.
    bool RcvFixedLen = false;

    NotifyEvent OnBeforeSend;
    NotifyEvent OnAfterSend;
    // SendReceive gave up: no acceptable answer after the last attempt, or an exception.
    NotifyEvent OnSendReplyError;
    // An exception other than a port failure ended SendPack; the message is for the user.
    ExceptionEvent OnSendException;
    // After every SendReceive, successful or not.
    std::function<void(const KxExchangeTrace&)> OnExchanged;

    int MaxRxDataLen() const { return Long ? MaxRxDataLenLong : MaxRxDataLenShort; }
    int MaxTxDataLen() const { return Long ? MaxTxDataLenLong : MaxTxDataLenShort; }
    int CodingReserve() const { return codingReserve_; }
    // Values outside 0..4 are stored as 2.
    void SetCodingReserve(int bytes);
    // Least time from the end of a reception to the next send; clamped to 0..1000 ms.
    int MinRcvInterval() const { return minRcvInterval_; }
    void SetMinRcvInterval(int ms);
    // Least time between two sends; clamped to 0..1000 ms.
    int MinSendInterval() const { return minSendInterval_; }
    void SetMinSendInterval(int ms);
    // The pack IDs drawn from now on follow from `seed`, so that a test or a fuzz input
    // replays the same exchange; by default they follow the time of day.
    void SeedPackIds(unsigned seed) { random_.seed(seed); }

    int LastError = kxeNone;
    // One-shot receive time-out in ms for the next exchange (every attempt of it); 0 means
    // WaitTimeOut.
    int NextWaitTimeOut = 0;
    TKxCustomComPackData* CurrentRequest = nullptr;
    std::uint8_t LastPackID = 0;
    std::int64_t LastSendTick;
    std::int64_t LastRcvTick;

    // Receives one frame through the carrier engine.
    virtual bool ReceiveFromLine(TKxCustomComPackData& buffer);
    virtual bool ReceivePack(TKxCustomComPackData& buffer);
    // Sizes a request buffer so that a full payload fits into one frame (and, with a carrier,
    // that frame into one carrier payload).
    virtual void PrepareTxData(TKxCustomComPackData& buffer);
    virtual bool SendPack(TKxCustomComPackData& buffer);
    // One request/answer exchange with up to Attempts tries.
    virtual bool SendReceive(TKxCustomComPackData& request, TKxCustomComPackData& answer);
    // A prepared request buffer of this engine's kind.
    virtual std::unique_ptr<TKxCustomComPackData> NewTxData();

protected:
    enum class Verdict { NoAnswer, Mismatch, Accepted };

    // How a search pass gets its bytes.
    enum class HeadRead {
        MissingBytes, // wait until the missing head bytes are there
        AnyByte,      // wait for any byte, take what is there up to the missing count
        FixedFrame,   // read one whole maximum-size frame
    };

    // State of the search for a frame within one reception.
    struct RxSearch {
        std::string Acc; // bytes taken from the port and not yet judged
        int Budget = 0;  // ms
        std::int64_t Spent = 0;
        bool ExtraPassUsed = false;
    };

    // Puts WaitTimeOut back when a reception ends, however it ends.
    class WaitTimeOutRestorer {
    public:
        explicit WaitTimeOutRestorer(TKxComPack& pack) : pack_(pack), saved_(pack.WaitTimeOut) {}
        ~WaitTimeOutRestorer() { pack_.WaitTimeOut = saved_; }
        WaitTimeOutRestorer(const WaitTimeOutRestorer&) = delete;
        WaitTimeOutRestorer& operator=(const WaitTimeOutRestorer&) = delete;

    private:
        TKxComPack& pack_;
        int saved_;
    };

    // The buffer as the engine's own kind, or null. A class that reports another TypeName is
    // refused even when derived from the kind.
    template <typename TData> static TData* OwnKind(TKxCustomComPackData& buffer) {
        auto* data = dynamic_cast<TData*>(&buffer);
        return data != nullptr && data->TypeName() == data->TData::TypeName() ? data : nullptr;
    }

    KxClock& Clock() const { return clock_; }
    // The one-shot time-out if set (consuming it), else WaitTimeOut.
    int TakeWaitBudget();
    // Starts the search of a reception from ComPort: WaitTimeOut and the port's RxTimeOut
    // hold the budget while it runs.
    RxSearch StartSearch();
    // Takes bytes from ComPort until the accumulator starts with StartString and holds
    // headLen bytes. False when the budget is spent, when a wait fails (a second time, if
    // bytes were still coming in the first time), or on cancel.
    bool SearchHead(RxSearch& search, std::size_t headLen, HeadRead read);
    // Drops the start text of a rejected head so the search moves on.
    void DropStartText(RxSearch& search) const;
    // Drops a frame found wrong after its payload was read. The time the payload took counts
    // against the search, or a line that keeps sending frame-like noise could hold the
    // reception for ever.
    void DropReadFrame(RxSearch& search, std::int64_t payloadStart) const;
    // With AutoPackID draws a fresh pack ID into the buffer, never the last one sent; the ID
    // that goes out is kept in LastPackID.
    void AssignPackID(TKxCustomComPackData& buffer);
    bool SendThroughLine(std::string_view frame) const;
    // Runs a send, turning exceptions into false.
    bool GuardSend(const std::function<bool()>& send);
    // A reception from ComPort: WaitTimeOut is put back and exceptions count as a failure,
    // after which the buffer holds nothing.
    bool GuardedReception(TKxCustomComPackData& answer, const std::function<bool()>& receive);
    // Exchange with exceptions turned into a failure (LastError kxeException when asked) and
    // the outcome told to OnExchanged.
    bool GuardedExchange(TKxCustomComPackData& request, TKxCustomComPackData& answer,
                         bool markException);
    // Tells OnExchanged how an exchange that began at `startedMs` ended.
    void TraceExchange(const TKxCustomComPackData& request, const TKxCustomComPackData& answer,
                       bool ok, std::int64_t startedMs) const;
    // The attempts of SendReceive; the caller has checked the buffers.
    bool Exchange(TKxCustomComPackData& request, TKxCustomComPackData& answer);

    virtual Verdict JudgeAnswer(const TKxCustomComPackData& request,
                                const TKxCustomComPackData& answer) const;
    // The port flushed before each attempt and watched for cancel.
    virtual TKxCustomComPort* ExchangePort() const;

private:
    // The payload length that a head announces, or -1 when its length field is invalid.
    // `head` begins with the start text and holds the length field.
    int HeadLength(std::string_view head) const;
    bool ReceiveFromPort(TKxComPackData& answer);
    bool SendFrame(TKxComPackData& request);
    bool UnpackCarried(std::string_view frame, TKxComPackData& answer);
    std::string BuildFrame(TKxComPackData& request);
    // Sleeps until MinSendInterval and MinRcvInterval have passed.
    void PaceSending();

    KxClock& clock_;
    std::mt19937 random_;
    int codingReserve_ = 0;
    int minRcvInterval_ = 0;
    int minSendInterval_ = 0;
};

} // namespace mdrv
