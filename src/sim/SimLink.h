#pragma once
// The simulated device's side of the serial line: it finds request frames in the bytes it
// receives, has SimDevice answer them, and frames the answers, with optional faults and
// with the time the answer takes at 38400 baud 8E1.

#include "sim/SimDevice.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mdrv::sim {

enum class FaultMode {
    None,
    Silent,        // never answers
    BadCrcFirst,   // each answer goes out first with a broken CRC, then intact
    WrongPackId,   // answers carry another pack ID
    GarbagePrefix, // stray bytes, a false start text among them, precede each answer
    SplitBytes,    // answers trickle out a few bytes at a time
    DropNth,       // the Nth answer (counted from 1) is never sent
};

struct SimFaults {
    FaultMode mode = FaultMode::None;
    int nth = 1;
};

// "silent", "bad-crc-first", "wrong-pack-id", "garbage-prefix", "split-bytes", "drop-N".
std::optional<SimFaults> ParseFault(std::string_view text);

// Bytes to put on the line `delayMs` after the chunk before them.
struct SimChunk {
    int delayMs = 0;
    std::string bytes;
};

class SimLink {
public:
    static constexpr std::string_view Head = "Data";

    SimLink(SimDevice& device, SimFaults faults = {}, bool emulateBaud = false);

    // Takes received bytes; returns what goes back, in order.
    std::vector<SimChunk> Feed(std::string_view bytes);

    // Every frame seen: `received` true for requests, false for answers sent.
    std::function<void(bool received, std::string_view frame)> OnFrame;

private:
    // A complete, intact request frame at the front of the buffer, removed from it.
    std::optional<std::string> TakeFrame();
    std::vector<SimChunk> AnswerFrame(std::string_view request);
    std::vector<SimChunk> Shape(std::string answer);
    int LineTimeMs(std::size_t bytes) const;

    SimDevice& device_;
    SimFaults faults_;
    bool emulateBaud_;
    std::string received_;
    int answers_ = 0;
};

// A short answer frame: head, length twice, flags, pack ID, payload, CRC-16 low byte first.
std::string BuildAnswerFrame(std::uint8_t packId, std::string_view payload);

} // namespace mdrv::sim
