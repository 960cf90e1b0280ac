// A measurement that holds the port for long (a calibration, a modem profile, a sweep), run on a
// thread of its own with a port of its own on the same device. The probes and the link-test
// loop of kl550r-linktest wait by pumping their own main thread; a window's main thread must
// not wait like that, so the window lends its device to this thread for the measurement.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"

namespace eval {

class MeasurementWorker {
  public:
    /// Says (non-empty) why the job should stop: the owner asked for it.
    using StopRequest = std::function<std::string()>;
    /// The measurement, on the worker's thread, on the open port.
    using Job = std::function<void(comm::SerialPort& port, comm::PumpedMainThread& mainThread,
                                   const StopRequest& stopRequest)>;
    /// The port could not be opened (the text of the last failure); the job did not run.
    using OpenFailed = std::function<void(const std::string& error)>;

    /// Starts the thread: it opens `device` through `opener` (as the lending port opens its
    /// names; it is called on the worker's thread) at `baudrate` (trying again for a while: the
    /// window's own connection may still be on its way out), runs `job`, closes the port and
    /// then calls `finished`. Every call of `job`, `openFailed` and `finished` is on the
    /// worker's thread.
    MeasurementWorker(std::string device, comm::DeviceOpener opener, comm::Baudrate baudrate,
                      Job job, OpenFailed openFailed, std::function<void()> finished);
    /// Asks the job to stop and waits for the thread: a stop is seen within a pump of the
    /// job's own loop, and the port's close follows.
    ~MeasurementWorker();
    MeasurementWorker(const MeasurementWorker&) = delete;
    MeasurementWorker& operator=(const MeasurementWorker&) = delete;

    /// Any thread: the job's next look at its stop request ends it; returns at once.
    void requestStop(std::string reason);

    /// How long opening the device is tried, and how often.
    static constexpr std::chrono::milliseconds kOpenPatience{3000};
    static constexpr std::chrono::milliseconds kOpenRetry{100};

  private:
    struct Shared;
    void run(const std::string& device, const comm::DeviceOpener& opener, comm::Baudrate baudrate,
             const Job& job, const OpenFailed& openFailed, const std::function<void()>& finished);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace eval
