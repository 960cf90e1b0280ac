// Our network backend, through the whole port component, against ser2net: ser2net serves one
// end of a socat pseudo-terminal pair over RFC 2217 on loopback, the test plays the device on
// the other end. Skipped where ser2net or socat is not installed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "test_wait.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Binds to port 0 so that the kernel picks an unused port, then reads the choice back with
// getsockname. The probe socket is closed before returning so that ser2net can bind the same
// number.
std::uint16_t freeLoopbackPort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

// Whether something listens on 127.0.0.1:port, read from the kernel's socket table so that no
// probe connection disturbs the server.
bool listening(std::uint16_t port) {
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    while (std::getline(table, line)) {
        // State 0A is a listening socket. Its remote address is all zeros, so a match on such a
        // line must be the local address.
        if (line.find(local) != std::string::npos && line.find(" 0A ") != std::string::npos)
            return true;
    }
    return false;
}

// The output speed now set on the terminal, read through a short-lived descriptor of its own. A
// failed open or tcgetattr gives B0, which a polling caller sees as "not there yet".
speed_t lineSpeed(const std::string& ttyPath) {
    const int fd = ::open(ttyPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return B0;
    termios settings{};
    const speed_t speed = ::tcgetattr(fd, &settings) == 0 ? cfgetospeed(&settings) : B0;
    ::close(fd);
    return speed;
}

class Ser2netInterop : public testing::Test {
  protected:
    void SetUp() override {
        const std::string socat = interop::findProgram("socat");
        const std::string ser2net = interop::findProgram("ser2net");
        if (socat.empty() || ser2net.empty())
            GTEST_SKIP() << "needs socat and ser2net installed";

        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char folder[] = "/tmp/kl550r-interop-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        dir_ = folder;
        devicePty_ = dir_ + "/device";
        farPty_ = dir_ + "/far";
        socat_ = std::make_unique<interop::ChildProcess>(
            std::vector<std::string>{socat, "-d", "-d", "pty,raw,echo=0,link=" + devicePty_,
                                     "pty,raw,echo=0,link=" + farPty_},
            dir_ + "/socat.log");
        // socat creates the two links some time after it starts. ser2net is given the device link
        // by name, so both must exist before it is launched.
        ASSERT_TRUE(testsupport::waitFor([&] {
            return std::filesystem::exists(devicePty_) && std::filesystem::exists(farPty_);
        })) << socat_->log();

        port_ = freeLoopbackPort();
        const std::string config = dir_ + "/ser2net.yaml";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before ser2net reads it.
        std::ofstream(config) << "connection: &kl550r\n"
                              << "    accepter: telnet(rfc2217),tcp,127.0.0.1," << port_ << "\n"
                              << "    connector: serialdev," << devicePty_ << ",9600n81,local\n";
        ser2net_ = std::make_unique<interop::ChildProcess>(
            std::vector<std::string>{ser2net, "-d", "-u", "-c", config}, dir_ + "/ser2net.log");
        // An early exit of ser2net also ends the wait, so a bad start fails at the next check with
        // its log instead of using up the time limit.
        ASSERT_TRUE(testsupport::waitFor([&] { return listening(port_) || !ser2net_->running(); }));
        ASSERT_TRUE(ser2net_->running()) << ser2net_->log();

        far_ = ::open(farPty_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(far_, 0);
    }

    // Runs after a skipped or failed SetUp too, so each member may still be unset. ser2net goes
    // first because it uses socat's terminal, and the folder goes last because both programs keep
    // their logs in it.
    void TearDown() override {
        if (far_ >= 0)
            ::close(far_);
        ser2net_.reset();
        socat_.reset();
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }

    // Everything the far end of the pty pair receives, until `count` bytes or a generous bound.
    Bytes readFar(std::size_t count) {
        Bytes got;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd pfd{far_, POLLIN, 0};
            // Waits in slices of 100 ms so that the deadline is looked at again even when nothing
            // arrives.
            if (::poll(&pfd, 1, 100) != 1)
                continue;
            std::uint8_t buffer[256];
            const ssize_t n = ::read(far_, buffer, sizeof buffer);
            if (n > 0)
                got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

    void writeFar(const Bytes& bytes) {
        ASSERT_EQ(::write(far_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    std::string url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

    std::string dir_, devicePty_, farPty_;
    std::uint16_t port_ = 0;
    std::unique_ptr<interop::ChildProcess> socat_, ser2net_;
    int far_ = -1;
};

TEST_F(Ser2netInterop, BytesCrossBothWaysAndABaudRateChangeIsApplied) {
    comm::PumpedMainThread mainThread;
    comm::SerialPort port(mainThread);
    port.setDeviceName(url());
    port.setBaudrate(comm::Baudrate::Br9600);
    Bytes received;
    port.onRxChar([&](comm::SerialPort& sender, std::int32_t count) {
        Bytes chunk(static_cast<std::size_t>(count));
        chunk.resize(static_cast<std::size_t>(sender.readBytes(chunk.data(), count)));
        received.insert(received.end(), chunk.begin(), chunk.end());
    });
    port.openPort();

    // 0xFF is the telnet escape byte and has to be doubled on an RFC 2217 connection. The far end
    // must get it once, which shows that it was escaped and unescaped again.
    const Bytes out = bytesOf("hello\xffworld\r\n");
    ASSERT_EQ(port.writeBytes(out.data(), static_cast<std::int32_t>(out.size())),
              static_cast<std::int32_t>(out.size()));
    EXPECT_EQ(readFar(out.size()), out);

    // The length is passed explicitly because the text holds a zero byte, where a plain C string
    // would end.
    const Bytes in = bytesOf(std::string("reply\xff\0end\n", 10));
    writeFar(in);
    EXPECT_TRUE(mainThread.pumpUntil([&] { return received.size() >= in.size(); }));
    EXPECT_EQ(received, in);

    port.setBaudrate(comm::Baudrate::Br38400);
    // The new rate travels through ser2net, so it shows on the terminal some time after
    // setBaudrate. The line was configured for 9600, so 38400 has to come from this request.
    EXPECT_TRUE(testsupport::waitFor([&] { return lineSpeed(devicePty_) == B38400; }))
        << "ser2net did not set the line to 38400 baud";

    // The session goes on at the new rate.
    writeFar(bytesOf("again"));
    // received still holds the first reply, so the five bytes of "again" are counted on top of it.
    EXPECT_TRUE(mainThread.pumpUntil([&] { return received.size() >= in.size() + 5; }));
    port.closePort();
    EXPECT_TRUE(mainThread.reports().empty());
}

}  // namespace
