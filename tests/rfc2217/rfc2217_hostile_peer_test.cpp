// Servers that break the protocol on purpose must cost the client bounded memory and time.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "comm/device.h"
#include "comm/wait_event.h"
#include "process_stats.h"
#include "rfc2217/rfc2217_device.h"
#include "scripted_server.h"

namespace {

using rfc2217test::Bytes;
using rfc2217test::hex;
using rfc2217test::ScriptedServer;

constexpr long long kMiB = 1024 * 1024;

// A server that agrees to COM-PORT-OPTION, then never reads and floods the client with
// requests to switch BINARY on and off, each of which needs an answer. The answers pile up on
// the client's side; once they outgrow their bound the client drops the server and the device
// is gone, instead of queueing without end at full load.
TEST(Rfc2217HostilePeer, NegotiationStormFromAServerThatNeverReadsEndsTheConnection) {
    ScriptedServer server;
    server.acceptInBackground(hex("ff fd 2c"));
    auto device = comm::rfc2217::openRfc2217Device(server.url());
    ASSERT_TRUE(server.waitAccepted());
    ASSERT_NE(device, nullptr);

    Bytes storm;
    for (int i = 0; i < 8192; ++i)
        storm.insert(storm.end(), {0xff, 0xfd, 0x00, 0xff, 0xfe, 0x00});
    std::atomic<bool> stop = false;
    std::thread flood([&] {
        while (!stop && server.offer(storm)) {
        }
    });

    const auto residentBefore = static_cast<long long>(testsupport::residentBytes());
    const double cpuBefore = testsupport::processCpuSeconds();
    comm::WaitEvent never;
    auto waiting = std::async(std::launch::async, [&] {
        std::uint32_t events = 0;
        return device->waitEvent(events, never);
    });
    const bool gone = waiting.wait_for(ScriptedServer::kPatience) == std::future_status::ready;
    const long long grown = static_cast<long long>(testsupport::residentBytes()) - residentBefore;
    const double cpu = testsupport::processCpuSeconds() - cpuBefore;
    stop = true;
    // What the device answers once gone, read before closing it; closing also ends a send of
    // the flood that the full socket holds up, so that the flood thread can finish.
    std::uint32_t bits = 0;
    const int statusAfter = gone ? device->modemStatus(bits) : -1;
    device->close();
    const int waitResult = waiting.get();
    flood.join();

    ASSERT_TRUE(gone) << "still connected after " << ScriptedServer::kPatience.count()
                      << " ms of storm; resident memory grew by " << grown / kMiB << " MiB";
    EXPECT_EQ(waitResult, comm::kDeviceGone);
    EXPECT_LT(grown, 32 * kMiB);
    // The socket buffers fill within a fraction of a second on loopback; the bound is generous
    // for sanitizer builds on a loaded machine.
    EXPECT_LT(cpu, 5.0);
    EXPECT_EQ(statusAfter, comm::kDeviceGone);
}

// Writes toward a server that reads nothing until a write takes nothing more within its time
// limit: the socket and the device's queue are full then, megabytes on loopback. Gives the
// bytes taken.
std::size_t fillTowardsAServerThatNeverReads(comm::Device& device) {
    const Bytes block(4 * kMiB, 'x');
    std::size_t total = 0;
    while (total < 1024 * kMiB) {
        std::size_t written = 0;
        EXPECT_EQ(device.write(block, written, 500, nullptr, true), 0);
        if (written == 0)
            break;
        total += written;
    }
    return total;
}

// A server that agrees to COM-PORT-OPTION and then reads nothing, with megabytes from the
// client waiting for it. However the client ends the connection, the server learns of it at
// once although it reads nothing: an orderly end would wait for ever behind the unread bytes,
// with the client's kernel holding them.
class Rfc2217PeerThatNeverReads : public testing::Test {
  protected:
    void SetUp() override {
        server_.acceptInBackground(hex("ff fd 2c"));
        device_ = comm::rfc2217::openRfc2217Device(server_.url());
        ASSERT_TRUE(server_.waitAccepted());
        ASSERT_NE(device_, nullptr);
        ASSERT_GT(fillTowardsAServerThatNeverReads(*device_), 0u);
    }
    void TearDown() override {
        if (device_)
            device_->close();
    }

    ScriptedServer server_;
    std::shared_ptr<comm::Device> device_;
};

// Dropping the server resets the connection there and then, before the port is closed.
TEST_F(Rfc2217PeerThatNeverReads, DroppingItResetsTheConnectionAtOnce) {
    // Settings cannot wait for room as data does: each goes beyond the data's bound, until the
    // server, which has read none of them, is dropped.
    int result = 0;
    for (int i = 0; i < 100000 && result != comm::kDeviceGone; ++i)
        result = device_->escape(i % 2 == 0 ? comm::EscapeFunction::SetRts
                                            : comm::EscapeFunction::ClearRts);
    ASSERT_EQ(result, comm::kDeviceGone) << "the server was never dropped";
    EXPECT_TRUE(server_.waitForReset())
        << "no reset within " << ScriptedServer::kPatience.count() << " ms";
}

// Closing the port discards what has not gone out yet, so it resets the connection too.
TEST_F(Rfc2217PeerThatNeverReads, ClosingThePortWithBytesUnsentResetsTheConnection) {
    if (!server_.clientSeesUnsentBytes())
        GTEST_SKIP() << "the system tells a client nothing of the bytes unsent in its socket "
                        "(no SIO_TCP_INFO: Wine, or Windows before 10 1703)";
    device_->close();
    EXPECT_TRUE(server_.waitForReset())
        << "no reset within " << ScriptedServer::kPatience.count() << " ms";
}

}  // namespace
