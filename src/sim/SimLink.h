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
    DropFirstRead, // the first read of the driver or the GPRS texts is never answered
};

struct SimFaults {
    FaultMode mode = FaultMode::None;
    int nth = 1;
};

// "silent", "bad-crc-first", "wrong-pack-id", "garbage-prefix", "split-bytes", "drop-N",
// "drop-first-read".
std::optional<SimFaults> ParseFault(std::string_view text);

// The stage of an exchange at which the device drops the line: its first request there gets
// no answer, and the line goes down as when the adapter is pulled out.
enum class HangupPhase {
    None,
    Ident,   // the type query or the identification query
    Params,  // the parameter block, read or written
    Sects,   // the section table, read or written
    Strings, // the strings, read or written
    End,     // the end of a driver write
    Gprs,    // the GPRS texts, read or written
};

// "ident", "params", "sects", "strings", "end", "gprs".
std::optional<HangupPhase> ParseHangup(std::string_view text);
// Whether a request payload belongs to `phase`.
bool RequestInPhase(std::string_view payload, HangupPhase phase);

// Bytes to put on the line `delayMs` after the chunk before them.
struct SimChunk {
    int delayMs = 0;
    std::string bytes;
};

class SimLink {
public:
    SimLink(SimDevice& device, SimFaults faults = {}, bool emulateBaud = false);

    // Takes received bytes; returns what goes back, in order. Once the line is hung up,
    // nothing more is taken or answered.
    std::vector<SimChunk> Feed(std::string_view bytes);

    // The first request of `phase` hangs the line up instead of being answered.
    void HangUpAt(HangupPhase phase) { hangup_ = phase; }
    bool HungUp() const { return hungUp_; }

    // Every frame seen: `received` true for requests, false for answers sent.
    std::function<void(bool received, std::string_view frame)> OnFrame;

private:
    // A complete, intact request frame at the front of the buffer, removed from it.
    std::optional<std::string> TakeFrame();
    std::vector<SimChunk> AnswerFrame(std::string_view request);
    // Whether the fault leaves this request without an answer.
    bool Dropped(std::string_view payload);
    std::vector<SimChunk> Shape(const std::string& answer);
    int LineTimeMs(std::size_t bytes) const;

    SimDevice& device_;
    SimFaults faults_;
    bool emulateBaud_;
    std::string received_;
    int answers_ = 0;
    bool readDropped_ = false;
    HangupPhase hangup_ = HangupPhase::None;
    bool hungUp_ = false;
};

// A short answer frame: head, length twice, flags, pack ID, payload, CRC-16 low byte first.
std::string BuildAnswerFrame(std::uint8_t packId, std::string_view payload);

} // namespace mdrv::sim
