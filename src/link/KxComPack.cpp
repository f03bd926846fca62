/*
 * Turns payload buffers into frames on a serial port, or inside the frames of a carrier engine,
 * and finds, checks and unpacks the frames that come back. SendPack paces against the last send
 * and reception, assigns a pack ID and writes the frame. ReceivePack searches the incoming bytes
 * for the start text within a time budget, checks length and CRC and copies the payload into the
 * buffer. SendReceive runs these for up to Attempts tries, flushing the port before each and
 * letting JudgeAnswer decide whether an answer belongs to the request. LastError, the tick fields
 * and the one-shot NextWaitTimeOut are state these steps read and set in turn.
 */
#include "link/KxComPack.h"

#include "link/KxFrameBytes.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace mdrv {

using namespace frame;

namespace {

// Upper bound for both pacing intervals set through the setters.
constexpr int MaxInterval = 1000;

std::int64_t TimeLeft(int interval, std::int64_t since, std::int64_t now) {
    // A zero interval means no wait; otherwise the rest of the interval, never negative: interval
    // 50, since 100, now 120 gives 30, and now 200 gives 0.
    return interval == 0 ? 0 : std::max<std::int64_t>(interval - (now - since), 0);
}

// Where the fields of a frame that the engine receives lie.
PackLayout ReceivedLayout(const TKxComPack& pack) {
    return PackLayout{pack.StartString.size(), pack.Long};
}

unsigned TimeSeed() {
    // Pack IDs differ between runs unless SeedPackIds is called.
    return static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count());
}

} // namespace

TKxComPack::TKxComPack(KxClock& clock)
    : LastSendTick(clock.NowMs()), LastRcvTick(clock.NowMs()), clock_(clock), random_(TimeSeed()) {}

void TKxComPack::SetCodingReserve(int bytes) {
    // Example: 3 is kept, while -1 or 5 become 2.
    codingReserve_ = bytes >= 0 && bytes <= 4 ? bytes : 2;
}

void TKxComPack::SetMinRcvInterval(int ms) {
    minRcvInterval_ = std::clamp(ms, 0, MaxInterval);
}

void TKxComPack::SetMinSendInterval(int ms) {
    minSendInterval_ = std::clamp(ms, 0, MaxInterval);
}

void TKxComPack::PrepareTxData(TKxCustomComPackData& buffer) {
    int usable = MaxTxDataLen();
    if (PackLine != nullptr) {
        // With a carrier the whole frame must fit into one carrier payload: if FrameSize(0) were
        // 5, usable 128 and the carrier's MaxTxDataLen 100, the frame would be 133 bytes and
        // usable drops by 33 to 95.
        const int frame = static_cast<int>(PackLayout{SendHead.size()}.FrameSize(0)) + usable;
        usable -= std::max(frame - PackLine->MaxTxDataLen(), 0);
    }
    buffer.SetCapacity(usable);
    buffer.CodingReserve = codingReserve_;
}

std::unique_ptr<TKxCustomComPackData> TKxComPack::NewTxData() {
    auto buffer = std::make_unique<TKxComPackData>();
    PrepareTxData(*buffer);
    return buffer;
}

bool TKxComPack::SendPack(TKxCustomComPackData& buffer) {
    // Reset on every call, so each attempt of Exchange starts with kxeNone.
    LastError = kxeNone;
    auto* request = OwnKind<TKxComPackData>(buffer);
    if (request == nullptr || (ComPort == nullptr && PackLine == nullptr)) {
        return false;
    }
    return GuardSend([this, request] { return SendFrame(*request); });
}

