#pragma once
// The one way the rest of the program reaches the data module's device side.

#include "device/DevCommand.h"
#include "link/KxComPack.h"

#include <string>
#include <vector>

namespace mdrv {

class TKxComPort;
class Tfm_Main;

// The data module the facade acts on; set once at start-up (and by tests).
void SetDataModule(Tfm_Main* module);
// The calling thread's own module while a ThreadDataModule is in scope on it, else the one
// set at start-up.
Tfm_Main& DataModule();

// Gives the calling thread its own data module for the length of a scope, so that device
// jobs on several ports run side by side, one thread each, while every other thread keeps
// the program's module. The module's serial port must be created and used on this thread.
class ThreadDataModule {
public:
    explicit ThreadDataModule(Tfm_Main& module);
    ~ThreadDataModule();
    ThreadDataModule(const ThreadDataModule&) = delete;
    ThreadDataModule& operator=(const ThreadDataModule&) = delete;

private:
    Tfm_Main* previous_;
};

bool OpenDevPort();
bool IsDevPortOpen();
const DevInfo& CurrentDevInfo();
void SetDevInfo(const DevInfo& info);
void SetJobResult(int result);
bool BeginJob();
void EndJob();
void AddJobMessage(const std::string& text);
TKxComPack& DevicePack();
const std::vector<std::string>& JobMessages();
void SelectDevPort(const std::string& name);

// The port's side the window shows and steers.
// Ends the wait of a running exchange (true) until it is allowed again (false).
void CancelDeviceWait(bool cancel);
std::string DevPortName();
// Whether the port itself is open now; a lost line closes it under its holds, which
// IsDevPortOpen counts.
bool DevPortIsOpen();
// Why the port last failed to open, in the user's words; empty after a success.
const std::string& LastDevPortError();
// The system's own text for it, for the log.
const std::string& LastDevPortSystemError();
// The serial port the module owns, for its open, close and line-lost signals; null when the
// module works on another port.
TKxComPort* DevSerialPort();

// A device job for the length of a scope. It begins on construction and, only when it began,
// ends on destruction, so an exception can leave neither the job flagged nor its lock held;
// a job left by an exception ends as a failure. Began() is false when a job was running
// already or the port would not open; nothing of the running job is touched then.
class DeviceJob {
public:
    DeviceJob();
    ~DeviceJob();
    DeviceJob(const DeviceJob&) = delete;
    DeviceJob& operator=(const DeviceJob&) = delete;

    bool Began() const { return module_ != nullptr; }

private:
    Tfm_Main* module_ = nullptr;
    int exceptionsAtBegin_ = 0;
};

} // namespace mdrv
