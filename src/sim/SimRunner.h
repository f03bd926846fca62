#pragma once
// Runs the simulated device on a line: a new pseudo-terminal or a named serial port. Bytes
// from the line go to SimLink; its answers go back with the delays it asks for. With a
// hang-up phase the runner closes the line when that phase begins and ends the
// application's event loop, as a device whose cable is pulled out.

#include "model/FileIO.h"
#include "sim/Pty.h"
#include "sim/SimDevice.h"
#include "sim/SimLink.h"

#include <QObject>

#include <filesystem>
#include <memory>
#include <string>

class QSocketNotifier;

namespace mdrv {
class TKxComPort;
}

namespace mdrv::sim {

struct SimOptions {
    std::string port;                // a serial port to serve; empty: a new pseudo-terminal
    std::filesystem::path link;      // a symbolic link to the pseudo-terminal, when given
    std::filesystem::path statePath; // device-data file the device starts from and saves to
    std::filesystem::path logPath;   // every frame received and sent
    SimDeviceConfig config;
    SimFaults faults;
    HangupPhase hangup = HangupPhase::None;
    bool emulateBaud = false;
};

class SimRunner : public QObject {
    Q_OBJECT
public:
    explicit SimRunner(SimOptions options);
    ~SimRunner() override;

    // Loads the state and opens the line; false with the reason in `error`.
    bool Start(std::string& error);
    // The path of the line the PC side opens.
    std::string LinePath() const;
    SimDevice& Device() { return device_; }

private:
    bool LoadState(std::string& error);
    void SaveState();
    bool OpenLine(std::string& error);
    void ReadPtyBytes();
    void ReadSerialBytes();
    void TakeBytes(std::string_view bytes);
    void Transmit(const std::string& bytes);
    // Closes the line without another byte and ends the event loop.
    void HangUp();
    void LogFrame(bool received, std::string_view frame);

    SimOptions options_;
    SimDevice device_;
    SimLink link_;
    PtyPair pty_;
    QSocketNotifier* ptyNotifier_ = nullptr;
    TKxComPort* serial_ = nullptr;
    std::unique_ptr<StreamedFile> log_;
    bool logFailureTold_ = false;
    // When the last scheduled answer bytes go out, so that answers keep their order.
    qint64 busyUntilMs_ = 0;
};

} // namespace mdrv::sim
