/*
 * Draws a line or step chart as SVG text. addLine and addSteps convert data to drawing coordinates
 * at once and collect the markup in body_, so setRanges has to be called before them; a later
 * change would move the axes but not the curves. svg() then puts the title, grid, ticks and axes
 * first, the collected curves over them and the legend last. Titles, labels and names are escaped
 * there, so callers pass plain text.
 */
#include "svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "german_numbers.h"
#include "html_text.h"

namespace archive {
namespace {

constexpr double kWidth = 720, kHeight = 300;
// The margins leave a plot area of 640 by 204 units for the curves; the wide bottom one holds tick
// labels, axis label and legend.
constexpr double kLeft = 64, kRight = 16, kTop = 34, kBottom = 62;

// Colour and dash are picked by the same index, so series stay distinguishable without colour. The
// seventh series looks like the first again, and an index must not be negative.
const char* const kColours[] = {"#1f5fb4", "#c0392b", "#2e8b3a", "#8e44ad", "#d35400", "#555555"};
const char* const kDashes[] = {"", "6 3", "2 3", "8 3 2 3", "4 4", "1 2"};

std::string fixed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// A tick step of 1, 2 or 5 times a power of ten that gives about `ticks` ticks over `span`.
double niceStep(double span, int ticks) {
    const double raw = span / ticks;
    // A span of 100 with 5 ticks gives raw 20 and power 10, so the step is 20. A span of 37 gives
    // raw 7.4 and power 1; even 5 is too small, and the step becomes 10.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= raw)
            return factor * power;
    }
    return 10.0 * power;
}

int decimalsFor(double step) {
    // Enough decimals to show the step itself: 0.5 needs one, 0.02 needs two.
    return step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
}

}  // namespace

std::string seriesColour(int series) {
    return kColours[series % 6];
}

SvgPlot::SvgPlot(std::string title, std::string xLabel, std::string yLabel)
    : title_(std::move(title)), xLabel_(std::move(xLabel)), yLabel_(std::move(yLabel)) {}

void SvgPlot::setRanges(double xMax, double yMax) {
    // An empty or reversed range is widened, because px and py divide by its extent.
    xMax_ = xMax > xMin_ ? xMax : xMin_ + 1;
    yMax_ = yMax > 0 ? yMax : 1;
}

double SvgPlot::px(double x) const {
    // xMin_ lands on 64 and xMax_ on 704; values outside the range are not clipped.
    return kLeft + (x - xMin_) / (xMax_ - xMin_) * (kWidth - kLeft - kRight);
}

double SvgPlot::py(double y) const {
    // SVG counts y downwards, so 0 lies at 238 and yMax_ at 34.
    return kHeight - kBottom - y / yMax_ * (kHeight - kTop - kBottom);
}

void SvgPlot::addLine(const std::vector<PlotPoint>& points, int series, const std::string& name) {
    std::string path;
    bool drawing = false;
    for (const PlotPoint& point : points) {
        // A missing value breaks the line: points 1, 2, none, 4 give M, L, M, and no stroke
        // bridges the gap.
        if (!point.y) {
            drawing = false;
            continue;
        }
        path += (drawing ? " L" : " M") + fixed(px(point.x)) + " " + fixed(py(*point.y));
        // The dot keeps a point visible that has gaps on both sides, where the path alone would
        // draw nothing.
        body_ += "<circle cx=\"" + fixed(px(point.x)) + "\" cy=\"" + fixed(py(*point.y)) +
                 "\" r=\"2.5\" fill=\"" + seriesColour(series) + "\"/>";
        drawing = true;
    }
    if (!path.empty()) {
        // substr drops the blank that precedes the first command.
        body_ += "<path d=\"" + path.substr(1) + "\" fill=\"none\" stroke=\"" +
                 seriesColour(series) + "\" stroke-width=\"2\" stroke-dasharray=\"" +
                 kDashes[series % 6] + "\"/>";
    }
    legend_.emplace_back(series, name);
}

void SvgPlot::addSteps(double from, double width, const std::vector<double>& values, int series,
                       const std::string& name) {
    // Built by appending: "M" + a temporary string trips GCC 12's -Wrestrict false alarm at -O3.
    std::string path = "M";
    // The outline starts and ends on the baseline so that the closed shape can be filled.
    path += fixed(px(from)) + " " + fixed(py(0));
    for (std::size_t k = 0; k < values.size(); ++k) {
        const double y = py(values[k]);
        // Two corners per value draw a flat top: from 10 with width 2, the first value spans 10 to
        // 12 and the second 12 to 14.
        path += " L" + fixed(px(from + width * static_cast<double>(k))) + " " + fixed(y);
        path += " L" + fixed(px(from + width * static_cast<double>(k + 1))) + " " + fixed(y);
    }
    path += " L" + fixed(px(from + width * static_cast<double>(values.size()))) + " " +
            fixed(py(0)) + " Z";
    body_ += "<path d=\"" + path + "\" fill=\"" + seriesColour(series) +
             "\" fill-opacity=\"0.15\" stroke=\"" + seriesColour(series) +
             "\" stroke-width=\"2\" stroke-dasharray=\"" + kDashes[series % 6] + "\"/>";
    legend_.emplace_back(series, name);
}

