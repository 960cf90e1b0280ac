// The measurements beside the timeline: the four handshake series (last, minimum, median,
// 95th percentile, maximum, count) in a table, the counters below it, and a button that starts
// the figures anew.
#pragma once

#include <QGroupBox>

#include "timeline_texts.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace app {

class MeasurementsPanel : public QGroupBox {
    Q_OBJECT

  public:
    explicit MeasurementsPanel(QWidget* parent = nullptr);
    /// The figures as the timeline's controller wrote them.
    void showMeasurements(const timeline_texts::MeasurementTexts& texts);

  signals:
    void resetRequested();

  private:
    QTableWidget* series_;
    QLabel* counters_;
    QPushButton* reset_;
};

}  // namespace app
