/*
 * Runs a measuring job on a thread of its own, with the serial port and the main-thread pump it
 * needs living entirely on that thread. The owner influences it only through a stop reason kept in
 * the shared state, which the job polls through a callback. The thread opens the port with
 * retries, runs the job, lowers RTS, closes the port, reports an error if there was one and
 * finally calls finished. Both callbacks run on the worker thread, not on the owner's.
 */
#include "eval/measurement_worker.h"

#include <mutex>

namespace eval {

// What the owner's thread and the worker both touch.
struct MeasurementWorker::Shared {
    std::mutex mutex;  // guards the two below
    std::string stopReason;
    // The worker's main thread while it exists: a stop wakes its pump at once.
    comm::PumpedMainThread* pumped = nullptr;
};

MeasurementWorker::MeasurementWorker(std::string device, comm::DeviceOpener opener,
                                     comm::Baudrate baudrate, Job job, OpenFailed openFailed,
                                     std::function<void()> finished)
    : shared_(std::make_shared<Shared>()) {
    // The thread starts in the body, after shared_ has been initialised, because run uses it at
    // once. The lambda holds this, which stays valid since the destructor joins.
    thread_ = std::thread([this, device = std::move(device), opener = std::move(opener), baudrate,
                           job = std::move(job), openFailed = std::move(openFailed),
                           finished = std::move(finished)] {
        run(device, opener, baudrate, job, openFailed, finished);
    });
}

// Blocks until the job has returned and the port is closed. It must not run on the worker thread
// itself, for instance from finished, as a thread cannot join itself.
MeasurementWorker::~MeasurementWorker() {
    requestStop("stopped");
    if (thread_.joinable())
        thread_.join();
}

void MeasurementWorker::requestStop(std::string reason) {
    const std::lock_guard lock(shared_->mutex);
    // The first reason stays, so the destructor's "stopped" does not replace an earlier one. An
    // empty reason stops nothing, because empty means that no stop was asked for.
    if (shared_->stopReason.empty())
        shared_->stopReason = std::move(reason);
    // Posting while the mutex is held keeps the pump alive during the call: run clears this
    // pointer under the same mutex before the pump is destroyed.
    if (shared_->pumped)
        shared_->pumped->post([] {});
}

void MeasurementWorker::run(const std::string& device, const comm::DeviceOpener& opener,
                            comm::Baudrate baudrate, const Job& job, const OpenFailed& openFailed,
                            const std::function<void()>& finished) {
    const StopRequest stopRequest = [shared = shared_] {
        const std::lock_guard lock(shared->mutex);
        return shared->stopReason;
    };
    {
        comm::PumpedMainThread mainThread;
        {
            const std::lock_guard lock(shared_->mutex);
            shared_->pumped = &mainThread;
        }
        // Declared after the pump so that it is destroyed before it, since the port refers to the
        // pump.
        comm::SerialPort port(mainThread);
        std::string error;
        try {
            if (opener)
                port.setDeviceOpener(opener);
            port.setDeviceName(device);
            port.setBaudrate(baudrate);
            port.setMonitorEvents({comm::LineEvent::Cts, comm::LineEvent::Rlsd,
                                   comm::LineEvent::Error, comm::LineEvent::RxChar,
                                   comm::LineEvent::TxEmpty});
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        // A failed open is retried until the time is up or a stop arrives. The stop is looked at
        // only after a failure, so at least one attempt is made; if that succeeds, the job finds
        // the stop through its callback.
        const auto giveUp = std::chrono::steady_clock::now() + kOpenPatience;
        while (error.empty() && !port.isPortOpen()) {
            try {
                port.openPort();
                port.setRtsLine(false);
            } catch (const std::exception& failure) {
                if (std::chrono::steady_clock::now() >= giveUp || !stopRequest().empty()) {
                    error = failure.what();
                    break;
                }
                // Paced: the pump sleeps unless a stop wakes it.
                mainThread.pumpFor(kOpenRetry);
            }
        }
        if (port.isPortOpen()) {
            try {
                job(port, mainThread, stopRequest);
            } catch (const std::exception& failure) {
                // An exception from the job takes the same path as a failed open and reaches
                // openFailed.
                error = failure.what();
            }
            try {
                port.setRtsLine(false);
            } catch (const std::exception&) {
                // A device that is gone cannot be put right.
            }
            try {
                port.closePort();
            } catch (const std::exception&) {
                // Closing a lost device may fail; the port is closed all the same.
            }
        }
        {
            const std::lock_guard lock(shared_->mutex);
            shared_->pumped = nullptr;
        }
        if (!error.empty() && openFailed)
            openFailed(error);
    }
    // Called after success and failure alike, once the port and the pump are gone.
    if (finished)
        finished();
}

}  // namespace eval
