// The machine's ttys as udev and sysfs describe them, the source of the port list on Linux.
#pragma once

#include "comm/port_enumeration.h"

namespace comm {

/// What udev and sysfs report on this machine. Reads metadata only; opens no device. Returns
/// an empty record when udev is not available.
SystemTtys readSystemTtys();

}  // namespace comm
