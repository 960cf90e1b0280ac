// Skips a test where the virtual UART pair driver is not loaded (anywhere but the test VM).
#pragma once

#include <gtest/gtest.h>

#include "virtual_uart.h"

#define REQUIRE_VIRTUAL_UART()                                                               \
    do {                                                                                     \
        if (const std::string reason = ::realdriver::missingDriverReason(); !reason.empty()) \
            GTEST_SKIP() << reason;                                                          \
    } while (false)
