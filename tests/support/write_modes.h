// The ways a port can hand written bytes to its device, for suites that run each of them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "comm/serial_port.h"

namespace testsupport {

enum class WriteMode {
    Queued,  // the transmit worker writes
    Direct,  // writeBytes writes and waits
};

inline void applyWriteMode(comm::SerialPort& port, WriteMode mode) {
    port.setDirectWrite(mode == WriteMode::Direct);
}

inline const auto kAllWriteModes = ::testing::Values(WriteMode::Queued, WriteMode::Direct);

inline std::string writeModeName(const ::testing::TestParamInfo<WriteMode>& info) {
    switch (info.param) {
        case WriteMode::Queued:
            return "Queued";
        case WriteMode::Direct:
            return "Direct";
    }
    return "Unknown";
}

}  // namespace testsupport
