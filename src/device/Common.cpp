#include "device/Common.h"

#include "device/MainFmFunctions.h"
#include "link/KxUtils.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace mdrv {
namespace {

// The cursor now shown and the ones pushed below it; display, when set, is told of each change.
struct CursorStack {
    std::vector<CursorKind> saved;
    CursorKind current = crDefault;
    std::function<void(CursorKind)> display;
};

// Each thread has its own: the window shows the cursor of its thread, where all its device
// work runs, while the device jobs of mdrv on several ports push and pop one thread each.
CursorStack& Cursors() {
    thread_local CursorStack stack;
    return stack;
}

// Every change goes through here, so current always matches what the display was last told.
void ShowCursor(CursorKind cursor) {
    Cursors().current = cursor;
    if (Cursors().display) {
        Cursors().display(cursor);
    }
}

constexpr int BreakMs = 20;
constexpr int AfterBreakMs = 100;
constexpr int MinExchangeTimeOut = 300;

} // namespace

void SetCursorDisplay(std::function<void(CursorKind)> display) {
    Cursors().display = std::move(display);
}

void PushCursor(CursorKind cursor) {
    Cursors().saved.push_back(Cursors().current);
    ShowCursor(cursor);
}

// An unbalanced pop does not fail: with nothing saved, the default cursor is shown.
void PopCursor() {
    if (Cursors().saved.empty()) {
        ShowCursor(crDefault);
        return;
    }
    const CursorKind top = Cursors().saved.back();
    Cursors().saved.pop_back();
    ShowCursor(top);
}

CursorKind CurrentCursor() {
    return Cursors().current;
}

void SendLineBreak(TKxComPack& pack) {
    TKxCustomComPort* port = pack.ComPort;
    if (port == nullptr) {
        return;
    }
    port->SetBreak(true);
    port->Pause(BreakMs);
    port->SetBreak(false);
    port->Pause(AfterBreakMs);
}

// The time for the largest answer at this speed, plus the larger of half again and
// MinExchangeTimeOut. With a MaxRxDataLen of 256 at 38400: a = 2816000 / 38400 = 73 and c = 109,
// so 73 + 300 = 373.
int ExchangeTimeOut(const TKxComPack& pack, int baud) {
    if (baud <= 0) {
        return pack.WaitTimeOut;
    }
    const int a = pack.MaxRxDataLen() * 11000 / baud;
    const int c = a * 3 / 2;
    return a + std::max(c, MinExchangeTimeOut);
}

void IdentifyDevice(DevInfo& info) {
    info = DevInfo{};
    info.NoDevice = true;
    // Outside a job (the port not held) the identification runs as its own job, ended
    // before the reason for a failure is added.
    std::optional<DeviceJob> ownJob;
    // The job is made only when the port is not already open; if it cannot begin, info stays reset
    // with NoDevice set and no message is added.
    if (!IsDevPortOpen() && !ownJob.emplace().Began()) {
        return;
    }
    TKxComPack& pack = DevicePack();
    const int baud = pack.ComPort != nullptr ? pack.ComPort->Baud() : 0;
    SendLineBreak(pack);
    pack.NextWaitTimeOut = ExchangeTimeOut(pack, baud);
    const std::array<std::uint8_t, 4> code = QueryTypeCode(pack);
    const char* failure = nullptr;
    // QueryTypeCode gives an all-zero code when nothing usable came back.
    if (code == std::array<std::uint8_t, 4>{}) {
        failure = NoMeterMessage;
    } else {
        info = DevInfo{};
        info.NoDevice = true;
        info.TypeCode = code;
        if (MatchDottedVersion(code, "0.3.1.0")) {
            info.Variant1 = false;
            pack.NextWaitTimeOut = ExchangeTimeOut(pack, baud);
            if (!ReadIdentification(pack, info)) {
                failure = NoMeterMessage;
            }
        } else if (MatchDottedVersion(code, "0.3.1.1")) {
            // This type gets no identification request; Variant1 marks it so the version fields
            // are left unread.
            info.Variant1 = true;
        } else {
            failure = WrongDeviceMessage;
        }
        if (failure == nullptr) {
            info.NoDevice = false;
        }
    }
    ownJob.reset();
    if (failure != nullptr) {
        info.NoDevice = true;
        AddJobMessage(failure);
    }
}

void RefreshDevInfo() {
    DevInfo info;
    IdentifyDevice(info);
    SetDevInfo(info);
}

std::tm LocalTime(std::time_t when) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &when);
#else
    localtime_r(&when, &local);
#endif
    return local;
}

} // namespace mdrv
