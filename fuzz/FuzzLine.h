// The pieces the device fuzz targets share: a data module on an in-memory line to a device
// that answers as the input says, and the input cut into length-prefixed answers.
#pragma once

#include "FuzzCheck.h"
#include "device/DmMain.h"
#include "device/MainFmFunctions.h"
#include "link/KxFrameBytes.h"
#include "link/MemoryPort.h"
#include "sim/SimDevice.h"
#include "sim/SimLink.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mdrv::fuzz {

// The data module on an in-memory line to a device that answers each request payload with what
// `answer` gives, framed by the simulator; nullopt keeps it silent. The line runs on a virtual
// clock, so a time-out takes no real time.
class Line {
public:
    using Answerer = std::function<std::optional<std::string>(std::string_view request)>;

    explicit Line(Answerer answer) : answer_(std::move(answer)) {
        link_.OnFrame = [this](bool received, std::string_view frame) {
            if (received) {
                frames_.emplace_back(frame);
            }
        };
        port.Peer = [this](std::string_view written) {
            frames_.clear();
            link_.Feed(written);
            for (const std::string& frame : frames_) {
                constexpr std::size_t head = frame::DeviceStartText.size() + 4;
                const auto packId = static_cast<std::uint8_t>(frame[head - 1]);
                const std::string payload = frame.substr(head, frame.size() - head - 2);
                Requests.push_back(payload);
                if (const std::optional<std::string> reply = answer_(payload)) {
                    port.Deliver(sim::BuildAnswerFrame(packId, *reply));
                }
            }
        };
        SetDataModule(&module);
    }
    ~Line() { SetDataModule(nullptr); }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    KxVirtualClock clock;
    KxMemoryPort port{clock};
    Tfm_Main module{port, clock};
    // Every request payload the device received, in order.
    std::vector<std::string> Requests;

private:
    Answerer answer_;
    sim::SimDevice device_;
    sim::SimLink link_{device_};
    std::vector<std::string> frames_;
};

} // namespace mdrv::fuzz
