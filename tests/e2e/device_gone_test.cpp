// The modem's server goes away in the middle of a session: the window disconnects and says so
// on its info line, without an error box, stays idle, and connects again once the server is
// back.
#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <chrono>

#include "com_port_opener.h"
#include "data_pane.h"
#include "gui_test_support.h"
#include "main_window.h"
#include "process_stats.h"
#include "sim/background_simulator.h"

namespace {

using guitest::find;
using guitest::waitUntil;

class DeviceGone : public ::testing::Test {
  protected:
    void click(const char* name) {
        auto* button = find<QAbstractButton>(window, name);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }
    QString info() { return find<QLabel>(window, "info")->text(); }

    QApplication& app_ = guitest::application();
    std::unique_ptr<sim::BackgroundSimulator> simulator =
        std::make_unique<sim::BackgroundSimulator>();
    const std::uint16_t portA = simulator->portA();
    const std::uint16_t portB = simulator->portB();
    guitest::HookLog log;
    app::MainWindow window{app::comPortOpener(simulator->urlA(), simulator->urlB()), log.hooks()};
};

TEST_F(DeviceGone, TheLossShowsOnTheInfoLineTheProgramIdlesAndReconnectsWhenTheServerIsBack) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    click("Bverbinden");
    ASSERT_EQ(info(), "COM1 Verbindung O.K.");
    auto* transmit = find<app::DataPane>(window, "MTx");
    QTest::keyClicks(transmit, "before");
    ASSERT_TRUE(waitUntil([&] { return transmit->lines() == QStringList{"before"}; }));

    simulator.reset();  // the server and its connections are gone
    ASSERT_TRUE(waitUntil([&] { return !window.port().isPortOpen(); }))
        << "the window notices the server is gone without a key";
    EXPECT_EQ(info(), "COM1 Verbindung verloren: das Gerät ist weg");
    EXPECT_TRUE(find<QAbstractButton>(window, "Btrennen")->isChecked());
    EXPECT_TRUE(log.errors.isEmpty()) << log.errors.join("|").toStdString();

    // Disconnected, the process stays nearly idle.
    const auto start = std::chrono::steady_clock::now();
    const double cpuBefore = testsupport::processCpuSeconds();
    QTest::qWait(1000);  // the window over which the processor time is measured
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT((testsupport::processCpuSeconds() - cpuBefore) / elapsed, 0.05);

    sim::SimulatorConfig config;
    config.portA = portA;
    config.portB = portB;
    simulator = std::make_unique<sim::BackgroundSimulator>(config);
    click("Bverbinden");
    EXPECT_EQ(info(), "COM1 Verbindung O.K.");
    EXPECT_TRUE(window.port().isPortOpen());
}

}  // namespace
