#pragma once
// Whether a Windows test runs under Wine, where some of what Windows keeps (a DACL as it was
// set, the system attribute) is not kept, and where ./test --windows sets up ports of its own.

#include <windows.h>

namespace mdrv::test {

inline bool UnderWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

} // namespace mdrv::test
