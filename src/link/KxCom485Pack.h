// The packet engine for a shared RS-485 bus: the frame head carries header values that tell
// the exchanges on the bus apart, a code for the bus wait time, and its own CRC.
#pragma once

#include "link/KxComPack.h"

#include <cstdint>
#include <memory>

namespace mdrv {

// Unlike the point-to-point engine this one never resets LastError; a code stays until
// another failure replaces it.
class TKxCom485Pack : public TKxComPack {
public:
    // The length field has 11 bits.
    static constexpr int MaxBusDataLen = 2047;

    explicit TKxCom485Pack(KxClock& clock = KxClock::System());

    // Announced to the bus in the top three bits of the flags byte, in steps of 100 ms above
    // 300 ms.
    int BusWaitTime = 300;
    // Least time in ms from the last good reception to the next send.
    int MinInterval = 20;
    // Skip received frames whose header values differ from the last request's.
    bool CheckRcvAttr = true;

    bool ReceivePack(TKxCustomComPackData& buffer) override;
    bool SendPack(TKxCustomComPackData& buffer) override;
    bool SendReceive(TKxCustomComPackData& request, TKxCustomComPackData& answer) override;
    std::unique_ptr<TKxCustomComPackData> NewTxData() override;

protected:
    Verdict JudgeAnswer(const TKxCustomComPackData& request,
                        const TKxCustomComPackData& answer) const override;
    TKxCustomComPort* ExchangePort() const override { return ComPort; }

private:
    // 0..7, sent in the top three bits of the flags byte.
    std::uint8_t BusWaitCode() const;
    bool SendBusFrame(TKxCom485PackData& request);
    std::string BuildBusFrame(TKxCom485PackData& request);
    bool ReceiveBusFrame(TKxCom485PackData& answer);
    // Sleeps until MinInterval has passed since the last good reception.
    void WaitForQuietBus();

    // Set during SendReceive, whose receptions skip requests heard on the bus; a reception
    // on its own takes every frame.
    bool awaitingAnswer_ = false;
    std::int64_t lastBusRcvTick_ = 0;
    TKxCom485PackData lastRequest_;
};

} // namespace mdrv
