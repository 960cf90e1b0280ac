// The link-test window's range-test part as Qt widgets: the position source (none, a GPS
// receiver on a serial port, gpsd), the base point and band width, the "last frame" age, the
// position's state, PER against distance, and the GPX and GeoJSON exports. What it does lives in
// eval::RangeTestPanel; the box shows, forwards, and keeps the age timer.
#pragma once

#include <QGroupBox>
#include <QTimer>
#include <memory>
#include <optional>

#include "archive/run_record.h"
#include "eval/range_test_panel.h"
#include "main_thread_tasks.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace app {

class DistancePlot;

/// The last test's range figures as the archive keeps them; none without a position source.
std::optional<archive::RangeRecord> rangeRecord(const eval::RangeTestPanel& panel);

class RangeTestBox : public QGroupBox, private eval::RangeTestView {
  public:
    explicit RangeTestBox(QWidget* parent = nullptr);
    ~RangeTestBox() override;

    /// The controller runs it beside each test (LinkTestController::setCompanion).
    eval::RangeTestPanel& panel() { return *panel_; }
    /// Writes the last test's track; false when there is none or the file cannot be written.
    bool exportGpx(const QString& path);
    bool exportGeoJson(const QString& path);
    /// The age line as shown, for tests.
    QString ageText() const;

  private:
    void chooseFile(bool gpx);
    void sourceChanged();

    // eval::RangeTestView
    eval::RangeForm rangeForm() const override;
    void setLastFrameAge(const std::string& text) override;
    void setPositionNote(const std::string& text) override;
    void showDistancePlot(const std::vector<eval::DistanceBand>& bands) override;
    void startAgeTimer(eval::Milliseconds interval) override;
    void stopAgeTimer() override;

    QTimer ageTimer_{this};
    // The position sources' hand-off to this thread, on the Qt event loop.
    MainThreadTasks sourceThread_;
    QComboBox* source_ = nullptr;
    QLineEdit* nmeaPort_ = nullptr;
    QLineEdit* gpsdAddress_ = nullptr;
    QLineEdit* base_ = nullptr;
    QLineEdit* band_ = nullptr;
    QLabel* age_ = nullptr;
    QLabel* position_ = nullptr;
    QLabel* exportNote_ = nullptr;
    QPushButton* gpxButton_ = nullptr;
    QPushButton* geoJsonButton_ = nullptr;
    DistancePlot* plot_ = nullptr;
    // Last, so that it goes first: its source posts to sourceThread_.
    std::unique_ptr<eval::RangeTestPanel> panel_;
};

}  // namespace app
