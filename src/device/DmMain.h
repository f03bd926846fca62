#pragma once
// The data module's device side: the one device port and packet engine of the program, the
// counted holds on the port, and the device job that brackets every device command.

#include "device/DevCommand.h"
#include "device/PasswordPlaces.h"
#include "link/KxComPack.h"
#include "link/KxComPort.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mdrv {

class TKxComPort;

class Tfm_Main {
public:
    // The program's own: DevPort is a serial port at 38400 8E1.
    Tfm_Main();
    // On another port (an in-memory line in tests); the module does not own it.
    Tfm_Main(TKxCustomComPort& port, KxClock& clock);
    ~Tfm_Main();
    Tfm_Main(const Tfm_Main&) = delete;
    Tfm_Main& operator=(const Tfm_Main&) = delete;

    TKxCustomComPort& DevPort() { return *port_; }
    TKxComPack& FDevPack() { return pack_; }
    // The serial port when the module owns one, else null.
    TKxComPort* SerialPort() { return ownPort_.get(); }

    bool OpenDevPort();
    void CloseDevPort();
    void SelectDevPort(const std::string& name);
    // Why the last OpenDevPort failed, in the user's words; empty after a success.
    const std::string& LastPortError() const { return lastPortError_; }
    // The system's own text for it, for the log.
    const std::string& LastPortSystemError() const { return lastPortSystemError_; }

    bool BeginJob();
    void EndJob();
    void AddJobMessage(const std::string& text);
    void SetJobResult(int result) { FJobResult = result; }
    int JobResult() const { return FJobResult; }
    const std::vector<std::string>& JobMessages() const { return FJobMessages; }
    void SetDevInfo(const DevInfo& info) { FDevInfo = info; }
    const DevInfo& CurrentDevInfo() const { return FDevInfo; }
    bool IsDevPortOpen() const { return FOpenCount != 0; }
    bool JobActive() const { return FJobActive; }
    // Where the password sits in the device's driver strings, as the last driver write or
    // GPRS read through this module left it, for the exchange log.
    PasswordPlaces& DriverPasswordPlaces() { return driverPasswordPlaces_; }

    int FOpenCount = 0;
    int FOpenState = 0;
    int FCloseState = 0;

private:
    void ConfigurePack();
    void ClosePortNow();

    std::unique_ptr<TKxComPort> ownPort_;
    TKxCustomComPort* port_;
    KxClock& clock_;
    TKxComPack pack_;
    bool FJobActive = false;
    int FJobResult = 0;
    std::vector<std::string> FJobMessages;
    std::recursive_mutex FJobLock;
    DevInfo FDevInfo;
    std::string lastPortError_;
    std::string lastPortSystemError_;
    PasswordPlaces driverPasswordPlaces_;
};

inline constexpr const char* JobFailedMessage = "Ошибка выполнения команды";

} // namespace mdrv
