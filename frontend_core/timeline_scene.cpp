/*
 * Turns an area, a row and a pixel position into what is drawn or described there. TimelineGrid
 * divides the area into labels, plot and axis, and rowLook() ties each row to its lane, label and
 * colour. describeNear() combines both with the viewport's timeAt() to find a mark under the
 * pointer and put it into words. Nothing here keeps state between calls.
 */
#include "timeline_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "cp1252.h"
#include "eval/trace_names.h"
#include "timeline_texts.h"

namespace app {

namespace {

using eval::Lane;

constexpr int kHoverPixels = 3;

// Indexed by TimelineRow, so the order must match the enum. The error row names only the framing
// lane here; describeNear() searches all four error lanes for it.
constexpr std::array<TimelineRowLook, kTimelineRows> kRows = {{
    {"RTS (Ausgang)", Lane::Rts, {0, 0, 160}},
    {"CTS (Eingang)", Lane::Cts, {0, 120, 0}},
    {"DSR", Lane::Dsr, {90, 90, 90}},
    {"DCD", Lane::Dcd, {90, 90, 90}},
    {"gesendet", Lane::Sent, {0, 0, 160}},
    {"empfangen", Lane::Received, {0, 120, 0}},
    {"Leitungsfehler", Lane::Framing, {200, 0, 0}},
    {"nicht gesendet", Lane::NotSent, {200, 0, 0}},
}};

// Writes one to three bytes, enough for code points up to U+FFFF: U+240D becomes E2 90 8D.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

}  // namespace

const std::array<TimelineErrorLook, comm::kLineErrorKinds> kTimelineErrorLooks = {{
    {Lane::Framing, {200, 0, 0}, "R"},
    {Lane::Parity, {230, 120, 0}, "P"},
    {Lane::Overrun, {150, 0, 150}, "Ü"},
    {Lane::Break, {0, 0, 0}, "B"},
}};

const TimelineRowLook& rowLook(TimelineRow row) {
    return kRows[std::size_t(row)];
}

figures::Rect TimelineGrid::plot() const {
    // The minimums keep the plot at least one pixel wide and each row at least one pixel high,
    // however small the window. An area of 620 by 424 leaves 500 by 400.
    return {area_.x + kLabelWidth, area_.y, std::max(area_.width - kLabelWidth, 1),
            std::max(area_.height - kAxisHeight, kTimelineRows)};
}

figures::Rect TimelineGrid::row(TimelineRow row) const {
    const figures::Rect p = plot();
    // Both edges come from the row's index, so each row ends exactly where the next begins and
    // rounding leaves no gap. A height of 100 gives rows from 0 to 12, 12 to 25, 25 to 37 and so
    // on.
    const int top = p.y + p.height * int(row) / kTimelineRows;
    const int bottom = p.y + p.height * (int(row) + 1) / kTimelineRows;
    return {p.x, top, p.width, bottom - top};
}

std::optional<TimelineRow> TimelineGrid::rowAt(int y) const {
    for (int i = 0; i < kTimelineRows; ++i) {
        const figures::Rect r = row(TimelineRow(i));
        if (y >= r.y && y < r.y + r.height)
            return TimelineRow(i);
    }
    return std::nullopt;
}

std::int64_t timelineAxisStep(std::int64_t span, int width) {
    // The time that 120 pixels cover, rounded up to the next 1, 2, 5 or 10 times a power of ten:
    // 10 s across 600 pixels wants 2 s, the power is 1 s, and factor 2 fits. The lower bound of 1
    // keeps the logarithm defined for a zero span.
    const double wanted = double(span) * 120.0 / std::max(width, 1);
    const double step = std::pow(10.0, std::floor(std::log10(std::max(wanted, 1.0))));
    for (double factor : {1.0, 2.0, 5.0, 10.0})
        if (step * factor >= wanted)
            return std::int64_t(step * factor);
    return std::int64_t(step * 10);
}

int timelineAxisDigits(std::int64_t step) {
    return step >= 1'000'000'000 ? 0 : step >= 1'000'000 ? 3 : 6;
}

std::string timelineCharacter(std::uint8_t byte) {
    std::string out;
    // The control pictures start at U+2400 in byte order, so 0x0D becomes U+240D; DEL has its
    // picture apart from them at U+2421.
    if (byte < 0x20)
        appendUtf8(out, char32_t(0x2400 + byte));
    else if (byte == 0x7F)
        appendUtf8(out, char32_t(0x2421));
    else
        appendUtf8(out, char32_t(cp1252::toUnicode(byte)));
    return out;
}

std::string describeNear(const TimelineScene& scene, figures::Rect area, TimelineRow row, int x) {
    const figures::Rect plot = TimelineGrid(area).plot();
    // The window covers the pointer's pixel and three on either side; the added 1 is there because
    // `to` is exclusive.
    const std::int64_t from = scene.view.timeAt(x - plot.x - kHoverPixels, plot.width);
    const std::int64_t to = scene.view.timeAt(x - plot.x + kHoverPixels + 1, plot.width);
    std::vector<Lane> lanes = {rowLook(row).lane};
    if (row == TimelineRow::LineErrors)
        lanes = {Lane::Framing, Lane::Parity, Lane::Overrun, Lane::Break};
    for (Lane lane : lanes) {
        const std::optional<eval::Mark> mark = scene.lanes.firstFrom(lane, from);
        if (!mark || mark->timeNs >= to)
            continue;
        std::string what = rowLook(row).label;
        if (row == TimelineRow::LineErrors) {
            // Relies on the error lanes standing together from Framing on, in the order of
            // LineErrorKind.
            what = eval::lineErrorName(comm::LineErrorKind(int(lane) - int(Lane::Framing)));
        } else if (row >= TimelineRow::Sent) {
            // The three byte rows: a sent 0x41 reads "gesendet 0x41 „A“ um ...". The error row
            // lies in this range too and so has to be tested first.
            char hex[8];
            std::snprintf(hex, sizeof hex, " 0x%02x ", unsigned(mark->value));
            what += hex + std::string("„") + timelineCharacter(mark->value) + "“";
        } else {
            what += mark->value ? " ein" : " aus";
        }
        return what + " um " + timeline_texts::timeOfDay(scene.anchor, mark->timeNs, 6);
    }
    return {};
}

}  // namespace app
