// How true the measured key-up delay is: the tool, tracing its port, types into the simulator
// over RFC 2217 on loopback, whose modem grants CTS 80 ms after RTS. What the tool measures is
// the time from its RTS call returning to the CTS notification arriving, so it may exceed the
// modem's delay by the loopback and hand-off latency, but never fall short of it.
#include <QAbstractButton>
#include <QTest>

#include "com_port_opener.h"
#include "eval/measurements.h"
#include "gui_test_support.h"
#include "main_window.h"
#include "sim/background_simulator.h"
#include "trace_features.h"

namespace {

constexpr int kTransmissions = 12;

sim::SimulatorConfig keyingDelayOf80Ms() {
    sim::SimulatorConfig config;
    config.link.modem.keyingDelay = std::chrono::milliseconds(80);
    return config;
}

TEST(KeyUpAccuracy, MeasuredKeyUpOverRfc2217IsTheModemsKeyingDelay) {
    guitest::application();
    sim::BackgroundSimulator simulator(keyingDelayOf80Ms());
    guitest::HookLog log;
    app::MainWindow window(app::comPortOpener(simulator.urlA(), simulator.urlB()), log.hooks());
    window.show();
    app::TraceSession& trace = window.traceFeatures().session();
    trace.enable();
    auto* connect = guitest::find<QAbstractButton>(window, "Bverbinden");
    QTest::mouseClick(connect, Qt::LeftButton, {}, QPoint(6, connect->height() / 2));
    ASSERT_TRUE(window.port().isPortOpen());

    auto measured = [&] { return eval::measure(trace.ring().events()); };
    for (int i = 0; i < kTransmissions; ++i) {
        window.characterTyped(U'a' + char32_t(i));
        // One transmission ends when the modem has dropped CTS after the tool dropped RTS.
        ASSERT_TRUE(guitest::waitUntil([&] {
            const std::optional<eval::Summary> hold = measured().ctsHold;
            return hold && hold->count == std::size_t(i + 1);
        })) << "transmission "
            << i;
    }
    const eval::Measurements m = measured();
    ASSERT_TRUE(m.keyUp);
    EXPECT_EQ(m.keyUp->count, std::size_t(kTransmissions));
    EXPECT_GE(m.keyUp->median, 80.0);
    EXPECT_LE(m.keyUp->median, 90.0);
    EXPECT_GE(m.keyUp->min, 80.0);
    EXPECT_LE(m.keyUp->max, 100.0);
    EXPECT_EQ(m.bytesSent, std::uint64_t(kTransmissions));
    EXPECT_TRUE(log.errors.isEmpty());
}

}  // namespace
