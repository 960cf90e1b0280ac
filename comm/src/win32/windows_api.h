// The Windows API for the backend's files. <windows.h> defines EV_RXCHAR, CE_RXOVER,
// MS_CTS_ON, … as macros with the same values as the component's constants of the same names,
// so the component's declarations must be read first: included afterwards, the macros only
// replace later uses of those names by equal numbers.
#pragma once

#include "comm/line_types.h"
// The order above matters; keep <windows.h> after it.
#include <windows.h>

// Part of kernel32 since Windows 10 version 1607; mingw-w64's headers do not declare them yet,
// its import library has them.
extern "C" {
__declspec(dllimport) HRESULT WINAPI SetThreadDescription(HANDLE thread, PCWSTR description);
__declspec(dllimport) HRESULT WINAPI GetThreadDescription(HANDLE thread, PWSTR* description);
}
