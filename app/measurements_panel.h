// The measurements beside the timeline: the four handshake series (last, minimum, median,
// 95th percentile, maximum, count) in a table, the counters below it, and a button that starts
// the figures anew.
#pragma once

#include <QGroupBox>

#include "eval/measurements.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace app {

class MeasurementsPanel : public QGroupBox {
    Q_OBJECT

  public:
    explicit MeasurementsPanel(QWidget* parent = nullptr);
    void showMeasurements(const eval::Measurements& measurements);

    /// "80,3" for a figure in milliseconds; "–" for none.
    static QString millis(std::optional<double> value);
    /// The counters as lines of text.
    static QString countersText(const eval::Measurements& measurements);

  signals:
    void resetRequested();

  private:
    void showSeries(int row, const std::optional<eval::Summary>& summary);

    QTableWidget* series_;
    QLabel* counters_;
    QPushButton* reset_;
};

}  // namespace app