bool TKxComPack::SendFrame(TKxComPackData& request) {
    // Pacing comes first, so even a request refused below waits out the intervals.
    PaceSending();
    if (request.Capacity < 1 || request.Capacity > MaxTxDataLen()) {
        return false;
    }
    // Set before OnBeforeSend so the hook can see and change the request; the encoded and length
    // checks below run on what the hook leaves.
    CurrentRequest = &request;
    if (OnBeforeSend) {
        OnBeforeSend(*this);
    }
    // Refused before a pack ID is drawn, so the IDs of frames actually sent never repeat.
    if (request.Flags.Contains(KxPackFlag::pfEncoded)) {
        return false;
    }
    // A payload longer than the length field can say would go out with a wrong length.
    if (request.Length > (Long ? 0xFFFF : 0xFF)) {
        return false;
    }
    const std::string frame = BuildFrame(request);
    // Through a carrier, LastSendTick is not moved and OnAfterSend is not called.
    if (PackLine != nullptr) {
        return SendThroughLine(frame);
    }
    // The drain wait only paces the line; an answer that does not come shows any failure.
    ComPort->WriteStr(frame, -1);
    // Taken after the write returns, so MinSendInterval counts from the end of the send.
    LastSendTick = clock_.NowMs();
    if (OnAfterSend) {
        OnAfterSend(*this);
    }
    return true;
}

std::string TKxComPack::BuildFrame(TKxComPackData& request) {
    // The pfLong flag in the flags byte always follows the engine's Long setting, whatever the
    // caller set.
    if (Long) {
        request.Flags.Include(KxPackFlag::pfLong);
    } else {
        request.Flags.Exclude(KxPackFlag::pfLong);
    }
    AssignPackID(request);
    const std::string_view payload =
        std::string_view(request.Buffer).substr(0, static_cast<std::size_t>(request.Length));
    return BuildPackFrame(SendHead, request.FlagsByte(), request.PackID, payload, Long,
                          NoCRCOnSendHead ? SendHead.size() : 0);
}

void TKxComPack::AssignPackID(TKxCustomComPackData& buffer) {
    if (AutoPackID) {
        auto id = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(random_));
        // A repeat of the last ID is bumped by one, wrapping in the 8-bit type: 255 drawn right
        // after 255 becomes 0.
        if (id == LastPackID) {
            ++id;
        }
        buffer.PackID = id;
    }
    // Without AutoPackID the caller's ID is sent and only recorded.
    LastPackID = buffer.PackID;
}

void TKxComPack::PaceSending() {
    const std::int64_t now = clock_.NowMs();
    // The longer remaining wait wins: 40 ms left of MinSendInterval and 25 ms of MinRcvInterval
    // sleep 40 ms; with both spent it sleeps 0.
    const std::int64_t wait = std::max(TimeLeft(minSendInterval_, LastSendTick, now),
                                       TimeLeft(minRcvInterval_, LastRcvTick, now));
    clock_.SleepMs(static_cast<int>(wait));
}

bool TKxComPack::SendThroughLine(std::string_view frame) const {
    auto carrier = PackLine->NewTxData();
    // A frame that does not fit must not leave as a cut or empty carrier payload.
    if (!carrier->WriteBuf(frame.data(), static_cast<int>(frame.size()))) {
        return false;
    }
    return PackLine->SendPack(*carrier);
}

bool TKxComPack::GuardSend(const std::function<bool()>& send) {
    try {
        return send();
    } catch (const KxPortError&) {
        return false;
    } catch (const std::exception& error) {
        if (OnSendException) {
            OnSendException(*this, error.what());
        }
        return false;
    }
}

int TKxComPack::TakeWaitBudget() {
    // The one-shot is cleared once read, so it applies to a single reception.
    const int budget = NextWaitTimeOut != 0 ? NextWaitTimeOut : WaitTimeOut;
    NextWaitTimeOut = 0;
    return budget;
}

TKxComPack::RxSearch TKxComPack::StartSearch() {
    RxSearch search;
    search.Budget = TakeWaitBudget();
    // WaitTimeOut holds the budget while the reception runs; the restorer in GuardedReception puts
    // the old value back.
    WaitTimeOut = search.Budget;
    ComPort->SetRxTimeOut(search.Budget);
    return search;
}

bool TKxComPack::ReceivePack(TKxCustomComPackData& buffer) {
    LastError = kxeNone;
    auto* answer = OwnKind<TKxComPackData>(buffer);
    if (answer == nullptr) {
        return false;
    }
    answer->SetCapacity(MaxRxDataLen());
    if (PackLine != nullptr) {
        // The carrier path does its own checks and does not move LastRcvTick.
        return ReceiveFromLine(buffer);
    }
    const bool received = GuardedReception(*answer, [&] { return ReceiveFromPort(*answer); });
    // Moved after every reception from the port, successful or not, so MinRcvInterval counts from
    // the end of the last attempt to receive.
    LastRcvTick = clock_.NowMs();
    return received;
}

