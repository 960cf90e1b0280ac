// Drawing cost of the timeline: one frame of the timeline window's plot with 100,000 events in
// view (bytes both ways, line changes, line errors), painted into an image the size of a large
// window, many times. Prints milliseconds per frame; a frame must stay under 16 ms.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "timeline_painter.h"

namespace {

constexpr std::int64_t kSpanNs = 60'000'000'000;  // one minute across the window

// Events spread evenly over the span, cycling through the kinds a busy link produces.
std::vector<comm::TraceEvent> busyTrace(int count) {
    std::vector<comm::TraceEvent> events;
    bool rts = false;
    bool cts = false;
    for (int i = 0; i < count; ++i) {
        const std::int64_t t = kSpanNs * i / count;
        switch (i % 10) {
            case 0:
                events.push_back({t, comm::TraceKind::Rts, std::uint8_t(rts = !rts)});
                break;
            case 1:
                events.push_back({t, comm::TraceKind::Cts, std::uint8_t(cts = !cts)});
                break;
            case 2:
                events.push_back({t, comm::TraceKind::LineError, std::uint8_t(i / 10 % 4)});
                break;
            default:
                events.push_back({t,
                                  i % 2 ? comm::TraceKind::ByteSent : comm::TraceKind::ByteReceived,
                                  std::uint8_t('A' + i % 26)});
        }
    }
    return events;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const int events = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int frames = argc > 2 ? std::atoi(argv[2]) : 200;

    eval::TraceLanes lanes;
    lanes.append(busyTrace(events));
    app::TimelineViewport view;
    view.show(0, kSpanNs);
    const eval::ClockAnchor anchor = eval::ClockAnchor::now();
    QImage image(1600, 480, QImage::Format_RGB32);

    std::vector<double> millis;
    for (int i = 0; i < frames; ++i) {
        const auto start = std::chrono::steady_clock::now();
        QPainter painter(&image);
        app::paintTimeline(painter, image.rect(), {lanes, view, anchor});
        painter.end();
        millis.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(millis.begin(), millis.end());
    std::printf("timeline frame, %d events in view, %dx%d pixels, %d frames\n", events,
                image.width(), image.height(), frames);
    std::printf("ms per frame: median %.2f, p95 %.2f, max %.2f (budget 16)\n",
                millis[millis.size() / 2], millis[millis.size() * 95 / 100], millis.back());
    return millis[millis.size() / 2] < 16.0 ? 0 : 1;
}
