// A port on a fake device, with a main thread that the test pumps.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "fake_device.h"

namespace testsupport {

class PortTest : public ::testing::Test {
  protected:
    PortTest() : port(std::make_unique<comm::SerialPort>(mainThread)) {
        port->setDeviceOpener(fake->opener());
    }
    ~PortTest() override { port.reset(); }

    /// Pumps the main thread until `done` holds (10 s at most).
    bool pumpUntil(const std::function<bool()>& done) { return mainThread.pumpUntil(done); }

    comm::PumpedMainThread mainThread;
    std::shared_ptr<FakeDevice> fake = std::make_shared<FakeDevice>();
    std::unique_ptr<comm::SerialPort> port;
};

}  // namespace testsupport
