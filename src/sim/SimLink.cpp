/*
 * Turns bytes from the line into request frames, hands their payloads to SimDevice and returns
 * answer frames as timed chunks to send. Feed appends to a receive buffer, and TakeFrame pulls out
 * each complete, CRC-valid request, resyncing one byte at a time past anything unusable.
 * AnswerFrame builds the answer; Dropped and Shape apply the configured SimFaults, and LineTimeMs
 * adds transmission time at 38400 baud when emulation is on. A configured hang-up phase stops all
 * answering for good once a matching request arrives. The Parse functions turn command-line texts
 * into these settings.
 */
#include "sim/SimLink.h"

#include "link/KxFrameBytes.h"
#include "model/DeviceImage.h"

#include <charconv>

namespace mdrv::sim {
namespace {

// The device speaks short frames with the CRC over the whole frame.
constexpr frame::PackLayout Layout{frame::DeviceStartText.size()};
// In split-bytes mode this pause is added before each three-byte piece, on top of that piece's
// line time.
constexpr int SplitDelayMs = 3;

} // namespace

std::optional<SimFaults> ParseFault(std::string_view text) {
    static const std::pair<std::string_view, FaultMode> names[] = {
        {"none", FaultMode::None},
        {"silent", FaultMode::Silent},
        {"bad-crc-first", FaultMode::BadCrcFirst},
        {"wrong-pack-id", FaultMode::WrongPackId},
        {"garbage-prefix", FaultMode::GarbagePrefix},
        {"split-bytes", FaultMode::SplitBytes},
        {"drop-first-read", FaultMode::DropFirstRead},
    };
    for (const auto& [name, mode] : names) {
        if (text == name) {
            return SimFaults{mode, 1};
        }
    }
    // "drop-N" needs N to be whole decimal digits of at least 1. "drop-3" gives DropNth with 3,
    // while "drop-0", "drop-3x" and "drop-" give nullopt.
    constexpr std::string_view drop = "drop-";
    if (text.substr(0, drop.size()) == drop) {
        int nth = 0;
        const std::string_view digits = text.substr(drop.size());
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), nth);
        if (error == std::errc() && end == digits.data() + digits.size() && nth >= 1) {
            return SimFaults{FaultMode::DropNth, nth};
        }
    }
    return std::nullopt;
}

std::optional<HangupPhase> ParseHangup(std::string_view text) {
    static const std::pair<std::string_view, HangupPhase> names[] = {
        {"ident", HangupPhase::Ident}, {"params", HangupPhase::Params},
        {"sects", HangupPhase::Sects}, {"strings", HangupPhase::Strings},
        {"end", HangupPhase::End},     {"gprs", HangupPhase::Gprs},
    };
    for (const auto& [name, phase] : names) {
        if (text == name) {
            return phase;
        }
    }
    return std::nullopt;
}

bool RequestInPhase(std::string_view payload, HangupPhase phase) {
    namespace img = mdrv::image;
    // A position past the payload reads as -1, which matches no command byte, so a short payload
    // ends in false.
    const auto byte = [&payload](std::size_t at) {
        return at < payload.size() ? static_cast<int>(static_cast<std::uint8_t>(payload[at])) : -1;
    };
    if (phase == HangupPhase::Ident) {
        return byte(0) == CmdTypeCode || byte(0) == CmdIdentification;
    }
    if (byte(0) != img::CmdModem) {
        return false;
    }
    const int sub = byte(1);
    if (phase == HangupPhase::Gprs) {
        return sub == img::SubGprsRead || sub == img::SubGprsWrite;
    }
    const int part = byte(2);
    const bool driver = sub == img::SubRead || sub == img::SubWrite;
    switch (phase) {
    case HangupPhase::Params:
        return driver && part == img::PartParams;
    case HangupPhase::Sects:
        return driver && part == img::PartSects;
    case HangupPhase::Strings:
        return driver && part == img::PartStrings;
    case HangupPhase::End:
        // Unlike the other driver phases, End matches only a write request.
        return sub == img::SubWrite && part == img::PartEnd;
    default:
        return false;
    }
}

std::string BuildAnswerFrame(std::uint8_t packId, std::string_view payload) {
    return frame::BuildPackFrame(frame::DeviceStartText, frame::AnswerBit, packId, payload);
}

SimLink::SimLink(SimDevice& device, SimFaults faults, bool emulateBaud)
    : device_(device), faults_(faults), emulateBaud_(emulateBaud) {}

std::vector<SimChunk> SimLink::Feed(std::string_view bytes) {
    std::vector<SimChunk> out;
    // After a hang-up, every later byte is discarded and nothing is answered for the rest of this
    // link's life.
    if (hungUp_) {
        return out;
    }
    received_ += bytes;
    while (const std::optional<std::string> request = TakeFrame()) {
        if (OnFrame) {
            OnFrame(true, *request);
        }
        // The hang-up request is still reported through OnFrame but gets no answer. The buffer is
        // cleared, so frames queued behind it are lost too.
        if (hangup_ != HangupPhase::None && RequestInPhase(Layout.Payload(*request), hangup_)) {
            hungUp_ = true;
            received_.clear();
            return out;
        }
        for (SimChunk& chunk : AnswerFrame(*request)) {
            out.push_back(std::move(chunk));
        }
    }
    return out;
}

