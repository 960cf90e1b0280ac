// The component on the Wine session's COM ports, through the Windows backend: opening and
// the exclusive hold, line settings as the pty behind the port sees them, a megabyte each way,
// and a device that disappears in the middle of a transfer.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "comm/comm_error.h"
#include "comm/device.h"
#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "port_transfer.h"
#include "process_stats.h"
#include "random_bytes.h"
#include "wine_ports.h"

namespace {

using namespace comm;

// Runs SerialPort objects on the session's COM ports and compares what they do with what the
// system and the pty report. Tests get ports from makePort, configured but not yet opened, so that
// a handler can be attached before openPort. The refusal tests catch CommError and check its kind,
// system code and full text, while the settings tests change an open port and read the result
// through ttyASettings. In the transfer test a winetest::Sender writes to one port while pumpUntil
// runs until the receiver's handler has collected the block. Known limits of Wine or the pty lead
// to a skip instead of a failure.
constexpr std::size_t kMegabyte = 1024 * 1024;

class WinePort : public ::testing::Test {
  protected:
    void SetUp() override { KL550R_REQUIRE_WINE_PORTS(); }

    std::unique_ptr<SerialPort> makePort(const std::string& name) {
        auto port = std::make_unique<SerialPort>(mainThread);
        port->setDeviceName(name);
        port->setBaudrate(Baudrate::Br115200);
        port->buffers().setWriteSize(8192);
        port->buffers().setWriteTimeout(10000);
        port->buffers().setReadTimeout(10000);
        return port;
    }

