/*
 * Keeps the program's data module in a global pointer and lets a thread override it with its own
 * module through the thread-local pointer that ThreadDataModule sets. Every facade call is
 * forwarded to whichever module DataModule() returns. DeviceJob wraps BeginJob and EndJob around a
 * scope, using the module that is current when it is constructed.
 */
#include "device/MainFmFunctions.h"

#include "device/DmMain.h"

#include <exception>
#include <stdexcept>

namespace mdrv {
namespace {

Tfm_Main* module = nullptr;
thread_local Tfm_Main* threadModule = nullptr;

} // namespace

void SetDataModule(Tfm_Main* dataModule) {
    module = dataModule;
}

Tfm_Main& DataModule() {
    // The thread's module wins; when neither module is set, the call throws logic_error.
    if (threadModule != nullptr) {
        return *threadModule;
    }
    if (module == nullptr) {
        throw std::logic_error("the data module has not been created");
    }
    return *module;
}

// The previous thread module is saved and restored, so nested scopes unwind in order.
ThreadDataModule::ThreadDataModule(Tfm_Main& dataModule) : previous_(threadModule) {
    threadModule = &dataModule;
}

ThreadDataModule::~ThreadDataModule() {
    threadModule = previous_;
}

bool OpenDevPort() {
    return DataModule().OpenDevPort();
}
bool IsDevPortOpen() {
    return DataModule().IsDevPortOpen();
}
const DevInfo& CurrentDevInfo() {
    return DataModule().CurrentDevInfo();
}
void SetDevInfo(const DevInfo& info) {
    DataModule().SetDevInfo(info);
}
void SetJobResult(int result) {
    DataModule().SetJobResult(result);
}
bool BeginJob() {
    return DataModule().BeginJob();
}
void EndJob() {
    DataModule().EndJob();
}
void AddJobMessage(const std::string& text) {
    DataModule().AddJobMessage(text);
}
TKxComPack& DevicePack() {
    return DataModule().FDevPack();
}
const std::vector<std::string>& JobMessages() {
    return DataModule().JobMessages();
}
void SelectDevPort(const std::string& name) {
    DataModule().SelectDevPort(name);
}

void CancelDeviceWait(bool cancel) {
    DataModule().DevPort().SetCancel(cancel);
}
std::string DevPortName() {
    return DataModule().DevPort().PortName();
}
bool DevPortIsOpen() {
    return DataModule().DevPort().IsOpen();
}
const std::string& LastDevPortError() {
    return DataModule().LastPortError();
}
const std::string& LastDevPortSystemError() {
    return DataModule().LastPortSystemError();
}
TKxComPort* DevSerialPort() {
    return DataModule().SerialPort();
}

// The count of exceptions in flight at construction lets the destructor tell an exception thrown
// inside the scope from one that was already unwinding when the job began.
DeviceJob::DeviceJob() : exceptionsAtBegin_(std::uncaught_exceptions()) {
    Tfm_Main& dataModule = DataModule();
    if (dataModule.BeginJob()) {
        // module_ stays null when BeginJob refuses, so the destructor then leaves the running job
        // alone. EndJob later goes to this same module even if the thread's module has changed.
        module_ = &dataModule;
    }
}

DeviceJob::~DeviceJob() {
    if (module_ == nullptr) {
        return;
    }
    if (std::uncaught_exceptions() > exceptionsAtBegin_) {
        module_->SetJobResult(-1);
    }
    module_->EndJob();
}

} // namespace mdrv