bool TKxComPack::GuardedReception(TKxCustomComPackData& answer,
                                  const std::function<bool()>& receive) {
    const WaitTimeOutRestorer restorer(*this);
    bool received = false;
    try {
        // Without a ComPort the receive function is not called at all.
        received = ComPort != nullptr && receive();
    } catch (const std::exception&) {
        received = false;
    }
    // A rejected frame may have left its values behind; a failed reception returns none.
    if (!received) {
        answer.Clear();
    }
    return received;
}

bool TKxComPack::ReceiveFromPort(TKxComPackData& answer) {
    RxSearch search = StartSearch();
    const PackLayout layout = ReceivedLayout(*this);
    const std::size_t headLen = layout.HeadSize();
    // A fixed-length peer is read one maximum-size frame per pass; otherwise a pass waits for the
    // bytes the head still lacks.
    const HeadRead read = RcvFixedLen ? HeadRead::FixedFrame : HeadRead::MissingBytes;
    while (SearchHead(search, headLen, read)) {
        const int length = HeadLength(search.Acc);
        // A length outside 0..MaxRxDataLen marks a false start text; only that text is dropped, so
        // a real head behind it can still be found.
        if (length < 0) {
            DropStartText(search);
            continue;
        }
        const std::uint8_t flags = layout.Flags(search.Acc);
        answer.SetFlagsByte(flags);
        answer.PackID = layout.PackId(search.Acc);
        // CrcMatches gets the end of the payload within the accumulator.
        const std::size_t payloadEnd = headLen + static_cast<std::size_t>(length);
        const std::size_t frameLen = layout.FrameSize(static_cast<std::size_t>(length));
        const std::int64_t payloadStart = clock_.NowMs();
        // The head search may already have pulled in part or all of the payload, so only the
        // remainder is read. A short read ends the whole reception, not just this frame.
        if (search.Acc.size() < frameLen) {
            std::string rest;
            if (!ComPort->ReadStrExact(rest, static_cast<int>(frameLen - search.Acc.size()))) {
                LastError = kxePayload;
                return false;
            }
            search.Acc += rest;
        }
        // Encoded frames cannot be undone here; bad CRCs are waited out as a time-out.
        const bool accepted = (flags & EncodedBit) == 0 && CrcMatches(search.Acc, payloadEnd);
        if (accepted) {
            search.Acc.copy(answer.Buffer.data(), static_cast<std::size_t>(length), headLen);
            answer.SetLength(length);
            return true;
        }
        // A rejected frame drops the whole accumulator, not just its start text, and its read time
        // is charged to the budget.
        DropReadFrame(search, payloadStart);
    }
    LastError = kxeNoHead;
    return false;
}

int TKxComPack::HeadLength(std::string_view head) const {
    const int length = ReceivedLayout(*this).Length(head);
    // In short mode with MaxRxDataLen 255, a head announcing 300 gives -1.
    return length >= 0 && length <= MaxRxDataLen() ? length : -1;
}

bool TKxComPack::SearchHead(RxSearch& search, std::size_t headLen, HeadRead read) {
    TKxCustomComPort& port = *ComPort;
    const std::size_t head = StartString.size();
    // Only time spent in passes counts against the budget; a cancelled port stops the search at
    // the next pass.
    while (search.Spent < search.Budget && !port.Cancelled()) {
        const std::int64_t passStart = clock_.NowMs();
        std::string got;
        if (read == HeadRead::FixedFrame) {
            const auto frame = static_cast<int>(
                PackLayout{head}.FrameSize(static_cast<std::size_t>(MaxRxDataLen())));
            // A failed fixed read charges its time and tries again until the budget is spent.
            if (!port.ReadStrExact(got, frame)) {
                search.Spent += clock_.NowMs() - passStart;
                continue;
            }
        } else if (search.Acc.size() < headLen) {
            const auto missing = static_cast<int>(headLen - search.Acc.size());
            const int remaining = static_cast<int>(search.Budget - search.Spent);
            // AnyByte waits with a count of 0, then reads up to the missing count from what is
            // buffered.
            if (!port.WaitForCount(read == HeadRead::AnyByte ? 0 : missing, remaining)) {
                // Bytes still coming in earn one more pass, and the failed wait is not charged.
                if (search.ExtraPassUsed || port.BufferedCount() == 0) {
                    return false;
                }
                search.ExtraPassUsed = true;
                continue;
            }
            port.ReadStr(got, std::min(missing, port.BufferedCount()));
        }
        search.Spent += clock_.NowMs() - passStart;
        search.Acc += got;
        if (search.Acc.size() < headLen) {
            continue;
        }
        // When the accumulator already held a whole head, as after DropStartText, no bytes were
        // read and the search goes straight to the start text.
        const auto start = search.Acc.find(StartString);
        if (start == std::string::npos) {
            // The start text may be split over two passes.
            search.Acc.erase(0, search.Acc.size() - (head - 1));
            continue;
        }
        search.Acc.erase(0, start);
        // Bytes before the start text are dropped; if too few remain for a head, the loop reads
        // more.
        if (search.Acc.size() >= headLen) {
            return true;
        }
    }
    return false;
}

