// Reference: Qt's QSerialPort through its documented API, on a Qt event loop.
#include <QCoreApplication>
#include <QEventLoop>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTimer>
#include <stdexcept>

#include "candidate.h"

namespace bench {

namespace {

// QSerialPort's write buffer grows without bound; the sender keeps it at most this full, like
// our component's transmit buffer.
constexpr qint64 kHighWater = 65536;

// Each call that moves data runs its own local QEventLoop and does its work in slots on the port,
// so it blocks the caller until a slot, notifier or timer quits that loop. open() must come first,
// since the other calls use port_ unchecked; close() alone accepts a null one.
class QtSerialCandidate : public Candidate {
  public:
    std::string name() const override { return "QSerialPort"; }

    void open(const std::string& path) override {
        port_ = std::make_unique<QSerialPort>();
        port_->setPortName(QString::fromStdString(path));
        if (!port_->open(QIODevice::ReadWrite))
            throw std::runtime_error("QSerialPort: " + port_->errorString().toStdString());
        port_->setBaudRate(QSerialPort::Baud115200);
        port_->setDataBits(QSerialPort::Data8);
        port_->setParity(QSerialPort::NoParity);
        port_->setStopBits(QSerialPort::OneStop);
        port_->setFlowControl(QSerialPort::NoFlowControl);
    }

    void close() override {
        if (port_)
            port_->close();
        port_.reset();
    }

    void send(std::span<const std::uint8_t> data, std::size_t block, int doneFd) override {
        QEventLoop loop;
        std::size_t offset = 0;
        // The level is tested before each write, so with 4096-byte blocks and an empty buffer the
        // first call queues 16 blocks (65536 bytes) and stops. Later calls top it up as
        // bytesWritten reports progress.
        const auto fill = [&] {
            while (offset < data.size() && port_->bytesToWrite() < kHighWater) {
                const std::size_t size = std::min(block, data.size() - offset);
                port_->write(reinterpret_cast<const char*>(data.data() + offset),
                             static_cast<qint64>(size));
                offset += size;
            }
        };
        const auto connection = QObject::connect(port_.get(), &QSerialPort::bytesWritten, fill);
        // The end is signalled by doneFd becoming readable, not by an empty write buffer, so the
        // time until the far end reports is included.
        QSocketNotifier done(doneFd, QSocketNotifier::Read);
        QObject::connect(&done, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        // bytesWritten fires only after something was written, so the first blocks must be queued
        // by hand.
        fill();
        loop.exec();
        // The lambda refers to locals of this call while the port lives on; a connection left
        // behind would use dead variables.
        QObject::disconnect(connection);
    }

    void receive(std::span<std::uint8_t> buffer, const Arrival& arrival) override {
        QEventLoop loop;
        std::size_t offset = 0;
        const auto connection = QObject::connect(port_.get(), &QIODevice::readyRead, [&] {
            // Taken before the bytes are copied out, so the read itself does not shift the arrival
            // time.
            const Clock::time_point entered = Clock::now();
            qint64 got;
            // Reads until nothing is left or the buffer is full, since readyRead is not repeated
            // for bytes already waiting.
            while (offset < buffer.size() &&
                   (got = port_->read(reinterpret_cast<char*>(buffer.data() + offset),
                                      static_cast<qint64>(buffer.size() - offset))) > 0)
                offset += static_cast<std::size_t>(got);
            if (arrival)
                arrival(offset, entered);
            if (offset >= buffer.size())
                loop.quit();
        });
        loop.exec();
        QObject::disconnect(connection);
    }

    void idle(double seconds) override {
        QEventLoop loop;
        // Input that comes in meanwhile is thrown away, so it does not pile up in the port's read
        // buffer.
        const auto connection =
            QObject::connect(port_.get(), &QIODevice::readyRead, [this] { port_->readAll(); });
        QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
        loop.exec();
        QObject::disconnect(connection);
    }

  private:
    std::unique_ptr<QSerialPort> port_;
};

}  // namespace

std::unique_ptr<Candidate> makeQtSerialCandidate() {
    return std::make_unique<QtSerialCandidate>();
}

}  // namespace bench
