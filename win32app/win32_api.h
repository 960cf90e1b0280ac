// The Windows API for the front end's files. <windows.h> defines EV_RXCHAR, MS_CTS_ON, … as
// macros with the values of the port component's constants of the same names, so the
// component's declarations are read first; afterwards the macros only replace later uses of
// those names by equal numbers.
#pragma once

#include "comm/line_types.h"
// The order above matters; keep <windows.h> after it.
#include <windows.h>
// These need <windows.h> first.
#include <commctrl.h>
#include <shellapi.h>
#include <uxtheme.h>
