/*
 * Sends and receives frames on a shared RS-485 bus, reusing the generic engine's guards, head
 * search and retry loop. A send assigns a pack ID and keeps a copy of the request in lastRequest_.
 * It then waits until MinInterval has passed since the last bus reception and writes a frame whose
 * head carries the header values and a bus wait code. A reception searches for a head, checks its
 * CRC and reads the payload. When asked, it skips frames whose header values differ from
 * lastRequest_, and it skips requests echoed during SendReceive. JudgeAnswer treats a header
 * mismatch as no answer and a pack ID mismatch as a mismatch.
 */
#include "link/KxCom485Pack.h"

#include "link/KxFrameBytes.h"

#include <algorithm>
#include <exception>

namespace mdrv {

using namespace frame;

namespace {

bool SameHeader(const TKxCom485PackData& a, const TKxCom485PackData& b) {
    return a.HeadWord == b.HeadWord && a.HeadByte1 == b.HeadByte1 && a.HeadByte2 == b.HeadByte2;
}

} // namespace

TKxCom485Pack::TKxCom485Pack(KxClock& clock) : TKxComPack(clock) {}

std::uint8_t TKxCom485Pack::BusWaitCode() const {
    // Steps of 100 ms above 300 ms, floored at 0 and cut to three bits: BusWaitTime 550 gives (550
    // - 300) / 100 = 2, and anything up to 399 gives 0.
    return static_cast<std::uint8_t>(std::max(0, (BusWaitTime - 300) / 100) & 0x07);
}

std::unique_ptr<TKxCustomComPackData> TKxCom485Pack::NewTxData() {
    auto buffer = std::make_unique<TKxCom485PackData>();
    PrepareTxData(*buffer);
    return buffer;
}

bool TKxCom485Pack::SendPack(TKxCustomComPackData& buffer) {
    // Capacity must lie in 1..MaxTxDataLen and a port or carrier must be set; LastError is left as
    // it was, unlike in the base engine's SendPack.
    auto* request = OwnKind<TKxCom485PackData>(buffer);
    if (request == nullptr || (ComPort == nullptr && PackLine == nullptr) ||
        request->Capacity < 1 || request->Capacity > MaxTxDataLen()) {
        return false;
    }
    return GuardSend([this, request] { return SendBusFrame(*request); });
}

bool TKxCom485Pack::SendBusFrame(TKxCom485PackData& request) {
    // The length field would cut a longer payload.
    if (request.Length > MaxBusDataLen) {
        return false;
    }
    // Set before OnBeforeSend so the hook sees the request being sent.
    CurrentRequest = &request;
    if (OnBeforeSend) {
        OnBeforeSend(*this);
    }
    const std::string frame = BuildBusFrame(request);
    // Through a carrier the bus wait and OnAfterSend are both skipped.
    if (PackLine != nullptr) {
        return SendThroughLine(frame);
    }
    WaitForQuietBus();
    ComPort->WriteStr(frame, -1);
    if (OnAfterSend) {
        OnAfterSend(*this);
    }
    return true;
}

std::string TKxCom485Pack::BuildBusFrame(TKxCom485PackData& request) {
    // The ID is assigned before the copy, so lastRequest_ holds the ID that actually goes out;
    // ReceiveBusFrame compares received header values against this copy.
    AssignPackID(request);
    lastRequest_.Assign(request);
    const BusHead head{request.PackID,   request.FlagsByte(), BusWaitCode(),
                       request.HeadWord, request.HeadByte1,   request.HeadByte2};
    return frame::BuildBusFrame(
        SendHead, head,
        std::string_view(request.Buffer).substr(0, static_cast<std::size_t>(request.Length)));
}

void TKxCom485Pack::WaitForQuietBus() {
    // With MinInterval 20 and the last bus reception 5 ms ago this sleeps 15 ms; at 20 ms or more
    // it sends at once.
    const std::int64_t since = Clock().NowMs() - lastBusRcvTick_;
    if (since < MinInterval) {
        Clock().SleepMs(static_cast<int>(MinInterval - since));
    }
}

bool TKxCom485Pack::ReceivePack(TKxCustomComPackData& buffer) {
    auto* answer = OwnKind<TKxCom485PackData>(buffer);
    if (answer == nullptr) {
        return false;
    }
    // This reception reads from ComPort only, even when PackLine is set; GuardedReception fails at
    // once without a ComPort.
    answer->SetCapacity(MaxRxDataLen());
    return GuardedReception(*answer, [&] { return ReceiveBusFrame(*answer); });
}

bool TKxCom485Pack::ReceiveBusFrame(TKxCom485PackData& answer) {
    RxSearch search = StartSearch();
    const BusLayout layout{StartString.size()};
    const std::size_t headLen = layout.HeadSize();
    while (SearchHead(search, headLen, HeadRead::AnyByte)) {
        const std::string_view bytes = search.Acc;
        const int length = layout.Length(bytes);
        // PackID and flags are stored before the length and CRC checks; if the whole search fails,
        // GuardedReception clears them.
        answer.PackID = layout.PackId(bytes);
        answer.SetFlagsByte(layout.RawFlags(bytes) & BusLayout::WireFlagBits);
        if (length > MaxRxDataLen()) {
            DropStartText(search);
            continue;
        }
        answer.HeadWord = layout.HeadWord(bytes);
        answer.HeadByte1 = layout.HeadByte1(bytes);
        answer.HeadByte2 = layout.HeadByte2(bytes);
        // Only the start text goes: a stray start byte makes a real head fail here, and that
        // head begins within the bytes just judged.
        if (!layout.HeadCrcMatches(bytes)) {
            DropStartText(search);
            continue;
        }
        const std::size_t frameLen = layout.FrameSize(static_cast<std::size_t>(length));
        const std::int64_t payloadStart = Clock().NowMs();
        if (search.Acc.size() < frameLen) {
            std::string rest;
            if (!ComPort->ReadStrExact(rest, static_cast<int>(frameLen - search.Acc.size()))) {
                LastError = kxePayload;
                return false;
            }
            search.Acc += rest;
        }
        // The payload sits right after the head in the accumulator.
        search.Acc.copy(answer.Buffer.data(), static_cast<std::size_t>(length), headLen);
        answer.SetLength(length);
        // Moved before the header and echo checks, so frames skipped below still count as bus
        // traffic for WaitForQuietBus.
        lastBusRcvTick_ = Clock().NowMs();
        // kxeForeignHeader stays in LastError even when a later frame is accepted.
        if (CheckRcvAttr && !SameHeader(answer, lastRequest_)) {
            LastError = kxeForeignHeader;
            DropReadFrame(search, payloadStart);
            continue;
        }
        // A half-duplex adapter hands the station its own request back before the answer.
        if (awaitingAnswer_ && answer.Flags.Contains(Kx485PackFlag::pf485Request)) {
            DropReadFrame(search, payloadStart);
            continue;
        }
        return true;
    }
    LastError = kxeNoHead;
    return false;
}

bool TKxCom485Pack::SendReceive(TKxCustomComPackData& request, TKxCustomComPackData& answer) {
    if (OwnKind<TKxCom485PackData>(request) == nullptr ||
        OwnKind<TKxCom485PackData>(answer) == nullptr) {
        return false;
    }
    // Cleared again after the exchange, so a ReceivePack on its own takes requests too.
    awaitingAnswer_ = true;
    // The bus engine leaves LastError as the failed step set it, even after an exception.
    const bool ok = GuardedExchange(request, answer, false);
    awaitingAnswer_ = false;
    return ok;
}

TKxComPack::Verdict TKxCom485Pack::JudgeAnswer(const TKxCustomComPackData& request,
                                               const TKxCustomComPackData& answer) const {
    // The casts hold because SendReceive refused buffers of any other kind.
    const auto& sent = static_cast<const TKxCom485PackData&>(request);
    const auto& got = static_cast<const TKxCom485PackData&>(answer);
    // Without the header check a reception may still bring a frame for other header values.
    if (!SameHeader(got, sent)) {
        return Verdict::NoAnswer;
    }
    // Same header values with another pack ID is a mismatch, which on the last attempt ends the
    // exchange without OnSendReplyError.
    return got.PackID == sent.PackID ? Verdict::Accepted : Verdict::Mismatch;
}

} // namespace mdrv
