#pragma once
// Helpers of the device commands: the cursor stack of each thread, the line break before an
// identification, the answer time-out for the line speed, and the identification itself.

#include "device/DevCommand.h"
#include "link/KxComPack.h"

#include <ctime>
#include <functional>

namespace mdrv {

// The calendar fields of `when` in the machine's time zone, safe in any thread on every system.
std::tm LocalTime(std::time_t when);

enum CursorKind : int { crDefault = 0, crHourGlass = -11 };

// Shows the calling thread's cursor on the screen; without a display (mdrv, tests, another
// thread than the window's) the stack only keeps its values.
void SetCursorDisplay(std::function<void(CursorKind)> display);
void PushCursor(CursorKind cursor);
void PopCursor();
CursorKind CurrentCursor();

// A cursor shown for the length of a scope: pushed on construction, popped on destruction,
// so an exception cannot leave it on the screen.
class ScopedCursor {
public:
    explicit ScopedCursor(CursorKind cursor) { PushCursor(cursor); }
    ~ScopedCursor() { PopCursor(); }
    ScopedCursor(const ScopedCursor&) = delete;
    ScopedCursor& operator=(const ScopedCursor&) = delete;
};

// Holds a break on the engine's line for 20 ms, then waits 100 ms.
void SendLineBreak(TKxComPack& pack);
// The answer time-out for a full frame at `baud`: 373 ms at 38400.
int ExchangeTimeOut(const TKxComPack& pack, int baud);

// Identifies the device through the data module; the reason for a failure is added to the
// job's messages ("Не подключен счетчик", "Не тот тип прибора").
void IdentifyDevice(DevInfo& info);
void RefreshDevInfo();

inline constexpr const char* NoMeterMessage = "Не подключен счетчик";
inline constexpr const char* WrongDeviceMessage = "Не тот тип прибора";

} // namespace mdrv