void TKxComPack::DropReadFrame(RxSearch& search, std::int64_t payloadStart) const {
    search.Spent += clock_.NowMs() - payloadStart;
    search.Acc.clear();
}

void TKxComPack::DropStartText(RxSearch& search) const {
    // At least one byte, or an empty start text would find the same head forever.
    search.Acc.erase(0, std::max<std::size_t>(StartString.size(), 1));
}

bool TKxComPack::ReceiveFromLine(TKxCustomComPackData& buffer) {
    LastError = kxeNone;
    auto* answer = OwnKind<TKxComPackData>(buffer);
    if (answer == nullptr || PackLine == nullptr) {
        return false;
    }
    answer->SetCapacity(MaxRxDataLen());
    // Consumed here too: a one-shot left standing would lengthen every later exchange.
    const int wanted = TakeWaitBudget();
    const int carrierBudget =
        PackLine->NextWaitTimeOut != 0 ? PackLine->NextWaitTimeOut : PackLine->WaitTimeOut;
    // The carrier's budget is raised to ours only when shorter, through its own one-shot: wanted
    // 800 with a carrier WaitTimeOut of 300 sets its NextWaitTimeOut to 800.
    if (carrierBudget < wanted) {
        PackLine->NextWaitTimeOut = wanted;
    }
    const auto carrier = PackLine->NewTxData();
    bool received = false;
    // The carried frame arrives as the payload of a carrier frame, received into a buffer of the
    // carrier's own kind.
    if (!PackLine->ReceivePack(*carrier)) {
        LastError = kxeLineEmpty;
    } else {
        received = UnpackCarried(
            std::string_view(carrier->Buffer).substr(0, std::size_t(carrier->Length)), *answer);
    }
    if (!received) {
        answer->Clear();
    }
    return received;
}

bool TKxComPack::UnpackCarried(std::string_view frame, TKxComPackData& answer) {
    const PackLayout layout = ReceivedLayout(*this);
    // The head is read only when the frame is at least as long as an empty frame. The frame must
    // then be exactly as long as its length field says, with no trailing bytes.
    const int length = frame.size() >= layout.FrameSize(0) ? HeadLength(frame) : -1;
    if (length < 0 || frame.size() != layout.FrameSize(static_cast<std::size_t>(length))) {
        LastError = kxeLineMalformed;
        return false;
    }
    const std::uint8_t flags = layout.Flags(frame);
    answer.SetFlagsByte(flags);
    answer.PackID = layout.PackId(frame);
    // An encoded frame fails with LastError left as it was, and ReceiveFromLine then clears the
    // buffer.
    if ((flags & EncodedBit) != 0) {
        return false;
    }
    // The CRC is checked over everything before the last CrcSize bytes.
    if (!CrcMatches(frame, frame.size() - CrcSize)) {
        LastError = kxeLineCrc;
        return false;
    }
    const std::string_view payload = layout.Payload(frame);
    payload.copy(answer.Buffer.data(), payload.size());
    answer.SetLength(length);
    return true;
}

