// The far side of a window's sweep or profile over the simulator, in process: a port on one
// of its modems serving link test after link test in one role, as kl550r-linktest --repeat
// does, on a thread of its own; each test that heard frames is kept as its report.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "eval/link_test_run.h"

namespace testsupport {

class FarStation {
  public:
    FarStation(const std::string& url, eval::LinkRole role) {
        thread_ = std::thread([this, url, role] {
            comm::PumpedMainThread mainThread;
            comm::SerialPort port(mainThread);
            port.setDeviceName(url);
            port.setBaudrate(comm::Baudrate::Br9600);
            port.setMonitorEvents({comm::LineEvent::Cts, comm::LineEvent::Rlsd,
                                   comm::LineEvent::RxChar, comm::LineEvent::TxEmpty});
            port.openPort();
            eval::LinkTestSettings settings;
            settings.role = role;
            settings.turnaround = std::chrono::milliseconds(20);
            settings.idleTimeout = std::chrono::seconds(60);
            while (!done_) {
                const auto report = eval::runLinkTest(port, mainThread, settings, [this] {
                    return done_ ? std::string("done") : std::string();
                });
                // The sender's last end frames can open a test of their own that hears no
                // frame: only tests that heard frames count.
                if (report.counts.good > 0) {
                    const std::lock_guard lock(mutex_);
                    reports_.push_back(report);
                }
            }
            port.closePort();
        });
    }
    ~FarStation() {
        done_ = true;
        thread_.join();
    }
    std::vector<eval::LinkTestReport> reports() {
        const std::lock_guard lock(mutex_);
        return reports_;
    }

  private:
    std::atomic<bool> done_{false};
    std::mutex mutex_;
    std::vector<eval::LinkTestReport> reports_;
    std::thread thread_;
};

}  // namespace testsupport
