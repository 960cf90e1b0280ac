// Reference: Boost.Asio's serial_port through its documented API, with asynchronous reads and
// writes on an io_context run by the calling thread.
#include <poll.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "candidate.h"

namespace bench {

namespace {

namespace asio = boost::asio;

// Runs each operation to its end on the calling thread: a method starts the first asynchronous
// step, its completion handler starts the next, and run() returns once none is pending. That is
// why the handlers may capture the methods' local variables by reference.
class AsioCandidate : public Candidate {
  public:
    std::string name() const override { return "Boost.Asio serial_port"; }

    void open(const std::string& path) override {
        // The throwing overloads of open() and set_option() are used, so a failure leaves here as
        // an exception, as Candidate::open() demands.
        port_ = std::make_unique<asio::serial_port>(context_);
        port_->open(path);
        port_->set_option(asio::serial_port_base::baud_rate(115200));
        port_->set_option(asio::serial_port_base::character_size(8));
        port_->set_option(asio::serial_port_base::parity(asio::serial_port_base::parity::none));
        port_->set_option(
            asio::serial_port_base::stop_bits(asio::serial_port_base::stop_bits::one));
        port_->set_option(
            asio::serial_port_base::flow_control(asio::serial_port_base::flow_control::none));
    }

    void close() override {
        if (port_)
            port_->close();
        // With the pointer empty, a second close() does nothing.
        port_.reset();
    }

    void send(std::span<const std::uint8_t> data, std::size_t block, int doneFd) override {
        std::size_t offset = 0;
        std::function<void()> writeNext = [&] {
            if (offset >= data.size())
                return;
            // The last block may be shorter: 10 bytes in blocks of 4 go out as 4, 4 and 2.
            const std::size_t size = std::min(block, data.size() - offset);
            // async_write completes only after the whole block is written or an error occurs, so
            // the blocks never overlap and keep their order.
            asio::async_write(*port_, asio::buffer(data.data() + offset, size),
                              [&](const boost::system::error_code& error, std::size_t written) {
                                  offset += written;
                                  if (!error)
                                      writeNext();
                              });
        };
        writeNext();
        run();
        // A completed write only means that the system has taken the bytes; the wait for doneFd
        // covers their way to the far end.
        pollfd done{doneFd, POLLIN, 0};
        ::poll(&done, 1, -1);
    }

    void receive(std::span<std::uint8_t> buffer, const Arrival& arrival) override {
        std::size_t offset = 0;
        std::function<void()> readNext = [&] {
            port_->async_read_some(asio::buffer(buffer.data() + offset, buffer.size() - offset),
                                   [&](const boost::system::error_code& error, std::size_t got) {
                                       // Taken before any bookkeeping, so that the time spent in
                                       // this handler and in the callback is not counted as delay.
                                       const Clock::time_point entered = Clock::now();
                                       offset += got;
                                       if (arrival)
                                           arrival(offset, entered);
                                       // No new read is started once the buffer is full, which
                                       // leaves the context without work and lets run() return.
                                       if (!error && offset < buffer.size())
                                           readNext();
                                   });
        };
        readNext();
        run();
    }

    void idle(double seconds) override {
        std::uint8_t byte;
        // Keeps a reception pending during the idle time. A byte that does arrive is dropped.
        port_->async_read_some(asio::buffer(&byte, 1),
                               [](const boost::system::error_code&, std::size_t) {});
        asio::steady_timer timer(context_, std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(seconds)));
        // Without the cancel, a read that gets no data would keep run() from returning. The
        // cancelled read's handler still runs before run() ends, so `byte` outlives the operation.
        timer.async_wait([this](const boost::system::error_code&) { port_->cancel(); });
        run();
    }

  private:
    void run() {
        // A context that ran out of work stays stopped, and run() would return at once without the
        // restart.
        context_.restart();
        context_.run();
    }

    // Declared before the port so that it is destroyed after it; the port uses the context until
    // its own end.
    asio::io_context context_;
    std::unique_ptr<asio::serial_port> port_;
};

}  // namespace

std::unique_ptr<Candidate> makeAsioCandidate() {
    return std::make_unique<AsioCandidate>();
}

}  // namespace bench
