// One station of a headless link test over the simulator: a port on one of its modems, the
// link test's line on it and the engine, with the port's events routed as the program routes
// them. Stations share one pumped main thread.
#pragma once

#include <cstdint>
#include <string>

#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "eval/link_test_engine.h"
#include "eval/serial_port_line.h"

namespace testsupport {

class LinkStation {
  public:
    /// Opens `url` at `baud` bits per second, 8N1.
    LinkStation(comm::PumpedMainThread& mainThread, const std::string& url,
                const eval::LinkTestSettings& settings, std::int32_t baud = 9600)
        : port_(mainThread), line_(port_), engine(line_, eval::LinkClock::now, settings) {
        port_.setDeviceName(url);
        if (baud == 9600)
            port_.setBaudrate(comm::Baudrate::Br9600);
        else
            port_.setUserBaudrate(baud);
        port_.setMonitorEvents({comm::LineEvent::Cts, comm::LineEvent::Rlsd, comm::LineEvent::Error,
                                comm::LineEvent::RxChar, comm::LineEvent::TxEmpty});
        port_.onRxChar([this](comm::SerialPort&, std::int32_t) { engine.bytesArrived(); });
        port_.onCts([this](comm::SerialPort&) { engine.poll(); });
        port_.onRlsd([this](comm::SerialPort&) { engine.poll(); });
        port_.onTxEmpty([this](comm::SerialPort&) {
            line_.drained();
            engine.poll();
        });
        port_.openPort();
    }

  private:
    comm::SerialPort port_;
    eval::SerialPortLine line_;

  public:
    eval::LinkTestEngine engine;
};

}  // namespace testsupport
