// kl550r-linktest --forever --metrics watched by Debian's Prometheus: a receiver soaking on the
// simulator's lossy link, scraped every second; what Prometheus stores must be what the
// program's own report says. Then the endpoint's limits: wrong paths, huge, slow and too many
// requests are answered or cut, and the endpoint still serves.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "command_outcome.h"
#include "loopback_http.h"
#include "pseudo_terminal.h"
#include "sim/background_simulator.h"
#include "test_wait.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;

constexpr const char* kPrometheus = "/usr/bin/prometheus";
constexpr int kFrames = 40;

std::string urlEncode(const std::string& text) {
    std::string encoded;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '_' || c == '.' || c == '-') {
            encoded += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += hex;
        }
    }
    return encoded;
}

// The one value of an instant query through Prometheus' HTTP API; nothing while the query finds
// no series.
std::optional<double> query(std::uint16_t prometheusPort, const std::string& expression) {
    const std::string body =
        testsupport::httpGet(prometheusPort, "/api/v1/query?query=" + urlEncode(expression));
    const std::size_t value = body.find("\"value\":[");
    if (value == std::string::npos)
        return std::nullopt;
    const std::size_t open = body.find('"', body.find(',', value));
    const std::size_t close = body.find('"', open + 1);
    if (open == std::string::npos || close == std::string::npos)
        return std::nullopt;
    return std::stod(body.substr(open + 1, close - open - 1));
}

// A number field of the program's one-line JSON report.
double reportNumber(const std::string& report, const std::string& key) {
    const std::size_t at = report.find("\"" + key + "\": ");
    if (at == std::string::npos)
        return -1;
    return std::stod(report.substr(at + key.size() + 4));
}

// Prometheus on loopback with a generated configuration that scrapes `target` every second.
class Prometheus {
  public:
    explicit Prometheus(std::uint16_t target) : port_(testsupport::freeLoopbackPort()) {
        char pattern[] = "/tmp/kl550r-prometheus-XXXXXX";
        directory_ = mkdtemp(pattern);
        const std::string config = directory_ + "/prometheus.yml";
        std::ofstream(config) << "global:\n"
                                 "  scrape_interval: 1s\n"
                                 "  evaluation_interval: 1s\n"
                                 "rule_files:\n"
                                 "  - " KL550R_RULES
                                 "\n"
                                 "scrape_configs:\n"
                                 "  - job_name: kl550r-linktest\n"
                                 "    static_configs:\n"
                                 "      - targets: ['127.0.0.1:"
                              << target << "']\n";
        process_.emplace(
            kPrometheus,
            std::vector<std::string>{"--config.file=" + config,
                                     "--storage.tsdb.path=" + directory_ + "/data",
                                     "--web.listen-address=127.0.0.1:" + std::to_string(port_)});
    }
    ~Prometheus() {
        process_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
    std::uint16_t port() const { return port_; }

  private:
    std::uint16_t port_;
    std::string directory_;
    std::optional<ChildProcess> process_;
};

bool promtoolAccepts(const std::string& exposition) {
    FILE* pipe = popen("promtool check metrics >/dev/null 2>&1", "w");
    if (pipe == nullptr)
        return false;
    std::fwrite(exposition.data(), 1, exposition.size(), pipe);
    const int status = pclose(pipe);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(LinkTestMetrics, PrometheusStoresWhatTheReportSays) {
    ASSERT_TRUE(std::filesystem::exists(kPrometheus)) << "scripts/install-deps installs it";
    sim::SimulatorConfig config;
    config.link.lossRate = 0.001;  // a few frames lost or corrupted, the same ones each run
    config.link.seed = 5;
    sim::BackgroundSimulator simulator(config);
    const std::uint16_t metricsPort = testsupport::freeLoopbackPort();
    ChildProcess receiver(KL550R_LINKTEST,
                          {"--port", simulator.urlB(), "--role", "receiver", "--forever",
                           "--metrics", "127.0.0.1:" + std::to_string(metricsPort), "--json"});
    Prometheus prometheus(metricsPort);
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            return simulator.inspect([](sim::Simulator& s) { return s.link().b().lines().dsr; });
        },
        30s));
    const auto sender =
        testsupport::runCommand(std::string(KL550R_LINKTEST) + " --port " + simulator.urlA() +
                                " --frames " + std::to_string(kFrames) + " --json");
    ASSERT_EQ(sender.exitCode, 0);

    // Once the end frames are in, nothing changes any more: Prometheus' last scrape and the
    // report that follows the interruption must agree.
    const std::string sent = R"(kl550r_linktest_frames_total{status="sent"})";
    ASSERT_TRUE(
        testsupport::waitFor([&] { return query(prometheus.port(), sent) == kFrames; }, 60s));
    const std::string scraped = testsupport::httpGet(metricsPort, "/metrics");
    EXPECT_TRUE(promtoolAccepts(scraped)) << scraped;
    // A scrape after the last change, so that every figure below is final.
    const std::string elapsed = "kl550r_linktest_elapsed_seconds";
    const auto before = query(prometheus.port(), elapsed);
    ASSERT_TRUE(
        testsupport::waitFor([&] { return query(prometheus.port(), elapsed) > before; }, 30s));
    struct Figure {
        const char* expression;
        const char* reportKey;
        double scale;
    };
    std::vector<std::pair<Figure, double>> stored;
    for (const Figure& f : {
             Figure{R"(kl550r_linktest_frames_total{status="sent"})", "sent", 1},
             Figure{R"(kl550r_linktest_frames_total{status="good"})", "good", 1},
             Figure{R"(kl550r_linktest_frames_total{status="corrupted"})", "corrupted", 1},
             Figure{R"(kl550r_linktest_frames_total{status="duplicated"})", "duplicated", 1},
             Figure{"kl550r_linktest_frames_lost", "lost", 1},
             Figure{"kl550r_linktest_byte_errors_total", "byte_errors", 1},
             Figure{"kl550r_linktest_cts_timeouts_total", "cts_timeouts", 1},
             Figure{R"(kl550r_linktest_packet_error_ratio{window="run"})", "per_percent", 100},
             Figure{R"(kl550r_linktest_packet_error_ratio{window="1m"})", "per_percent", 100},
         }) {
        const auto value = query(prometheus.port(), f.expression);
        ASSERT_TRUE(value) << f.expression;
        stored.emplace_back(f, *value * f.scale);
    }
    EXPECT_EQ(query(prometheus.port(), R"(kl550r_linktest_device_state{state="connected"})"), 1);

    receiver.signal(SIGINT);
    EXPECT_EQ(receiver.exitStatus(30s), 128 + SIGINT);
    const std::string report = receiver.output();
    for (const auto& [figure, value] : stored)
        EXPECT_NEAR(value, reportNumber(report, figure.reportKey), 0.0005)
            << figure.expression << " against " << report;
    // The channel really did lose something, or the comparison above proves little.
    EXPECT_GT(reportNumber(report, "per_percent"), 0) << report;
}

