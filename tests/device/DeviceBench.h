// The data module on an in-memory line to the simulated device. The line runs on a virtual
// clock, so time-outs are exact and take no real time, and every frame the module writes is
// kept for the tests to read back.
#pragma once

#include "device/Common.h"
#include "device/DmMain.h"
#include "device/MainFmFunctions.h"
#include "link/KxFrameBytes.h"
#include "link/MemoryPort.h"
#include "sim/SimDevice.h"
#include "sim/SimLink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mdrv::test {

// The payload of a request frame as the module writes it: head, length twice, flags with the
// request bit, pack ID, payload, CRC. Nullopt for anything else.
inline std::optional<std::string> RequestPayload(std::string_view frame) {
    constexpr std::size_t head = 8;
    if (frame.size() < head + 2 || frame.substr(0, 4) != "Data" ||
        frame::ByteAt(frame, 4) != frame::ByteAt(frame, 5) ||
        (frame::ByteAt(frame, 6) & 0x01) == 0 ||
        frame.size() != head + frame::ByteAt(frame, 4) + 2 ||
        !frame::CrcMatches(frame, frame.size() - 2)) {
        return std::nullopt;
    }
    return std::string(frame.substr(head, frame.size() - head - 2));
}

inline std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int value : values) {
        out += static_cast<char>(value);
    }
    return out;
}

inline bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The request payloads of the commands, as they start.
inline const std::string TypeQuery = Bytes({0x02});
inline const std::string IdentQuery = Bytes({0x11});
inline const std::string ModemRead = Bytes({0x3A, 0x03});
inline const std::string ParamsRead = Bytes({0x3A, 0x03, 0x00});
inline const std::string StringsRead = Bytes({0x3A, 0x03, 0x02});
inline const std::string ModemWrite = Bytes({0x3A, 0x04});
inline const std::string ParamsWrite = Bytes({0x3A, 0x04, 0x00});
inline const std::string SectsWrite = Bytes({0x3A, 0x04, 0x01});
inline const std::string StringsWrite = Bytes({0x3A, 0x04, 0x02});
inline const std::string EndWrite = Bytes({0x3A, 0x04, 0x03});
inline const std::string GprsRead = Bytes({0x3A, 0x05});
inline const std::string GprsWrite = Bytes({0x3A, 0x06});

// The GPRS texts a simulated device holds before a command.
inline Mdm28_GPRSPrm DeviceGprs() {
    Mdm28_GPRSPrm prm;
    prm.APN = "device.apn";
    prm.UID = "dev";
    prm.Pwd = "secret";
    prm.IP = "192.168.1.1";
    prm.Port = "5000";
    return prm;
}

// Whether a device job can begin on another thread within a second: it waits on the job's
// lock while a job holds it. When it cannot, the job in the way is ended so that the waiting
// thread finishes.
inline bool AnotherThreadCanBeginAJob() {
    std::future<bool> other = std::async(std::launch::async, [] {
        const bool began = BeginJob();
        if (began) {
            EndJob();
        }
        return began;
    });
    if (other.wait_for(std::chrono::seconds(1)) == std::future_status::ready) {
        return other.get();
    }
    EndJob();
    other.wait();
    return false;
}

// Makes the `n`th exchange of the module's engine throw, as a failing log display does.
inline void ThrowAtExchange(Tfm_Main& module, std::size_t n) {
    module.FDevPack().OnExchanged = [n, seen = std::size_t{0}](const KxExchangeTrace&) mutable {
        if (++seen == n) {
            throw std::runtime_error("the exchange log could not be shown");
        }
    };
}

class DeviceBench {
public:
    explicit DeviceBench(sim::SimDeviceConfig config = {}, sim::SimFaults faults = {})
        : device(std::move(config)), link(device, faults) {
        link.OnFrame = [this](bool received, std::string_view frame) {
            if (received) {
                lastRequest_ = std::string(frame.substr(8, frame.size() - 10));
            }
        };
        port.Peer = [this](std::string_view written) {
            lastRequest_.clear();
            const std::vector<sim::SimChunk> chunks = link.Feed(written);
            int delay = answerDelay ? answerDelay(lastRequest_) : 0;
            for (const sim::SimChunk& chunk : chunks) {
                delay += chunk.delayMs;
                port.Deliver(chunk.bytes, delay);
            }
        };
        SetDataModule(&module);
    }
    ~DeviceBench() { SetDataModule(nullptr); }
    DeviceBench(const DeviceBench&) = delete;
    DeviceBench& operator=(const DeviceBench&) = delete;

    // Every request payload written so far, in order; a block that is no request frame fails
    // the test.
    std::vector<std::string> Requests() const {
        std::vector<std::string> payloads;
        for (const KxMemoryPort::TimedWrite& write : port.Writes) {
            const std::optional<std::string> payload = RequestPayload(write.Bytes);
            if (!payload) {
                ADD_FAILURE() << "not a request frame: " << ::testing::PrintToString(write.Bytes);
                continue;
            }
            payloads.push_back(*payload);
        }
        return payloads;
    }

    std::vector<std::string> RequestsStartingWith(std::string_view prefix) const {
        std::vector<std::string> matching;
        for (std::string& payload : Requests()) {
            if (StartsWith(payload, prefix)) {
                matching.push_back(std::move(payload));
            }
        }
        return matching;
    }

    std::int64_t Now() { return clock.NowMs(); }

    KxVirtualClock clock;
    KxMemoryPort port{clock};
    sim::SimDevice device;
    sim::SimLink link;
    Tfm_Main module{port, clock};
    // Extra time the device takes to answer the request with this payload.
    std::function<int(std::string_view request)> answerDelay;

private:
    std::string lastRequest_;
};

} // namespace mdrv::test
