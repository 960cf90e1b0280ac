// The metrics text on virtual time: windowed packet error ratios between scrapes, histogram
// buckets, labels, and what is left out when it cannot be known.
#include <gtest/gtest.h>

#include <string>

#include "eval/link_metrics.h"

namespace {

using namespace std::chrono_literals;

eval::LinkTestReport receiverReport(std::uint64_t sent, std::uint64_t good) {
    eval::LinkTestReport report;
    report.role = eval::LinkRole::Receiver;
    report.sent = sent;
    report.counts.good = good;
    report.perPercent = 100.0 * static_cast<double>(sent - good) / static_cast<double>(sent);
    return report;
}

std::string line(const std::string& text, const std::string& series) {
    const std::size_t at = text.find(series + " ");
    if (at == std::string::npos)
        return "(none)";
    return text.substr(at + series.size() + 1, text.find('\n', at) - at - series.size() - 1);
}

TEST(LinkMetrics, WindowsAreMeasuredAgainstEarlierScrapes) {
    const eval::TimePoint start{};
    eval::LinkMetrics metrics("/dev/ttyUSB0", eval::LinkRole::Receiver, start);
    const std::string labels = R"({port="/dev/ttyUSB0",role="receiver",window=)";
    const std::string ratio = "kl550r_linktest_packet_error_ratio" + labels;
    const std::string span = "kl550r_linktest_packet_error_window_seconds" + labels;
    struct Scrape {
        std::chrono::seconds at;
        std::uint64_t sent, good;
        const char *run, *oneMinute, *oneMinuteSpan, *fiveMinutes;
    };
    for (const Scrape& s : {
             // Younger than every window: each covers the whole run.
             Scrape{30s, 100, 90, "0.1", "0.1", "30", "0.1"},
             // The minute is taken against the scrape at 30 s: 100 sent, 60 good since.
             Scrape{90s, 200, 150, "0.25", "0.4", "60", "0.25"},
             // Nothing sent since the scrape a minute ago: no ratio for that minute.
             Scrape{150s, 200, 150, "0.25", "(none)", "(none)", "0.25"},
         }) {
        SCOPED_TRACE(s.at.count());
        const std::string text = metrics.render(receiverReport(s.sent, s.good), start + s.at);
        EXPECT_EQ(line(text, ratio + R"("run"})"), s.run);
        EXPECT_EQ(line(text, ratio + R"("1m"})"), s.oneMinute);
        EXPECT_EQ(line(text, span + R"("1m"})"), s.oneMinuteSpan);
        EXPECT_EQ(line(text, ratio + R"("5m"})"), s.fiveMinutes);
    }
}

TEST(LinkMetrics, HistogramsAreCumulativeInSecondsAndNothingIsInvented) {
    eval::LinkMetrics metrics("COM\"3\"\\x", eval::LinkRole::Sender, {});
    metrics.keyUp(20);
    metrics.keyUp(40);
    metrics.setDeviceState(eval::DeviceState::Lost);
    eval::LinkTestReport oneWay;  // a sender without echo knows no error rate
    const std::string text = metrics.render(oneWay, eval::TimePoint{} + 1s);
    const std::string labels = R"(port="COM\"3\"\\x",role="sender")";
    EXPECT_EQ(line(text, "kl550r_linktest_key_up_seconds_bucket{" + labels + R"(,le="0.01"})"),
              "0");
    EXPECT_EQ(line(text, "kl550r_linktest_key_up_seconds_bucket{" + labels + R"(,le="0.02"})"),
              "1");
    EXPECT_EQ(line(text, "kl550r_linktest_key_up_seconds_bucket{" + labels + R"(,le="0.05"})"),
              "2");
    EXPECT_EQ(line(text, "kl550r_linktest_key_up_seconds_bucket{" + labels + R"(,le="+Inf"})"),
              "2");
    EXPECT_EQ(line(text, "kl550r_linktest_key_up_seconds_count{" + labels + "}"), "2");
    EXPECT_EQ(line(text, "kl550r_linktest_round_trip_seconds_count{" + labels + "}"), "0");
    EXPECT_EQ(line(text, "kl550r_linktest_device_state{" + labels + R"(,state="lost"})"), "1");
    EXPECT_EQ(line(text, "kl550r_linktest_device_state{" + labels + R"(,state="connected"})"), "0");
    EXPECT_EQ(text.find("packet_error"), std::string::npos);
}

}  // namespace
