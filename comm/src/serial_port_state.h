// What a SerialPort keeps: its settings and handlers, and while it is open its device, input
// queue, session and workers. Behind the port's public header, so that the header is what a
// caller needs. The port's own code and the dispatch use it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/serial_port.h"
#include "event_monitor.h"
#include "port_session.h"
#include "receive_queue.h"
#include "trace_tap.h"
#include "transmit_worker.h"

namespace comm {

struct SerialPort::State {
    explicit State(MainThread& mainThread)
        : mainThread_(mainThread),
          opener_(&comm::openDevice),
          traceTap_(std::make_shared<TraceTap>()) {}

    MainThread& mainThread_;
    DeviceOpener opener_;
    // Written on the main thread under rxLock_; read there without it.
    std::shared_ptr<Device> device_;
    // The receive lock, the only one of the receive side: guards device_ against reads and
    // status queries on other threads (closePort waits for them), the input queue of the open
    // session (which the event monitor fills under it) and the line errors an inQueueCount()
    // read, kept for the next status query.
    mutable std::mutex rxLock_;
    std::shared_ptr<ReceiveQueue> rxQueue_;
    std::uint32_t heldLineErrors_ = 0;
    std::shared_ptr<PortSession> session_;
    // Shared with the workers and the input queue, which may outlive the port.
    std::shared_ptr<TraceTap> traceTap_;
    std::shared_ptr<EventMonitor> eventMonitor_;
    std::shared_ptr<TransmitWorker> transmitWorker_;
    // Workers asked to stop but not yet joined; joined once finished, or at destruction.
    std::vector<std::shared_ptr<EventMonitor>> stoppedMonitors_;
    std::vector<std::shared_ptr<TransmitWorker>> stoppedTransmitters_;
    std::uint32_t eventMask_ = 0;
    bool destroying_ = false;
    // The thread that opened the port: the only one that may write.
    std::thread::id ownerThread_;

    bool autoOpen_ = false;
    std::int32_t portNum_ = 0;
    std::string deviceName_ = "COM%d";
    LineEvents monitorEvents_{LineEvent::Error, LineEvent::RxChar, LineEvent::TxEmpty};
    Buffers buffers_;
    ThreadPriority eventPriority_ = ThreadPriority::Normal;
    ThreadPriority writePriority_ = ThreadPriority::Highest;
    bool directWrite_ = false;
    Baudrate baudrate_ = Baudrate::Br1200;
    Parity parity_ = Parity::None;
    bool parityCheck_ = false;
    DataBits dataBits_ = DataBits::Eight;
    StopBits stopBits_ = StopBits::One;
    CommOptions options_;
    FlowControl flowControl_;
    EventChars eventChars_;
    bool updateDcb_ = true;
    std::int32_t userBaudrate_ = 0;

    NotifyHandler onOpen_, onClose_, onCts_, onDsr_, onRlsd_, onRing_, onBreak_;
    ErrorHandler onError_;
    RxCharHandler onRxChar_;
    NotifyHandler onRxFlag_, onTxEmpty_, onPErr_, onRx80Full_, onEvent1_, onEvent2_;
    NotifyHandler onDeviceLost_;
};

}  // namespace comm
