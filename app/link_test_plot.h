// The link test's plot: packet error rate (%) and round trip (ms) over the test time, each on
// its own scale, drawn from the samples the window adds once a refresh.
#pragma once

#include <QWidget>
#include <optional>
#include <vector>

#include "eval/link_plot_series.h"

namespace app {

class LinkTestPlot : public QWidget {
    Q_OBJECT

  public:
    explicit LinkTestPlot(QWidget* parent = nullptr);

    void addSample(double seconds, std::optional<double> perPercent,
                   std::optional<double> roundTripMs);
    void clear();
    std::size_t sampleCount() const { return series_.samples().size(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    template <typename Value>
    void drawSeries(class QPainter& painter, const QRectF& area, Value value, double top,
                    const QColor& colour) const;

    eval::LinkPlotSeries series_;
};

}  // namespace app