TEST(LinkTestMetrics, BadRequestsAreAnsweredOrCutAndTheEndpointServesOn) {
    sim::BackgroundSimulator simulator;
    const std::uint16_t port = testsupport::freeLoopbackPort();
    ChildProcess program(KL550R_LINKTEST, {"--port", simulator.urlB(), "--role", "echo",
                                           "--forever", "--metrics", std::to_string(port)});
    ASSERT_TRUE(
        testsupport::waitFor([&] { return !testsupport::httpGet(port, "/metrics").empty(); }, 30s));

    struct Case {
        const char* name;
        std::string request;
        const char* answer;  // how the answer starts
    };
    for (const Case& c : {
             Case{"wrong path", "GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 404"},
             Case{"near miss", "GET /metricsx HTTP/1.1\r\n\r\n", "HTTP/1.1 404"},
             Case{"other method", "POST /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 405"},
             Case{"not HTTP", "hello there\r\n\r\n", "HTTP/1.1 400"},
             Case{"head only", "HEAD /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 200"},
             Case{"huge head", "GET /metrics HTTP/1.1\r\nX: " + std::string(1 << 20, 'a'),
                  "HTTP/1.1 431"},
         }) {
        SCOPED_TRACE(c.name);
        bool closed = false;
        const std::string answer = testsupport::sendAndReceive(port, c.request, 10s, &closed);
        EXPECT_TRUE(closed) << "every request ends with the connection closed";
        // A huge head may be cut before its answer can be read: a reset loses what was sent.
        const bool cut = answer.empty() && c.request.size() > 8192;
        EXPECT_TRUE(cut || answer.rfind(c.answer, 0) == 0) << answer.substr(0, 80);
        EXPECT_EQ(answer.find("# TYPE"), std::string::npos);
    }

    // Slow and too many: the endpoint's connections are full of clients that send nothing. A
    // connection beyond them is closed at once; the idle ones are cut at their deadline, after
    // which scrapes come through again.
    std::vector<int> idle;
    for (int i = 0; i < 8; ++i)
        idle.push_back(testsupport::connectLoopback(port));
    const int slow = testsupport::connectLoopback(port);
    send(slow, "GET /met", 8, MSG_NOSIGNAL);
    bool closed = false;
    EXPECT_EQ(testsupport::readUntilClosed(slow, 2s, &closed), "");
    EXPECT_TRUE(closed) << "a connection beyond the limit is closed at once";
    for (int fd : idle) {
        EXPECT_EQ(testsupport::readUntilClosed(fd, 30s, &closed), "");
        EXPECT_TRUE(closed) << "an idle connection is cut at its deadline";
        close(fd);
    }
    close(slow);
    const std::string exposition = testsupport::httpGet(port, "/metrics");
    EXPECT_NE(exposition.find("kl550r_linktest_device_state"), std::string::npos);
    EXPECT_TRUE(program.running());
}

// In a soak, a device that goes away ends the test but not the endpoint: the monitoring sees the
// loss until the program is stopped.
TEST(LinkTestMetrics, ALostDeviceIsServedAsLostUntilInterrupted) {
    testsupport::PseudoTerminal tty;
    ASSERT_TRUE(tty.ok());
    const std::uint16_t port = testsupport::freeLoopbackPort();
    ChildProcess program(KL550R_LINKTEST, {"--port", tty.path(), "--role", "receiver", "--forever",
                                           "--metrics", std::to_string(port)});
    const std::string connected = R"(state="connected"} 1)";
    const std::string lost = R"(state="lost"} 1)";
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return testsupport::httpGet(port, "/metrics").find(connected) != std::string::npos; },
        30s));
    tty.closeMaster();
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return testsupport::httpGet(port, "/metrics").find(lost) != std::string::npos; },
        30s));
    EXPECT_TRUE(program.running());
    program.signal(SIGINT);
    EXPECT_EQ(program.exitStatus(30s), 1) << "the port failed";
}

}  // namespace
