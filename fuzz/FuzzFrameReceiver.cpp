// Arbitrary bytes on the line, in arbitrary pieces, to the receivers of both packet engines:
// they must end within their budget, never read past a frame and never fail an invariant of
// the answer buffer. A fourth mode runs whole exchanges of the point-to-point engine against
// a device whose replies the input scripts: answers to the request, answers to another pack
// ID, raw bytes and silence. An exchange accepts only an answer with the request's pack ID
// that was on the line, and never misses a prompt answer to it.
#include "FuzzCheck.h"
#include "link/KxCom485Pack.h"
#include "link/KxComPack.h"
#include "link/KxFrameBytes.h"
#include "link/MemoryPort.h"
#include "sim/SimLink.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using mdrv::fuzz::Require;

// The first byte chooses the engine and its head; the rest arrives in pieces whose sizes and
// delays come from the data itself.
void DeliverInPieces(mdrv::KxMemoryPort& port, std::string_view bytes) {
    int delay = 0;
    while (!bytes.empty()) {
        const std::size_t piece = 1 + static_cast<unsigned char>(bytes[0]) % 16;
        delay += static_cast<unsigned char>(bytes[0]) % 7;
        port.Deliver(bytes.substr(0, piece), delay);
        bytes.remove_prefix(std::min(piece, bytes.size()));
    }
}

template <typename TPack, typename TData> void Receive(std::string_view bytes, bool longFrames) {
    mdrv::KxVirtualClock clock;
    mdrv::KxMemoryPort port(clock);
    TPack pack(clock);
    pack.StartString = pack.SendHead = "Data";
    pack.Long = longFrames;
    pack.WaitTimeOut = 400;
    pack.ComPort = &port;
    DeliverInPieces(port, bytes);
    TData answer;
    const std::int64_t start = clock.NowMs();
    pack.ReceivePack(answer);
    Require(answer.Length >= 0 && answer.Length <= answer.Capacity &&
            answer.ReadPos <= answer.Length);
    // A reception may run over its budget by at most the time a late piece takes.
    Require(clock.NowMs() - start <= 3 * 400 + 1000);
}

// The device side of scripted exchanges: for each request it hears, the next control byte of
// the input says what comes back. Bits 0-1: silence, an answer with the request's pack ID, an
// answer with another ID, or raw bytes; bits 3-4: the delay in steps of 150 ms; bit 2: one
// more item follows. Payloads and raw bytes are length-prefixed chunks of the input.
class ScriptedDevice {
public:
    ScriptedDevice(std::string_view script, mdrv::TKxComPack& pack, mdrv::KxMemoryPort& port,
                   mdrv::KxVirtualClock& clock)
        : script_(script), pack_(pack), port_(port), clock_(clock) {}

    void Reply() {
        firstIsPromptAnswer_ = false;
        bool first = true;
        bool more = true;
        while (more && !script_.empty()) {
            const auto control = static_cast<std::uint8_t>(script_[0]);
            script_.remove_prefix(1);
            more = (control & 4) != 0;
            const int delay = (control >> 3) % 4 * 150;
            everyItemPrompt_ = everyItemPrompt_ && delay == 0;
            const int kind = control & 3;
            if (first) {
                firstIsPromptAnswer_ = kind == 1 && delay == 0;
                first = false;
            }
            SendItem(kind, delay);
        }
    }

    // The request of this attempt has a prompt answer first, and no reply so far came late.
    bool MustAccept() const { return firstIsPromptAnswer_ && everyItemPrompt_; }

    // The payload was on the line as an answer with this pack ID, or among the bytes in the
    // order they arrived: raw pieces delivered one after the other can make a frame between
    // them.
    bool WasSent(std::uint8_t packId, std::string_view payload) const {
        const bool framed = std::find(framed_.begin(), framed_.end(),
                                      std::pair{packId, std::string(payload)}) != framed_.end();
        return framed || Line().find(payload) != std::string::npos;
    }

private:
    // Everything delivered, in the order of arrival: by due time, then as delivered.
    std::string Line() const {
        std::vector<std::pair<std::int64_t, std::string>> arrivals = delivered_;
        std::stable_sort(arrivals.begin(), arrivals.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::string line;
        for (const auto& [due, bytes] : arrivals) {
            line += bytes;
        }
        return line;
    }

    void Deliver(std::string bytes, int delay) {
        port_.Deliver(bytes, delay);
        delivered_.emplace_back(clock_.NowMs() + delay, std::move(bytes));
    }

    void SendItem(int kind, int delay) {
        if (kind == 0) {
            return;
        }
        std::string chunk = mdrv::fuzz::TakeChunk(script_).value_or(std::string());
        if (kind == 3) {
            Deliver(std::move(chunk), delay);
            return;
        }
        chunk.resize(std::min<std::size_t>(chunk.size(), 200));
        const std::uint8_t request = pack_.LastPackID;
        const auto id = static_cast<std::uint8_t>(kind == 1 ? request : request ^ 0x5A);
        Deliver(mdrv::sim::BuildAnswerFrame(id, chunk), delay);
        framed_.emplace_back(id, std::move(chunk));
    }

    std::string_view script_;
    mdrv::TKxComPack& pack_;
    mdrv::KxMemoryPort& port_;
    mdrv::KxVirtualClock& clock_;
    std::vector<std::pair<std::uint8_t, std::string>> framed_;
    std::vector<std::pair<std::int64_t, std::string>> delivered_; // due time and bytes
    bool firstIsPromptAnswer_ = false;
    bool everyItemPrompt_ = true;
};

void Exchange(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    mdrv::KxVirtualClock clock;
    mdrv::KxMemoryPort port(clock);
    mdrv::TKxComPack pack(clock);
    pack.StartString = pack.SendHead = std::string(mdrv::frame::DeviceStartText);
    pack.WaitTimeOut = 400;
    pack.Attempts = 1 + static_cast<std::uint8_t>(bytes[0]) % 3;
    pack.SeedPackIds(static_cast<std::uint8_t>(bytes[0]));
    pack.ComPort = &port;
    ScriptedDevice device(bytes.substr(1), pack, port, clock);
    bool mustAccept = false;
    port.Peer = [&](std::string_view) {
        device.Reply();
        mustAccept = mustAccept || device.MustAccept();
    };
    mdrv::TKxComPackData request;
    request.SetCapacity(pack.MaxTxDataLen());
    request.WriteText("request");
    mdrv::TKxComPackData answer;
    const std::int64_t start = clock.NowMs();
    const bool accepted = pack.SendReceive(request, answer);
    if (accepted) {
        Require(answer.PackID == request.PackID &&
                answer.Flags.Contains(mdrv::KxPackFlag::pfAnswer));
        Require(device.WasSent(answer.PackID,
                               std::string_view(answer.Buffer.data(), std::size_t(answer.Length))));
    }
    Require(accepted || !mustAccept);
    Require(clock.NowMs() - start <= pack.Attempts * (400 + 1000));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0:
        Receive<mdrv::TKxComPack, mdrv::TKxComPackData>(bytes, false);
        break;
    case 1:
        Receive<mdrv::TKxComPack, mdrv::TKxComPackData>(bytes, true);
        break;
    case 2:
        Receive<mdrv::TKxCom485Pack, mdrv::TKxCom485PackData>(bytes, false);
        break;
    default:
        Exchange(bytes);
        break;
    }
    return 0;
}
