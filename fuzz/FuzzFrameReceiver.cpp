// Arbitrary bytes on the line, in arbitrary pieces, to the receivers of both packet engines:
// they must end within their budget, never read past a frame and never fail an invariant of
// the answer buffer.
#include "link/KxCom485Pack.h"
#include "link/KxComPack.h"
#include "link/MemoryPort.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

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
    if (answer.Length < 0 || answer.Length > answer.Capacity || answer.ReadPos > answer.Length) {
        std::abort();
    }
    // A reception may run over its budget by at most the time a late piece takes.
    if (clock.NowMs() - start > 3 * 400 + 1000) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        Receive<mdrv::TKxComPack, mdrv::TKxComPackData>(bytes, false);
        break;
    case 1:
        Receive<mdrv::TKxComPack, mdrv::TKxComPackData>(bytes, true);
        break;
    default:
        Receive<mdrv::TKxCom485Pack, mdrv::TKxCom485PackData>(bytes, false);
        break;
    }
    return 0;
}