std::string SvgPlot::svg() const {
    std::string out = "<svg class=\"plot\" viewBox=\"0 0 " + fixed(kWidth) + " " + fixed(kHeight) +
                      "\" role=\"img\" aria-label=\"" + escapeHtml(title_) + "\">";
    out += "<text x=\"" + fixed(kLeft) + "\" y=\"20\" class=\"plot-title\">" + escapeHtml(title_) +
           "</text>";
    // Grid and ticks.
    const double yStep = niceStep(yMax_, 5);
    // The small surplus keeps the top tick when repeated addition overshoots the maximum by a
    // rounding error.
    for (double y = 0; y <= yMax_ * 1.0001; y += yStep) {
        out += "<line x1=\"" + fixed(kLeft) + "\" x2=\"" + fixed(kWidth - kRight) + "\" y1=\"" +
               fixed(py(y)) + "\" y2=\"" + fixed(py(y)) + "\" class=\"grid\"/>";
        out += "<text x=\"" + fixed(kLeft - 6) + "\" y=\"" + fixed(py(y) + 4) +
               "\" text-anchor=\"end\">" + germanNumber(y, decimalsFor(yStep)) + "</text>";
    }
    const double xStep = niceStep(xMax_ - xMin_, 8);
    // Ticks start at the first multiple of the step inside the range: with xMin_ 12 and a step of
    // 5, at 15.
    for (double x = std::ceil(xMin_ / xStep) * xStep; x <= xMax_ * 1.0001; x += xStep) {
        out += "<line x1=\"" + fixed(px(x)) + "\" x2=\"" + fixed(px(x)) + "\" y1=\"" +
               fixed(py(0)) + "\" y2=\"" + fixed(py(0) + 5) + "\" class=\"axis\"/>";
        out += "<text x=\"" + fixed(px(x)) + "\" y=\"" + fixed(py(0) + 18) +
               "\" text-anchor=\"middle\">" + germanNumber(x, decimalsFor(xStep)) + "</text>";
    }
    out += "<line x1=\"" + fixed(kLeft) + "\" x2=\"" + fixed(kWidth - kRight) + "\" y1=\"" +
           fixed(py(0)) + "\" y2=\"" + fixed(py(0)) + "\" class=\"axis\"/>";
    out += "<line x1=\"" + fixed(kLeft) + "\" x2=\"" + fixed(kLeft) + "\" y1=\"" + fixed(kTop) +
           "\" y2=\"" + fixed(py(0)) + "\" class=\"axis\"/>";
    out += "<text x=\"" + fixed((kLeft + kWidth - kRight) / 2) + "\" y=\"" +
           fixed(kHeight - kBottom + 36) + "\" text-anchor=\"middle\">" + escapeHtml(xLabel_) +
           "</text>";
    out += "<text transform=\"translate(16 " + fixed((kTop + py(0)) / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">" + escapeHtml(yLabel_) + "</text>";
    // SVG paints in document order, so the curves cover the grid.
    out += body_;
    // Legend along the bottom.
    double x = kLeft;
    for (const auto& [series, name] : legend_) {
        const double y = kHeight - 8;
        out += "<line x1=\"" + fixed(x) + "\" x2=\"" + fixed(x + 24) + "\" y1=\"" + fixed(y - 4) +
               "\" y2=\"" + fixed(y - 4) + "\" stroke=\"" + seriesColour(series) +
               "\" stroke-width=\"2\" stroke-dasharray=\"" + kDashes[series % 6] + "\"/>";
        out += "<text x=\"" + fixed(x + 30) + "\" y=\"" + fixed(y) + "\">" + escapeHtml(name) +
               "</text>";
        // The text's width is unknown here and is estimated at 7 units per byte, plus 40 for the
        // line sample and spacing; a name of 4 bytes moves on by 68.
        x += 40 + 7.0 * static_cast<double>(name.size());
    }
    // Adding a series fills the legend even if it has no values, so this notice stands for a plot
    // to which no series was added.
    if (legend_.empty()) {
        out += "<text x=\"" + fixed((kLeft + kWidth) / 2) + "\" y=\"" + fixed(kHeight / 2) +
               "\" text-anchor=\"middle\" class=\"none\">keine Messwerte</text>";
    }
    return out + "</svg>";
}

}  // namespace archive
