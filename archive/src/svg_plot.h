// A small plot drawn as inline SVG: axes with round tick values, lines and step areas in the
// series' colours and dash patterns (so that a black-and-white print still tells them apart),
// and a legend. Everything is in the SVG text itself; nothing is fetched.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace archive {

struct PlotPoint {
    double x = 0;
    std::optional<double> y;  // a gap in the line
};

class SvgPlot {
  public:
    SvgPlot(std::string title, std::string xLabel, std::string yLabel);
    /// The axes' ranges; y starts at 0.
    void setRanges(double xMax, double yMax);
    void setXStart(double xMin) { xMin_ = xMin; }
    /// A line through the points, broken where a point has no y.
    void addLine(const std::vector<PlotPoint>& points, int series, const std::string& name);
    /// Bars from x to x + width per value, drawn as one outlined, lightly filled step area.
    void addSteps(double from, double width, const std::vector<double>& values, int series,
                  const std::string& name);
    std::string svg() const;

  private:
    double px(double x) const;
    double py(double y) const;

    std::string title_, xLabel_, yLabel_;
    double xMin_ = 0, xMax_ = 1, yMax_ = 1;
    std::string body_;
    std::vector<std::pair<int, std::string>> legend_;
};

/// The series' colour and dash pattern, for the legend of a table too.
std::string seriesColour(int series);

}  // namespace archive
