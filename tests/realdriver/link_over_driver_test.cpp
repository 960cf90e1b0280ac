// The tool's handshake end to end over a real serial driver: two stations on virtual cables,
// the radio played by two modems that grant CTS a keying delay after RTS (modem_peer.h).
// Typed text goes out only under CTS and arrives whole; kl550r-linktest at its defaults
// counts every frame good.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "command_outcome.h"
#include "handshake.h"
#include "modem_peer.h"
#include "port_transfer.h"
#include "skip_without_driver.h"
#include "test_wait.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The handshake's port, timers and clock, on the real port and a loop the test runs.
class PortLine : public app::HandshakeLine {
  public:
    explicit PortLine(comm::SerialPort& port) : port_(port) {}
    void setRts(bool on) override { port_.setRtsLine(on); }
    bool ctsOn() override { return port_.readModemLine(comm::ModemLine::Cts); }
    void writeByte(std::uint8_t byte) override { port_.writeByte(byte); }

  private:
    comm::SerialPort& port_;
};

class LoopTimer : public app::HandshakeTimer {
  public:
    void restart(std::chrono::milliseconds interval) override {
        dueAt_ = Clock::now() + interval;
        active_ = true;
    }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }
    /// Runs `expired` once the interval has passed.
    template <typename Expired>
    void fireIfDue(Expired expired) {
        if (active_ && Clock::now() >= dueAt_) {
            active_ = false;
            expired();
        }
    }

  private:
    Clock::time_point dueAt_{};
    bool active_ = false;
};

class SteadyClock : public app::HandshakeClock {
  public:
    app::HandshakeTime now() const override { return Clock::now(); }
};

TEST(LinkOverDriver, TypedTextGoesOutUnderCtsAndArrivesWhole) {
    REQUIRE_VIRTUAL_UART();
    realdriver::ModemPeer modems;
    ASSERT_TRUE(modems.ok());
    comm::PumpedMainThread mainThread;
    comm::SerialPort sending(mainThread);
    sending.setDeviceName(realdriver::uartPath(0));
    sending.openPort();
    comm::SerialPort receiving(mainThread);
    receiving.setDeviceName(realdriver::uartPath(3));
    std::vector<std::uint8_t> received;
    receiving.onRxChar([&](comm::SerialPort& port, std::int32_t count) {
        testsupport::appendAnnounced(port, count, received);
    });
    receiving.openPort();

    PortLine line(sending);
    LoopTimer sendCheck;
    LoopTimer rtsRelease;
    SteadyClock clock;
    int refused = 0;
    app::Handshake handshake(
        line, {sendCheck, rtsRelease}, clock,
        {[](std::uint8_t) {}, [&](const app::PendingTransmit&, app::HandshakeTime) { ++refused; }});
    const std::string text = "Hallo KL-550-R, over.\r";
    for (char typed : text)
        handshake.keyTyped(static_cast<std::uint8_t>(typed));

    const auto deadline = Clock::now() + 20s;
    while (Clock::now() < deadline && (received.size() < text.size() || rtsRelease.isActive())) {
        mainThread.pumpFor(2ms);
        sendCheck.fireIfDue([&] { handshake.sendCheck(); });
        rtsRelease.fireIfDue([&] { handshake.releaseRts(); });
    }
    EXPECT_EQ(std::string(received.begin(), received.end()), text);
    EXPECT_EQ(refused, 0) << "the send check found CTS off";
    EXPECT_EQ(modems.bytesSentWithoutGrant(), 0);
    EXPECT_FALSE(rtsRelease.isActive()) << "RTS was never released";
}

TEST(LinkOverDriver, TheLinkTestAtItsDefaultsCountsEveryFrameGood) {
    REQUIRE_VIRTUAL_UART();
    realdriver::ModemPeer modems;
    ASSERT_TRUE(modems.ok());
    const std::string program = KL550R_LINKTEST;
    auto receiver = std::async(std::launch::async, [&] {
        return testsupport::runCommand(program + " --port " + realdriver::uartPath(3) +
                                       " --role receiver --timeout 60 --json");
    });
    // The receiver listens once it holds its port: from then on the driver keeps what arrives.
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return realdriver::heldOpenByAProcess(realdriver::uartPath(3)); }, 30s))
        << "the receiver never opened its port";
    const auto sender =
        testsupport::runCommand(program + " --port " + realdriver::uartPath(0) + " --json");
    const auto received = receiver.get();
    EXPECT_EQ(sender.exitCode, 0) << sender.output;
    EXPECT_EQ(received.exitCode, 0) << received.output;
    for (const char* field : {"\"sent\": 100", "\"good\": 100", "\"corrupted\": 0", "\"lost\": 0",
                              "\"per_percent\": 0.000", "\"byte_errors\": 0", "\"finished\": true"})
        EXPECT_NE(received.output.find(field), std::string::npos)
            << field << " in " << received.output;
    EXPECT_EQ(modems.bytesSentWithoutGrant(), 0);
}

}  // namespace
