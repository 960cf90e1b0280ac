// The port component over a network port, used as a program uses it: the line settings on the
// wire, data both ways past every buffer on the path, the server's CTS reports as onCts, and a
// server that goes away as onDeviceLost. The same suite runs on Linux and, on Winsock, under
// Wine.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "comm/comm_error.h"
#include "comm/device.h"
#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "port_transfer.h"
#include "random_bytes.h"
#include "scripted_server.h"

namespace {

using namespace comm;
using namespace std::chrono_literals;
using rfc2217test::Bytes;
using rfc2217test::concat;
using rfc2217test::hex;
using rfc2217test::ScriptedServer;
using rfc2217test::text;
using rfc2217test::toHex;

constexpr auto kPatience = ScriptedServer::kPatience;
// More than the socket buffers and the backend's queues hold: the transfers have to wait for
// room and resume, in both directions.
constexpr std::size_t kTransferSize = 512 * 1024;

// Data as it travels in the Telnet stream: every 0xff doubled.
Bytes onTheWire(const Bytes& data) {
    Bytes wire;
    wire.reserve(data.size() + data.size() / 128);
    for (const std::uint8_t byte : data) {
        wire.push_back(byte);
        if (byte == 0xff)
            wire.push_back(byte);
    }
    return wire;
}

// Takes what the client sends until `wanted` has come; false when it does not come.
bool skipUntil(ScriptedServer& server, const Bytes& wanted) {
    Bytes seen;
    while (seen.size() < wanted.size() ||
           !std::equal(wanted.rbegin(), wanted.rend(), seen.rbegin())) {
        const Bytes next = server.receive(1);
        if (next.empty())
            return false;
        seen.push_back(next.front());
    }
    return true;
}

class Rfc2217Port : public testing::Test {
  protected:
    void SetUp() override {
        port_.setBaudrate(Baudrate::Br115200);
        port_.setMonitorEvents({LineEvent::Cts, LineEvent::RxChar, LineEvent::Error});
        port_.buffers().setWriteSize(8192);
        port_.buffers().setWriteTimeout(10000);
        port_.onRxChar([this](SerialPort& port, std::int32_t count) {
            testsupport::appendAnnounced(port, count, received_);
        });
        port_.onCts(
            [this](SerialPort& port) { cts_.push_back(port.readModemLine(ModemLine::Cts)); });
        port_.onDeviceLost([this](SerialPort&) { ++lost_; });
        open();
    }
    void TearDown() override {
        port_.closePort();
        EXPECT_TRUE(mainThread_.reports().empty()) << mainThread_.reports().front();
    }

    // Opens the port against a server that agrees to COM-PORT-OPTION at once, as ser2net does;
    // the open's line settings reach it, 115200 bits per second first.
    void open() {
        server_.acceptInBackground(hex("ff fd 2c"));
        port_.setDeviceName(server_.url());
        port_.openPort();
        ASSERT_TRUE(server_.waitAccepted());
        ASSERT_TRUE(skipUntil(server_, hex("ff fa 2c 01 00 01 c2 00 ff f0")));
    }

    bool pumpUntil(const std::function<bool()>& done) {
        return mainThread_.pumpUntil(done, kPatience);
    }

    ScriptedServer server_;
    PumpedMainThread mainThread_;
    SerialPort port_{mainThread_};
    Bytes received_;
    std::vector<bool> cts_;
    int lost_ = 0;
};

TEST_F(Rfc2217Port, SettingsAndDataCrossBothWays) {
    // A new rate sends the whole set: 9600, 8 data bits, no parity, 1 stop bit, no flow control
    // either way, DTR and RTS off.
    port_.setBaudrate(Baudrate::Br9600);
    ASSERT_TRUE(skipUntil(server_, hex("ff fa 2c 01 00 00 25 80 ff f0")));
    const Bytes rest =
        hex("ff fa 2c 02 08 ff f0 ff fa 2c 03 01 ff f0 ff fa 2c 04 01 ff f0 ff fa 2c 05 0e ff f0"
            " ff fa 2c 05 01 ff f0 ff fa 2c 05 09 ff f0 ff fa 2c 05 0c ff f0");
    EXPECT_EQ(toHex(server_.receive(rest.size())), toHex(rest));

    const Bytes out = testsupport::randomBytes(kTransferSize, 1);
    auto arrived =
        std::async(std::launch::async, [&] { return server_.receive(onTheWire(out).size()); });
    EXPECT_EQ(testsupport::writeInBlocks(port_, mainThread_, out, [] { return 4096; }), "");
    ASSERT_TRUE(pumpUntil([&] { return arrived.wait_for(0s) == std::future_status::ready; }));
    const Bytes atServer = arrived.get();
    EXPECT_TRUE(atServer == onTheWire(out)) << atServer.size() << " bytes arrived";

    // The server's answer to the setting comes first: it is no data.
    const Bytes in = testsupport::randomBytes(kTransferSize, 2);
    auto sending = std::async(std::launch::async, [&] {
        server_.send(concat({hex("ff fa 2c 65 00 00 25 80 ff f0"), onTheWire(in)}));
    });
    EXPECT_TRUE(pumpUntil([&] { return received_.size() >= in.size(); }));
    sending.get();
    EXPECT_TRUE(received_ == in) << received_.size() << " bytes arrived";
}

TEST_F(Rfc2217Port, ServerCtsReportsReachOnCts) {
    // NOTIFY-MODEMSTATE: CTS on (and changed), then off again (changed).
    server_.send(hex("ff fa 2c 6b 11 ff f0"));
    ASSERT_TRUE(pumpUntil([&] { return cts_.size() == 1; }));
    server_.send(hex("ff fa 2c 6b 01 ff f0"));
    ASSERT_TRUE(pumpUntil([&] { return cts_.size() == 2; }));
    EXPECT_EQ(cts_, (std::vector<bool>{true, false}));
    EXPECT_FALSE(port_.readModemLine(ModemLine::Cts));
}

// Whether the server ends the connection or resets it, the port learns once that its device is
// gone, stays usable for closing, and opens again on a new connection.
TEST_F(Rfc2217Port, ServerGoingAwayIsDeviceLost) {
    struct Case {
        const char* how;
        void (ScriptedServer::*end)();
    };
    const Case cases[] = {{"orderly end", &ScriptedServer::disconnect},
                          {"reset", &ScriptedServer::reset}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        received_.clear();
        lost_ = 0;
        server_.send(text("last words"));
        ASSERT_TRUE(pumpUntil([&] { return received_.size() == 10; }));
        (server_.*c.end)();
        ASSERT_TRUE(pumpUntil([&] { return lost_ == 1; }));
        EXPECT_EQ(received_, text("last words"));
        // Later calls that need the device say that it is gone, in the system's own words.
        try {
            port_.readModemLine(ModemLine::Cts);
            ADD_FAILURE() << "the line of a lost device was read";
        } catch (const CommError& error) {
            EXPECT_EQ(error.osError(), kDeviceGone);
            EXPECT_EQ(std::string(error.what()), "Error reading modem state (" +
                                                     std::to_string(kDeviceGone) + "), " +
                                                     systemErrorText(kDeviceGone));
        }
        EXPECT_TRUE(port_.isPortOpen());
        port_.closePort();
        open();
    }
}

}  // namespace
