// The link-test window: the link test of eval/ on the main window's port, as Qt widgets. What
// it does lives in eval::LinkTestController (shared with the Win32 window); the window creates
// the controls, reads the form, shows the texts and figures and keeps the controller's timers.
#pragma once

#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

#include "comm/serial_port.h"
#include "eval/link_test_controller.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableView;

namespace app {

class FrameTableModel;
class LinkTestPlot;
class RangeTestBox;
class MeasurementPanel;

class LinkTestWindow : public QWidget, private eval::LinkTestView {
    Q_OBJECT

  public:
    /// `runningChanged` runs with true once a test has taken the port, with false once it has
    /// given it back. `deviceLost` runs when the device goes while a test has the port: the
    /// owner's own path for a lost device (which closes the port), just before the port is
    /// given back.
    LinkTestWindow(comm::SerialPort& port, std::function<void(bool running)> runningChanged,
                   std::function<void()> deviceLost, QWidget* parent = nullptr);
    ~LinkTestWindow() override;

    /// A test has the port (it may be letting the last end frames pass).
    bool running() const { return controller_->running(); }
    /// The engine of the current or last test; null before the first.
    const eval::LinkTestEngine* engine() const { return controller_->engine(); }
    /// Writes the per-frame table to `path`; false (with a note in the window) if it cannot.
    bool exportCsv(const QString& path);

    void start();
    void stop();
    /// The range-test part (position source, last-frame age, PER by distance, track export).
    RangeTestBox* rangeTest() const { return range_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildControls();
    QWidget* buildSettings();
    QWidget* buildFigures();
    void chooseCsvFile();
    QTimer& timerFor(eval::LinkTimer timer);

    // eval::LinkTestView
    eval::LinkTestForm form() const override;
    void setFigure(eval::link_texts::Figure figure, const std::string& text) override;
    void setNote(const std::string& text) override;
    void setRunning(bool running) override;
    void showFrames(const std::vector<eval::FrameRecord>* frames) override;
    void framesChanged() override;
    void clearPlot() override;
    void addPlotSample(double seconds, std::optional<double> perPercent,
                       std::optional<double> roundTripMs) override;
    void startTimer(eval::LinkTimer timer, eval::Milliseconds interval) override;
    void stopTimer(eval::LinkTimer timer) override;

    // Children of the window, like its widgets.
    QTimer tickTimer_{this};
    QTimer refreshTimer_{this};
    QTimer settleTimer_{this};

    QComboBox* role_ = nullptr;
    QSpinBox* length_ = nullptr;
    QSpinBox* count_ = nullptr;
    QCheckBox* continuous_ = nullptr;
    QSpinBox* pause_ = nullptr;
    QSpinBox* turnaround_ = nullptr;
    QCheckBox* awaitEcho_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* keptNote_ = nullptr;
    LinkTestPlot* plot_ = nullptr;
    RangeTestBox* range_ = nullptr;
    FrameTableModel* table_ = nullptr;
    QLabel* figures_[eval::link_texts::kFigureCount] = {};
    // The floor, the modem profile and sweeps (measurement_panel.h).
    MeasurementPanel* measurement_ = nullptr;
    // Last, so that it goes first: it tells the view to let go of the engine's frames.
    std::unique_ptr<eval::LinkTestController> controller_;
};

}  // namespace app
