#pragma once
// What a scripted peer sends back to a request: pieces of bytes, each at its time after
// the request was written.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mdrv::test {

struct Piece {
    int delayMs;
    std::string bytes;
};
// The peer's reaction to a request with the given pack ID.
using Script = std::function<std::vector<Piece>(std::uint8_t id)>;

// `frame` sent again every `periodMs` for ten seconds, each time with its first
// `headLength` bytes at once and the rest `payloadDelayMs` later: noise that keeps a
// receiver busy just long enough on every frame.
inline std::vector<Piece> SlowFramesForTenSeconds(std::string_view frame, std::size_t headLength,
                                                  int periodMs, int payloadDelayMs) {
    std::vector<Piece> noise;
    for (int at = 0; at < 10000; at += periodMs) {
        noise.push_back({at, std::string(frame.substr(0, headLength))});
        noise.push_back({at + payloadDelayMs, std::string(frame.substr(headLength))});
    }
    return noise;
}

} // namespace mdrv::test
