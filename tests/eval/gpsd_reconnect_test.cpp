// The gpsd client against a gpsd made by the test on loopback: a gpsd that goes away is reported
// once while the client tries again at its pace, and the fixes resume when it is back.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "comm/pumped_main_thread.h"
#include "position_source.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A listening socket on 127.0.0.1 with a port of the system's choice.
class Listener {
  public:
    Listener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 4) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            close(fd_);
            fd_ = -1;
            return;
        }
        port_ = ntohs(address.sin_port);
    }
    ~Listener() {
        if (fd_ >= 0)
            close(fd_);
    }
    std::uint16_t port() const { return port_; }
    /// The next connection, or -1 when none comes within `timeout`.
    int accept(std::chrono::milliseconds timeout) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
            return -1;
        return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Reads the client's ?WATCH, then sends one TPV report at `latitude`.
bool serveOneFix(int fd, double latitude) {
    char buffer[512];
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10'000) <= 0 || recv(fd, buffer, sizeof buffer, 0) <= 0)
        return false;
    const std::string tpv = R"({"class":"TPV","mode":3,"time":"2026-12-18T09:00:00.000Z","lat":)" +
                            std::to_string(latitude) + R"(,"lon":13.4,"alt":30.5,"eph":4.0})" +
                            "\n";
    return send(fd, tpv.data(), tpv.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(tpv.size());
}

TEST(GpsdSource, AGpsdThatGoesAwayIsReportedOnceTriedAgainAtItsPaceAndResumes) {
    constexpr auto kRetry = 200ms;
    Listener gpsd;
    ASSERT_NE(gpsd.port(), 0);
    comm::PumpedMainThread mainThread;
    // What the handlers saw, in order: "fix 52.1", "gone: ...", ...
    std::vector<std::string> seen;
    eval::PositionSourceChoice choice;
    choice.host = "127.0.0.1";
    choice.port = gpsd.port();

    // The test's gpsd on a thread of its own: a fix, away for three tries, a fix again.
    std::vector<Clock::time_point> refusedAt;
    bool served = false;
    std::thread script([&] {
        int first = gpsd.accept(10s);
        served = first >= 0 && serveOneFix(first, 52.1);
        std::this_thread::sleep_for(100ms);  // the fix reaches the client before the close
        if (first >= 0)
            close(first);
        for (int k = 0; k < 3; ++k) {
            const int refused = gpsd.accept(10s);
            if (refused < 0)
                return;
            refusedAt.push_back(Clock::now());
            close(refused);  // gone again at once, with no report
        }
        const int back = gpsd.accept(10s);
        served = served && back >= 0 && serveOneFix(back, 52.2);
        std::this_thread::sleep_for(100ms);
        if (back >= 0)
            close(back);
    });
    auto source = linktest::openGpsdSource(
        choice, mainThread,
        [&](const eval::PositionFix& fix) {
            char text[32];
            std::snprintf(text, sizeof text, "fix %.1f", fix.latitude);
            seen.push_back(text);
        },
        [&](const std::string& why) { seen.push_back("gone: " + why); }, kRetry);
    const auto deadline = Clock::now() + 20s;
    // ... until gpsd, back for a while, has gone once more.
    while (seen.size() < 4 && Clock::now() < deadline)
        mainThread.pumpFor(50ms);
    script.join();

    EXPECT_TRUE(served);
    // Reported when it went, once for all the tries that found it away; then the fixes resume.
    // Gone again after it was back: reported anew.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], "fix 52.1");
    EXPECT_EQ(seen[1].rfind("gone: gpsd at 127.0.0.1:", 0), 0u) << seen[1];
    EXPECT_EQ(seen[2], "fix 52.2");
    EXPECT_EQ(seen[3].rfind("gone: ", 0), 0u) << seen[3];
    // The tries came no faster than the retry interval: no busy loop while gpsd is away.
    ASSERT_EQ(refusedAt.size(), 3u);
    for (std::size_t k = 1; k < refusedAt.size(); ++k)
        EXPECT_GE(refusedAt[k] - refusedAt[k - 1], kRetry - 20ms) << k;
    // Destroyed while it waits to try again: it ends at once.
    const auto stopping = Clock::now();
    source.reset();
    EXPECT_LT(Clock::now() - stopping, 5s);
}

}  // namespace