std::optional<std::string> SimLink::TakeFrame() {
    for (;;) {
        const std::size_t start = received_.find(frame::DeviceStartText);
        if (start == std::string::npos) {
            // Keep what could still be the beginning of a start text.
            const std::size_t keep = std::min(received_.size(), frame::DeviceStartText.size() - 1);
            // The last DeviceStartText.size()-1 bytes stay, the most that can be a start text cut
            // short by the end of this Feed.
            received_.erase(0, received_.size() - keep);
            return std::nullopt;
        }
        received_.erase(0, start);
        if (received_.size() < Layout.HeadSize()) {
            return std::nullopt;
        }
        const int length = Layout.Length(received_);
        // A negative length means this header is not a frame. Dropping one byte lets the next
        // search find the following start text.
        if (length < 0) {
            received_.erase(0, 1);
            continue;
        }
        const std::size_t total = Layout.FrameSize(static_cast<std::size_t>(length));
        if (received_.size() < total) {
            return std::nullopt;
        }
        const std::uint8_t flags = Layout.Flags(received_);
        // Only request frames with a matching CRC and no encoded bit are answered. A failing frame
        // is skipped by one byte, not its whole length, so a real frame starting inside it can
        // still be found.
        const bool usable = frame::CrcMatches(received_, total - frame::CrcSize) &&
                            (flags & frame::RequestBit) != 0 && (flags & frame::EncodedBit) == 0;
        if (!usable) {
            received_.erase(0, 1);
            continue;
        }
        std::string request = received_.substr(0, total);
        received_.erase(0, total);
        return request;
    }
}

std::vector<SimChunk> SimLink::AnswerFrame(std::string_view request) {
    const std::uint8_t packId = Layout.PackId(request);
    // The device answers before the drop check, so a dropped write still changes the device.
    const std::string answerPayload = device_.Answer(Layout.Payload(request));
    if (Dropped(Layout.Payload(request))) {
        return {};
    }
    // WrongPackId answers with the request's id plus one, so 255 wraps to 0.
    const std::uint8_t answerId =
        faults_.mode == FaultMode::WrongPackId ? static_cast<std::uint8_t>(packId + 1) : packId;
    std::string answer = BuildAnswerFrame(answerId, answerPayload);
    if (OnFrame) {
        OnFrame(false, answer);
    }
    // For example, a 20-byte request adds (220000 + 38399) / 38400 = 6 ms.
    std::vector<SimChunk> chunks = Shape(answer);
    // The request took its own line time to arrive before the device could start answering.
    chunks.front().delayMs += LineTimeMs(request.size());
    return chunks;
}

bool SimLink::Dropped(std::string_view payload) {
    // Every answer built is counted, dropped or not, so nth is 1-based over this link's life.
    ++answers_;
    switch (faults_.mode) {
    case FaultMode::Silent:
        return true;
    case FaultMode::DropNth:
        return answers_ == faults_.nth;
    case FaultMode::DropFirstRead: {
        namespace img = mdrv::image;
        const bool read = payload.size() >= 2 && std::uint8_t(payload[0]) == img::CmdModem &&
                          (std::uint8_t(payload[1]) == img::SubRead ||
                           std::uint8_t(payload[1]) == img::SubGprsRead);
        // Only the first driver or GPRS read is dropped; later reads and all writes are answered.
        if (read && !readDropped_) {
            readDropped_ = true;
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

std::vector<SimChunk> SimLink::Shape(const std::string& answer) {
    std::string wire;
    // Fixed junk bytes go before the answer frame, so the receiver has to skip them to find its
    // start.
    if (faults_.mode == FaultMode::GarbagePrefix) {
        wire = std::string("\x00\xFF", 2) + "Dat" + "\x55" + "DataXY";
    }
    if (faults_.mode == FaultMode::BadCrcFirst) {
        std::string broken = answer;
        // The first copy goes out with its last byte altered, followed by the intact answer.
        broken.back() = static_cast<char>(broken.back() ^ 0x5A);
        wire += broken;
    }
    wire += answer;
    std::vector<SimChunk> chunks;
    if (faults_.mode == FaultMode::SplitBytes) {
        // Pieces are three bytes each, and the last may be shorter.
        for (std::size_t at = 0; at < wire.size(); at += 3) {
            const std::string piece = wire.substr(at, 3);
            chunks.push_back({SplitDelayMs + LineTimeMs(piece.size()), piece});
        }
        return chunks;
    }
    chunks.push_back({LineTimeMs(wire.size()), std::move(wire)});
    return chunks;
}

// The division rounds up. One byte gives (11000 + 38399) / 38400 = 1 ms, and 100 bytes give 29 ms;
// with emulation off it is always 0.
int SimLink::LineTimeMs(std::size_t bytes) const {
    // 11 bits a byte at 38400 baud: start, 8 data, parity, stop.
    return emulateBaud_ ? static_cast<int>((bytes * 11000 + 38399) / 38400) : 0;
}

} // namespace mdrv::sim
