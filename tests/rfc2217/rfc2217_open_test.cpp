// Opening network ports: the name taken apart, and every failure told with its reason.
#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <optional>

#include "comm/comm_error.h"
#include "comm/device.h"
#include "rfc2217/endpoint.h"
#include "scripted_server.h"

namespace {

using namespace std::chrono_literals;
using comm::CommError;
using comm::CommErrorKind;
using rfc2217test::Bytes;
using rfc2217test::hex;
using rfc2217test::ScriptedServer;

// Every message expected below is this prefix, the name exactly as passed in, a space, the code in
// brackets and then the reason.
const std::string kPrefix = "Unable to open specified device ";

// The error that opening `name` raises, if any; a failure reported only by code is a test
// failure of its own.
std::optional<CommError> openError(const std::string& name) {
    // openDevice() can fail in two ways: by throwing a CommError, or by returning null with a
    // number in error. Only the first carries a reason, so the second is recorded as a test
    // failure and ends in nullopt, just as a successful open does.
    int error = 0;
    try {
        auto device = comm::openDevice(name, error);
        EXPECT_NE(device, nullptr) << name << ": failed with the bare code " << error;
        if (device)
            device->close();
    } catch (const CommError& e) {
        return e;
    }
    return std::nullopt;
}

// "(N), " for an errno value, whose number differs between the C libraries of Linux and
// Windows.
std::string code(int error) {
    // On Linux, for example, EINVAL is 22 and gives "(22), ".
    std::string text = "(";
    text += std::to_string(error);
    return text + "), ";
}

// Checks the parser alone, with no connection made. The cases cover a scheme in mixed case,
// brackets stripped from an IPv6 host, and the limits of the ranges: ports 1 and 65535, timeouts 1
// and 60000. Names without options show the defaults, 5000 ms to connect and 2000 ms to agree; the
// option called timeout changes only the second.
TEST(Rfc2217Endpoint, TakesNamesApart) {
    struct Good {
        const char* url;
        const char* host;
        std::uint16_t port;
        std::chrono::milliseconds connectTimeout;
        std::chrono::milliseconds negotiationTimeout;
    };
    for (const Good& g : {
             Good{"rfc2217://127.0.0.1:7001", "127.0.0.1", 7001, 5000ms, 2000ms},
             Good{"RFC2217://[::1]:1", "::1", 1, 5000ms, 2000ms},
             Good{"rfc2217://radio-gw.example:65535?timeout=500", "radio-gw.example", 65535, 5000ms,
                  500ms},
             Good{"Rfc2217://host_1:4001?connect_timeout=60000&timeout=1", "host_1", 4001, 60000ms,
                  1ms},
         }) {
        comm::rfc2217::Endpoint endpoint;
        comm::rfc2217::OpenFailure failure;
        // Stops at a name that fails to parse, because the endpoint fields would mean nothing
        // then.
        ASSERT_TRUE(comm::rfc2217::parseEndpoint(g.url, endpoint, failure))
            << g.url << ": " << failure.reason;
        EXPECT_EQ(endpoint.host, g.host);
        EXPECT_EQ(endpoint.port, g.port);
        EXPECT_EQ(endpoint.connectTimeout, g.connectTimeout) << g.url;
        EXPECT_EQ(endpoint.negotiationTimeout, g.negotiationTimeout) << g.url;
    }
}

TEST(Rfc2217Open, BadNamesSayWhatIsWrong) {
    // One character over the limit of 253, with nothing else wrong in the name.
    const std::string longHost(254, 'a');
    // Each name is expected to fail with a single reason. The twenty-digit port does not fit in 64
    // bits, so it shows that an overflowing number is reported as out of range rather than wrapped
    // into a valid port. Where text follows a number, the reason quotes only the remainder: "70x"
    // gives 'x'.
    const std::pair<std::string, std::string> cases[] = {
        {"rfc2217://", "No host name"},
        {"rfc2217://:7001", "No host name"},
        {"rfc2217://host", "No port number"},
        {"RFC2217://host", "No port number"},
        {"rfc2217://host:", "No port number"},
        {"rfc2217://host:0", "Port number out of range (1 to 65535)"},
        {"rfc2217://host:65536", "Port number out of range (1 to 65535)"},
        {"rfc2217://host:99999999999999999999", "Port number out of range (1 to 65535)"},
        {"rfc2217://host:+7", "Port number is not a number"},
        {"rfc2217://host:70x", "Unexpected text after the port number: 'x'"},
        {"rfc2217://host:7001/", "Unexpected text after the port number: '/'"},
        {"rfc2217://[::1:7001", "Missing ']' after the IPv6 address"},
        {"rfc2217://[::1]7001", "Unexpected text after the host: '7001'"},
        {"rfc2217://[fe80::zz]:1", "Not an IPv6 address between the brackets"},
        {"rfc2217://::1:7001", "An IPv6 address must be written in brackets"},
        {"rfc2217://user@host:1",
         "Host name with characters other than letters, digits, '-', '.' and '_'"},
        {"rfc2217://" + longHost + ":1", "Host name longer than 253 characters"},
        {"rfc2217://host:1?", "Empty option after '?' or '&'"},
        {"rfc2217://host:1?timeout=5&", "Empty option after '?' or '&'"},
        {"rfc2217://host:1?timeout", "Option without a value: 'timeout'"},
        {"rfc2217://host:1?timeout=0",
         "Option timeout needs a number of milliseconds from 1 to 60000"},
        {"rfc2217://host:1?timeout=60001",
         "Option timeout needs a number of milliseconds from 1 to 60000"},
        {"rfc2217://host:1?connect_timeout=1s",
         "Option connect_timeout needs a number of milliseconds from 1 to 60000"},
        {"rfc2217://host:1?baud=9600", "Unknown option 'baud' (known: timeout, connect_timeout)"},
    };
    for (const auto& [name, reason] : cases) {
        const auto error = openError(name);
        // The lines below dereference error, so a name that opened, or failed by code alone, has
        // to end the test here.
        ASSERT_TRUE(error) << name;
        EXPECT_EQ(error->what(), kPrefix + name + " " + code(EINVAL) + reason);
        EXPECT_EQ(error->kind(), CommErrorKind::Open) << name;
        EXPECT_EQ(error->osError(), EINVAL) << name;
    }
}

TEST(Rfc2217Open, UnknownHostAndRefusedConnectionSaySo) {
    // ".invalid" never resolves; where no name server answers, the lookup says so instead.
    const std::string unknown = "Rfc2217://no-such-host.invalid:7001";
    const auto notFound = openError(unknown);
    ASSERT_TRUE(notFound);
    // Both outcomes are accepted because the result depends on the machine's name service: ENXIO
    // when the lookup says there is no such host, EAGAIN when no server answers.
    EXPECT_TRUE(notFound->what() == kPrefix + unknown + " " + code(ENXIO) + "Host name not found" ||
                notFound->what() == kPrefix + unknown + " " + code(EAGAIN) +
                                        "Host name lookup failed for now (no answer "
                                        "from the name server)")
        << notFound->what();

    // The port was bound and released a moment ago, so the address is valid but nobody accepts
    // there.
    const std::string refused =
        "rfc2217://127.0.0.1:" + std::to_string(rfc2217test::loopback::unusedPort());
    const auto error = openError(refused);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->what(), kPrefix + refused + " " + code(ECONNREFUSED) + "Connection refused");
    EXPECT_EQ(error->osError(), ECONNREFUSED);
}

