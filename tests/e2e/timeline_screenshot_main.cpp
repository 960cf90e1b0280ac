// Makes the README's picture of the timeline window: two tool windows on the simulator (keying
// delay 80 ms) over RFC 2217 on loopback; station A sends a line, B answers, and A's timeline,
// paused on the exchange with the cursors on the first key-up, is saved as a PNG.
//   timeline_screenshot FILE
#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <iostream>

#include "com_port_opener.h"
#include "main_window.h"
#include "sim/background_simulator.h"
#include "timeline_canvas.h"
#include "timeline_window.h"
#include "trace_features.h"

namespace {

app::UiHooks printingHooks() {
    return {[](const QString& text) { std::cerr << text.toStdString() << '\n'; }, [] {},
            [](const QUrl&) {}};
}

void click(QWidget& window, const char* name) {
    auto* button = window.findChild<QAbstractButton*>(QString::fromLatin1(name));
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

void typeLater(app::MainWindow& window, int atMs, const QString& text) {
    for (int i = 0; i < text.size(); ++i)
        QTimer::singleShot(atMs + 60 * i, &window,
                           [&window, c = text[i]] { window.characterTyped(c.unicode()); });
}

// The first RTS on and the CTS on that answered it.
std::pair<std::int64_t, std::int64_t> firstKeyUp(const std::vector<comm::TraceEvent>& events) {
    std::int64_t rtsOn = 0;
    for (const comm::TraceEvent& e : events) {
        if (e.kind == comm::TraceKind::Rts && e.value && rtsOn == 0)
            rtsOn = e.timeNs;
        if (e.kind == comm::TraceKind::Cts && e.value && rtsOn != 0)
            return {rtsOn, e.timeNs};
    }
    return {rtsOn, rtsOn};
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: timeline_screenshot FILE\n";
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    sim::SimulatorConfig config;
    config.link.modem.keyingDelay = std::chrono::milliseconds(80);
    sim::BackgroundSimulator simulator(config);
    app::MainWindow a(app::comPortOpener(simulator.urlA(), simulator.urlB()), printingHooks());
    app::MainWindow b(app::comPortOpener(simulator.urlA(), simulator.urlB()), printingHooks());
    a.show();
    a.traceFeatures().showTimeline();
    click(a, "Bverbinden");
    click(b, "BCom2");
    click(b, "Bverbinden");
    typeLater(a, 300, QStringLiteral("Hallo\r"));
    typeLater(b, 1500, QStringLiteral("OK\r"));

    app::TimelineWindow* timeline = a.traceFeatures().timelineWindow();
    QTimer::singleShot(3000, &application, [&] {
        const std::vector<comm::TraceEvent> events = a.traceFeatures().session().ring().events();
        const auto [rtsOn, ctsOn] = firstKeyUp(events);
        timeline->viewport().show(rtsOn - 200'000'000, rtsOn + 2'600'000'000);
        timeline->setCursors(rtsOn, ctsOn);
        const bool saved = timeline->grab().save(file, "PNG");
        std::cerr << (saved ? "wrote " : "cannot write ") << file.toStdString() << '\n';
        QApplication::exit(saved ? 0 : 1);
    });
    return QApplication::exec();
}
