// The link-test window: the link test of eval/ on the main window's port. It borrows the port
// while a test runs: it routes the port's events to the engine and tells the main window, which
// locks its transmit pane and, when the test stops, takes its events back and restores its lines.
// A lost device or a closed port ends the test at once. While nothing arrives, the window wakes
// only for the engine's next deadline and, once a second, for the elapsed time.
#pragma once

#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

#include "comm/serial_port.h"
#include "eval/link_test_engine.h"
#include "eval/serial_port_line.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableView;

namespace app {

class FrameTableModel;
class LinkTestPlot;

class LinkTestWindow : public QWidget {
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
    bool running() const { return holdsPort_; }
    /// The engine of the current or last test; null before the first.
    const eval::LinkTestEngine* engine() const { return engine_.get(); }
    /// Writes the per-frame table to `path`; false (with a note in the window) if it cannot.
    bool exportCsv(const QString& path);

    void start();
    void stop();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildControls();
    QWidget* buildSettings();
    QWidget* buildFigures();
    eval::LinkTestSettings settingsFromControls() const;
    void routePortEvents();
    void releasePortEvents();
    void guarded(const std::function<void()>& action);
    void tick();
    void scheduleTick();
    void figuresChanged();
    void refresh();
    void settleThenEnd();
    void abandon(const QString& why, eval::LinkOutcome outcome, const std::string& reason);
    void onDeviceLost();
    void ended();
    void keepRun();
    void chooseCsvFile();
    void setFigure(const char* name, const QString& text);

    comm::SerialPort& port_;
    std::function<void(bool)> runningChanged_;
    std::function<void()> deviceLost_;
    std::unique_ptr<eval::SerialPortLine> line_;
    std::unique_ptr<eval::LinkTestEngine> engine_;
    bool holdsPort_ = false;
    bool settling_ = false;
    bool stopRequested_ = false;
    // For the run archive: when the test started, and why it ended when it did not complete.
    std::chrono::system_clock::time_point startedAt_;
    std::string failure_;
    // The engine did something since the last refresh.
    bool changed_ = false;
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
    FrameTableModel* table_ = nullptr;
};

}  // namespace app
