// The link-test window's measurements beyond one link test, as Qt widgets: "Modem vermessen …",
// "Messboden messen" and a sweep, with their result table and the sweep's plot. What they do
// lives in eval::MeasurementController (shared with the Win32 window); the panel creates the
// controls, shows what it is told and keeps the controller's timer.
#pragma once

#include <QGroupBox>
#include <QTimer>
#include <functional>
#include <memory>

#include "comm/serial_port.h"
#include "eval/measurement_controller.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace app {

class MeasurementPanel : public QGroupBox, private eval::MeasurementView {
    Q_OBJECT

  public:
    /// `linkTestForm` and `linkTestRunning` read the link test's part of the window;
    /// `measuringChanged` tells it when a measurement takes the port and gives it back;
    /// `runningChanged` and `deviceLost` are the main window's, as for a link test.
    MeasurementPanel(comm::SerialPort& port, std::function<eval::LinkTestForm()> linkTestForm,
                     std::function<bool()> linkTestRunning,
                     std::function<void(bool measuring)> measuringChanged,
                     std::function<void(bool running)> runningChanged,
                     std::function<void()> deviceLost, QWidget* parent = nullptr);
    ~MeasurementPanel() override;

    bool measuring() const { return controller_->measuring(); }
    const eval::MeasurementController& controller() const { return *controller_; }
    eval::ProfileSettings& profileSettings() { return controller_->profileSettings(); }
    void stop() { controller_->stop(); }

  private:
    QWidget* buildSweepForm();

    // eval::MeasurementView
    eval::LinkTestForm linkTestForm() const override;
    eval::SweepForm sweepForm() const override;
    bool linkTestRunning() const override;
    void setMeasuring(bool measuring) override;
    void setMeasurementNote(const std::string& text) override;
    void showTable(const std::vector<std::string>& columns,
                   const std::vector<std::vector<std::string>>& rows) override;
    void showPlot(const std::filesystem::path& png) override;
    void startMeasurementTimer(eval::Milliseconds interval) override;

    std::function<eval::LinkTestForm()> linkTestForm_;
    std::function<bool()> linkTestRunning_;
    std::function<void(bool)> measuringChanged_;
    QTimer retryTimer_{this};
    QPushButton* profileButton_ = nullptr;
    QPushButton* calibrateButton_ = nullptr;
    QPushButton* sweepButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QComboBox* parameter_ = nullptr;
    QSpinBox* from_ = nullptr;
    QSpinBox* to_ = nullptr;
    QSpinBox* step_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* plot_ = nullptr;
    QLabel* note_ = nullptr;
    // Last, so that it goes first: its worker may still post to this panel.
    std::unique_ptr<eval::MeasurementController> controller_;
};

}  // namespace app