// A wrong endpoint (a TCP service that is no RFC 2217 server) must not open: the open ends
// after the agreement bound of the name with the reason, and the connection is given up.
TEST(Rfc2217Open, PeerThatDoesNotAgreeFailsTheOpen) {
    struct Case {
        const char* what;
        Bytes greeting;
        bool closeAtOnce;
        std::string options;
        std::string reason;
    };
    // The silent case shortens the wait to 300 ms, and that same figure must appear in the reason.
    // The other two keep the default, as the refusal or the closed connection ends the open before
    // any timeout.
    const Case cases[] = {
        {"silent",
         {},
         false,
         "?timeout=300",
         code(ETIMEDOUT) + "No RFC 2217 server: no agreement to COM-PORT-OPTION within 300 ms"},
        {"refusing", hex("ff fe 2c"), false, "",
         code(EPROTO) + "No RFC 2217 server: it refused COM-PORT-OPTION"},
        {"closing",
         {},
         true,
         "",
         code(ECONNRESET) + "The server closed the connection before agreeing to RFC 2217"},
    };
    for (const Case& c : cases) {
        // A new server for each case, so that no connection or greeting carries over from the one
        // before.
        ScriptedServer server;
        server.acceptInBackground(c.greeting);
        const std::string name = server.url() + c.options;
        // The open blocks until the server agrees or fails it, so it runs on another thread while
        // this one plays the server's part. The lambda refers to name, which is declared earlier
        // and so outlives the future, whose destructor waits for the thread.
        auto opening = std::async(std::launch::async, [&] { return openError(name); });
        ASSERT_TRUE(server.waitAccepted()) << c.what;
        // Disconnecting only after the accept makes the client lose an established connection;
        // otherwise it could see a refused one, which has a different reason.
        if (c.closeAtOnce)
            server.disconnect();
        // Bounds the wait, so that an open that ignores its own timeout shows up as a failure
        // here.
        ASSERT_EQ(opening.wait_for(ScriptedServer::kPatience), std::future_status::ready) << c.what;
        const auto error = opening.get();
        ASSERT_TRUE(error) << c.what << " opened";
        EXPECT_EQ(error->what(), kPrefix + name + " " + c.reason);
        EXPECT_EQ(error->kind(), CommErrorKind::Open);
        // Where the server hung up itself there is no connection left to watch. In the other cases
        // the client must end it, or a failed open would leave its socket behind.
        if (!c.closeAtOnce) {
            EXPECT_TRUE(server.waitForEnd()) << c.what << ": connection kept";
        }
    }
}

// Goes through openDevice() rather than the parser, so it also covers the choice of device by
// scheme. The greeting is the agreement to COM-PORT-OPTION, without which the open would fail.
TEST(Rfc2217Open, UpperCaseSchemeOpensTheNetworkPort) {
    ScriptedServer server;
    server.acceptInBackground(hex("ff fd 2c"));
    std::string name = server.url();
    // Overwrites the seven characters of the scheme and leaves the host and port of the running
    // server as they are.
    name.replace(0, 7, "RFC2217");
    int error = 0;
    auto device = comm::openDevice(name, error);
    ASSERT_TRUE(server.waitAccepted());
    ASSERT_NE(device, nullptr);
    device->close();
}

}  // namespace