bool TKxComPack::SendReceive(TKxCustomComPackData& request, TKxCustomComPackData& answer) {
    LastError = kxeNone;
    if (OwnKind<TKxComPackData>(request) == nullptr || OwnKind<TKxComPackData>(answer) == nullptr) {
        return false;
    }
    // Unlike in the bus engine, an exception here sets LastError to kxeException.
    return GuardedExchange(request, answer, true);
}

bool TKxComPack::GuardedExchange(TKxCustomComPackData& request, TKxCustomComPackData& answer,
                                 bool markException) {
    const std::int64_t started = clock_.NowMs();
    bool ok = false;
    try {
        ok = Exchange(request, answer);
    } catch (...) {
        if (markException) {
            LastError = kxeException;
        }
        if (OnSendReplyError) {
            OnSendReplyError(*this);
        }
    }
    TraceExchange(request, answer, ok, started);
    return ok;
}

void TKxComPack::TraceExchange(const TKxCustomComPackData& request,
                               const TKxCustomComPackData& answer, bool ok,
                               std::int64_t startedMs) const {
    if (!OnExchanged) {
        return;
    }
    const TKxCustomComPort* port = ExchangePort();
    KxExchangeTrace trace;
    // The trace holds views into the buffers, not copies.
    trace.Request = std::string_view(request.Buffer).substr(0, std::size_t(request.Length));
    if (ok) {
        trace.Answer = std::string_view(answer.Buffer).substr(0, std::size_t(answer.Length));
    }
    trace.Ok = ok;
    trace.Cancelled = port != nullptr && port->Cancelled();
    trace.LastError = LastError;
    trace.ElapsedMs = clock_.NowMs() - startedMs;
    OnExchanged(trace);
}

bool TKxComPack::Exchange(TKxCustomComPackData& request, TKxCustomComPackData& answer) {
    // ReceivePack consumes NextWaitTimeOut, so it is saved here and put back before each attempt's
    // reception.
    const int oneShot = NextWaitTimeOut;
    CurrentRequest = &request;
    for (int attempt = 1; attempt <= Attempts; ++attempt) {
        TKxCustomComPort* port = ExchangePort();
        if (port != nullptr) {
            // Flushing drops late bytes from an earlier attempt, so they cannot be judged as this
            // attempt's answer.
            port->FlushOutput();
            port->FlushInput();
        }
        Verdict verdict = Verdict::NoAnswer;
        // The virtual SendPack and ReceivePack run here, so a derived engine's checks and
        // LastError rules apply to each attempt.
        if (SendPack(request)) {
            // Every attempt gets the longer time-out the caller asked for.
            NextWaitTimeOut = oneShot;
            if (ReceivePack(answer)) {
                verdict = JudgeAnswer(request, answer);
            }
        }
        if (verdict == Verdict::Accepted) {
            return true;
        }
        // A cancel ends the exchange without OnSendReplyError.
        if (port != nullptr && port->Cancelled()) {
            return false;
        }
        // A device that answers, only not to this request, is no failure of the line.
        if (attempt == Attempts && verdict == Verdict::Mismatch) {
            return false;
        }
    }
    // Reached when no attempt got an acceptable answer, or when Attempts is 0 or less and no
    // attempt ran.
    if (OnSendReplyError) {
        OnSendReplyError(*this);
    }
    return false;
}

TKxComPack::Verdict TKxComPack::JudgeAnswer(const TKxCustomComPackData& request,
                                            const TKxCustomComPackData& answer) const {
    const auto& flags = static_cast<const TKxComPackData&>(answer).Flags;
    // A frame without the answer flag counts as no answer, so the next attempt follows.
    if (!flags.Contains(KxPackFlag::pfAnswer)) {
        return Verdict::NoAnswer;
    }
    // pfRcvLong in the answer makes even a matching ID a mismatch.
    const bool matches = answer.PackID == request.PackID && !flags.Contains(KxPackFlag::pfRcvLong);
    return matches ? Verdict::Accepted : Verdict::Mismatch;
}

TKxCustomComPort* TKxComPack::ExchangePort() const {
    // The carrier's own ExchangePort decides, so a chain of carriers resolves to the port that
    // ends the chain.
    return PackLine != nullptr ? PackLine->ExchangePort() : ComPort;
}

} // namespace mdrv