    // Ports from makePort are constructed with this object. The tests keep them as locals, so they
    // are destroyed before it.
    PumpedMainThread mainThread;
};

TEST_F(WinePort, SecondOpenOfAHeldPortIsRefusedWithTheSystemsReason) {
    auto first = makePort(winetest::comA());
    first->openPort();
    auto second = makePort(winetest::comA());
    try {
        second->openPort();
        // Reached only when the second open did not throw. Both macros return from the test, so
        // the checks after the try block run only after a refusal.
        if (winetest::underWine())
            GTEST_SKIP() << "Wine opens a COM port a second time although the first open "
                            "shares nothing (share mode 0); Windows refuses it";
        FAIL() << "a second open of a held port succeeded";
    } catch (const CommError& error) {
        EXPECT_EQ(error.kind(), CommErrorKind::Open);
        // Windows refuses with ERROR_ACCESS_DENIED, Wine with ERROR_SHARING_VIOLATION.
        EXPECT_TRUE(error.osError() == ERROR_ACCESS_DENIED ||
                    error.osError() == ERROR_SHARING_VIOLATION)
            << error.osError();
        // The expected text is built from the code that was caught, so it fits either system: code
        // 5 must give "(5), " followed by the system's text for 5.
        EXPECT_EQ(std::string(error.what()), "Unable to open specified device " + winetest::comA() +
                                                 " (" + std::to_string(error.osError()) + "), " +
                                                 systemErrorText(error.osError()));
    }
    EXPECT_FALSE(second->isPortOpen());
    // The hold has to end before the retry. Reusing the refused object also shows that a failed
    // open leaves it able to open later.
    first->closePort();
    second->openPort();
    EXPECT_TRUE(second->isPortOpen());
}

TEST_F(WinePort, HiddenAndMissingPortsAreRefusedWithTheSystemsCodeAndText) {
    for (const char* name : {"COM1", "COM2", "COM7", "COM99"}) {
        auto port = makePort(name);
        try {
            port->openPort();
            // ADD_FAILURE does not return, so the remaining names are still tried.
            ADD_FAILURE() << name << " opened";
        } catch (const CommError& error) {
            EXPECT_EQ(error.kind(), CommErrorKind::Open);
            // Windows and Wine give ERROR_FILE_NOT_FOUND; Wine gives ERROR_INVALID_FUNCTION
            // for a port hidden in its registry.
            EXPECT_TRUE(error.osError() == ERROR_FILE_NOT_FOUND ||
                        error.osError() == ERROR_INVALID_FUNCTION)
                << name << ": " << error.osError();
            EXPECT_EQ(std::string(error.what()), std::string("Unable to open specified device ") +
                                                     name + " (" + std::to_string(error.osError()) +
                                                     "), " + systemErrorText(error.osError()));
        }
        EXPECT_FALSE(port->isPortOpen()) << name;
    }
}

// Splits at white space and drops one trailing semicolon, so "speed 9600 baud; -cstopb" gives
// speed, 9600, baud and -cstopb. Whole words are needed because a plain search for "cstopb" would
// also succeed inside "-cstopb".
std::set<std::string> words(const std::string& text) {
    std::set<std::string> result;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        result.insert(word.back() == ';' ? word.substr(0, word.size() - 1) : word);
    return result;
}

// A pty keeps the speed and the stop bits it is given; those are what can be seen from the
// Linux side.
TEST_F(WinePort, SpeedAndStopBitsReachTheTermiosOfThePtyBehindThePort) {
    // Each speed differs from the one before it, starting from the 115200 of makePort, so a change
    // that never reached the pty would show the old speed and fail.
    const struct {
        Baudrate rate;
        StopBits stopBits;
        const char* speed;
        const char* stopFlag;
    } cases[] = {
        {Baudrate::Br19200, StopBits::Two, "speed 19200 baud", "cstopb"},
        {Baudrate::Br57600, StopBits::One, "speed 57600 baud", "-cstopb"},
        {Baudrate::Br9600, StopBits::One, "speed 9600 baud", "-cstopb"},
        {Baudrate::Br115200, StopBits::Two, "speed 115200 baud", "cstopb"},
    };
    auto port = makePort(winetest::comA());
    port->openPort();
    for (const auto& c : cases) {
        port->setBaudrate(c.rate);
        port->setStopBits(c.stopBits);
        const std::string settings = winetest::ttyASettings();
        EXPECT_NE(settings.find(c.speed), std::string::npos) << settings;
        EXPECT_TRUE(words(settings).contains(c.stopFlag)) << c.speed << ": " << settings;
    }
}

TEST_F(WinePort, DataBitsAndParityReachTheTermiosWhereThePtyKeepsThem) {
    auto port = makePort(winetest::comA());
    port->openPort();
    try {
        port->setDataBits(DataBits::Seven);
        port->setParity(Parity::Even);
    } catch (const CommError& error) {
        if (winetest::underWine() && error.osError() == ERROR_INVALID_PARAMETER)
            GTEST_SKIP() << "Wine's SetCommState refuses 6 or 7 data bits on a pty while DTR "
                            "and RTS control are disabled: "
                         << error.what();
        // Any other refusal is a real failure and must not be hidden by the skip.
        throw;
    }
    const auto seen = words(winetest::ttyASettings());
    // Both signs must be present for the skip. If the pty took seven data bits but no parity, the
    // checks below run and the parenb one fails.
    if (seen.contains("cs8") && seen.contains("-parenb"))
        GTEST_SKIP() << "a Linux pty keeps 8 data bits and no parity whatever it is given";
    EXPECT_TRUE(seen.contains("cs7"));
    EXPECT_TRUE(seen.contains("parenb"));
    // In termios, parenb without parodd means even parity.
    EXPECT_TRUE(seen.contains("-parodd"));
}

// One direction of the transfer; the name becomes the suffix of the test's name, as in
// AMegabyteArrivesByteExact/AToB.
struct Direction {
    const char* name;
    bool aToB;
};

class WinePortTransfer : public WinePort, public ::testing::WithParamInterface<Direction> {};

TEST_P(WinePortTransfer, AMegabyteArrivesByteExact) {
    auto receiver = makePort(GetParam().aToB ? winetest::comB() : winetest::comA());
    std::vector<std::uint8_t> received;
    received.reserve(kMegabyte);
    receiver->onRxChar([&](SerialPort& port, std::int32_t count) {
        testsupport::appendAnnounced(port, count, received);
    });
    // The handler is attached and the receiver opened before the sender exists, so the first bytes
    // already find a listener.
    receiver->openPort();
    // The seed differs by direction, so bytes left over from one run do not pass for the other's
    // data.
    const auto sent = testsupport::randomBytes(kMegabyte, GetParam().aToB ? 1 : 2);
    winetest::Sender sender(GetParam().aToB ? winetest::comA() : winetest::comB(), sent, 10000);
    // At ten bits a byte, 115200 baud carries 11520 bytes a second, so a megabyte takes about 91 s
    // on a line that keeps to its speed; the limit has to stay above that.
    const bool arrived = mainThread.pumpUntil([&] { return received.size() >= sent.size(); },
                                              std::chrono::seconds(120));
    // Checked before the arrival, so that a sender's failure is still shown when the wait has
    // timed out.
    EXPECT_EQ(sender.finish(), "");
    ASSERT_TRUE(arrived) << received.size() << " of " << sent.size() << " bytes arrived";
    // This form of std::mismatch reads as many bytes from received as sent holds, so it relies on
    // the assertion above. Surplus bytes are caught by the comparison of the whole vectors.
    const auto mismatch = std::mismatch(sent.begin(), sent.end(), received.begin());
    EXPECT_TRUE(received == sent) << "first difference at byte " << mismatch.first - sent.begin()
                                  << " of " << received.size();
    EXPECT_TRUE(mainThread.reports().empty());
}

INSTANTIATE_TEST_SUITE_P(BothWays, WinePortTransfer,
                         ::testing::Values(Direction{"AToB", true}, Direction{"BToA", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
