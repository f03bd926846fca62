/*
 * Owns or borrows the device port, sets up the packet engine on it and counts holds on the port so
 * that nested users share one open line. OpenDevPort adds a hold and opens the port only when it
 * is shut; CloseDevPort drops a hold and closes the port on the last one. BeginJob takes the
 * recursive job lock and a hold, and EndJob gives both back after settling the job's result and
 * messages.
 */
#include "device/DmMain.h"

#include "device/Common.h"
#include "link/KxFrameBytes.h"
#include "link/KxSerialPort.h"
#include "link/KxUtils.h"
#include "model/ImageLimits.h"

namespace mdrv {

// Members start in declaration order, so ownPort_ exists before port_ takes its pointer.
Tfm_Main::Tfm_Main()
    : ownPort_(std::make_unique<TKxComPort>()), port_(ownPort_.get()), clock_(KxClock::System()),
      pack_(clock_) {
    ConfigurePack();
}

Tfm_Main::Tfm_Main(TKxCustomComPort& port, KxClock& clock)
    : port_(&port), clock_(clock), pack_(clock) {
    ConfigurePack();
}

Tfm_Main::~Tfm_Main() {
    ClosePortNow();
}

void Tfm_Main::ConfigurePack() {
    pack_.StartString = std::string(frame::DeviceStartText);
    pack_.SendHead = std::string(frame::DeviceStartText);
    pack_.MaxRxDataLenShort = 255;
    pack_.MaxTxDataLenShort = DevicePayloadCapacity;
    pack_.MaxRxDataLenLong = 1024;
    pack_.MaxTxDataLenLong = 1024;
    pack_.WaitTimeOut = 400;
    pack_.SetMinRcvInterval(10);
    pack_.SetCodingReserve(2);
    pack_.Attempts = 1;
    pack_.ComPort = port_;
    port_->SetRxTimeOut(300);
    port_->SetTxTimeOut(300);
}

bool Tfm_Main::OpenDevPort() {
    // FOpenState is 1 only while Open() runs, so a call that reenters from inside it is refused.
    if (FOpenState != 0) {
        return false;
    }
    if (port_->IsOpen()) {
        ++FOpenCount;
        return true;
    }
    // A line lost under its holders (an adapter pulled out) still has them: the reopen adds
    // this hold to theirs, so the selector keeps the port open after the job that reopened it.
    const int held = FOpenCount;
    FOpenState = 1;
    FOpenCount = held + 1;
    const bool opened = port_->Open();
    if (!opened) {
        lastPortError_ = port_->LastOpenError();
        lastPortSystemError_ = port_->LastOpenSystemError();
        FOpenState = 0;
        // The failed open gives back its hold, which leaves the count the lost-line holders had.
        FOpenCount = held;
        return false;
    }
    lastPortError_.clear();
    lastPortSystemError_.clear();
    FOpenState = 0;
    // The line settles before the first request.
    port_->Pause(20);
    return true;
}

void Tfm_Main::CloseDevPort() {
    if (FCloseState != 0) {
        return;
    }
    if (FOpenCount > 1) {
        --FOpenCount;
        return;
    }
    FOpenCount = 0;
    if (port_->IsOpen()) {
        FCloseState = 1;
        port_->Close();
        FCloseState = 0;
    }
}

void Tfm_Main::ClosePortNow() {
    if (port_->IsOpen()) {
        port_->Close();
    }
    FOpenCount = 0;
}

void Tfm_Main::SelectDevPort(const std::string& name) {
    // The same name, ignoring ASCII case, keeps the line while it is held; otherwise every hold is
    // dropped and the port is closed, whatever the count.
    if (FOpenCount != 0 && AsciiUpper(name) == AsciiUpper(port_->PortName())) {
        return;
    }
    ClosePortNow();
    port_->SetPortName(name);
}

bool Tfm_Main::BeginJob() {
    // A job that begins keeps the lock until EndJob; every other way out gives it back.
    std::unique_lock lock(FJobLock);
    if (FJobActive) {
        return false;
    }
    try {
        FJobMessages.clear();
        FJobResult = 0;
        if (!OpenDevPort()) {
            return false;
        }
        FJobActive = true;
        PushCursor(crHourGlass);
    } catch (const std::exception& error) {
        FJobResult = -1;
        FJobMessages.push_back(error.what());
        FJobActive = false;
        return false;
    }
    // The mutex stays locked for EndJob. A nested call on this thread relocks it, sees FJobActive
    // and returns false, and its unique_lock undoes only that extra level.
    lock.release();
    return true;
}

void Tfm_Main::EndJob() {
    CloseDevPort();
    PopCursor();
    FJobActive = false;
    // A failed job ends with at least one message, because the generic one is added when none was
    // recorded.
    if (FJobResult == 0 && !FJobMessages.empty()) {
        FJobResult = -1;
    }
    if (FJobMessages.empty() && FJobResult < 0) {
        FJobMessages.push_back(JobFailedMessage);
    }
    FJobLock.unlock();
}

void Tfm_Main::AddJobMessage(const std::string& text) {
    for (const std::string& held : FJobMessages) {
        if (held == text) {
            return;
        }
    }
    FJobMessages.push_back(text);
}

} // namespace mdrv
