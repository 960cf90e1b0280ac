/*
 * Writes a time-stamped log of text lines and bytes to a stream, within a fixed amount of room.
 * Bytes of the same port and kind are gathered into bursts and become one line when the burst
 * ends, while text lines go out at once as far as the port's allowance permits. When the room for
 * details is used up, the log moves on to periodic summaries per port, and when that room is gone
 * too, it stops; the stage does not go back. Timers of the scheduler end quiet bursts, flush the
 * stream, and write the flood notes and summaries.
 */
#include "sim/event_log.h"

#include <algorithm>
#include <cstdio>

namespace sim {
namespace {

// Room kept for each of the notes that say the log has stopped.
constexpr std::uint64_t kNoteRoom = 160;
// Bursts open at once: every kind of byte of both modems fits.
constexpr std::size_t kMaxOpenBursts = 16;
// Kinds of bytes a port's summary counts apart; bytes of further kinds are counted together.
constexpr std::size_t kMaxSummaryKinds = 8;

std::string withUnit(std::uint64_t count, const char* unit) {
    return std::to_string(count) + ' ' + unit + (count == 1 ? "" : "s");
}

// Three bytes 41 0a 42 of the kind "looped back:" give "looped back: 3 bytes 41 0a 42 |A.B|". If
// count is larger than the number of bytes kept in shown, both the hex and the text part end in
// dots.
std::string describeBurst(const std::string& what, std::uint64_t count, const std::string& shown) {
    std::string line = what + ' ' + withUnit(count, "byte");
    std::string text;
    for (const char character : shown) {
        // Through unsigned char, because a negative char would be widened with its sign and ff
        // would print as ffffffff, cut off by the small buffer.
        const auto byte = static_cast<unsigned char>(character);
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", byte);
        line += hex;
        text += byte >= 0x20 && byte < 0x7f ? character : '.';
    }
    const bool cut = count > shown.size();
    if (cut)
        line += " ...";
    line += " |" + text + (cut ? "...|" : "|");
    return line;
}

// "<seconds>.<milliseconds>", right-aligned in `width` characters.
std::string secondsText(Duration sinceStart, int width) {
    // Fractions of a millisecond are cut off, not rounded: 1234.9 ms becomes "1.234".
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count();
    char text[32];
    std::snprintf(text, sizeof text, "%*lld.%03lld", width, static_cast<long long>(millis / 1000),
                  static_cast<long long>(millis % 1000));
    return text;
}

std::string stamp(Duration sinceStart, char port) {
    // A space does not count as printable here, so the port column is visibly filled in each line;
    // such a port shows as '?'.
    const bool printable = port > 0x20 && port < 0x7f;
    return secondsText(sinceStart, 6) + ' ' + (printable ? port : '?') + ' ';
}

// How one byte of a line's text is written: printable ASCII as it is, the rest as an escape,
// so that whatever a caller passes on stays within its line and reads unambiguously.
std::string escape(unsigned char byte) {
    switch (byte) {
        case '\\':
            return "\\\\";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        default:
            break;
    }
    if (byte >= 0x20 && byte < 0x7f)
        return std::string(1, static_cast<char>(byte));
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02x", byte);
    return hex;
}

// The text escaped and cut to EventLog::kLongestText characters, never inside an escape.
std::string escaped(std::string_view text) {
    std::string result;
    for (const char character : text) {
        const std::string piece = escape(static_cast<unsigned char>(character));
        // The limit is checked against the whole escape, so a \x1b that would not fit is left out
        // entirely. The dots come on top of the limit, which makes the longest result three
        // characters longer than kLongestText.
        if (result.size() + piece.size() > EventLog::kLongestText)
            return result + "...";
        result += piece;
    }
    return result;
}

}  // namespace

// The time of construction is the zero point of the stamps in the log.
EventLog::EventLog(Scheduler& clock, std::ostream* out, std::uint64_t room,
                   std::uint64_t summaryRoom)
    : clock_(clock), origin_(clock.now()), out_(out), room_(room), summaryRoom_(summaryRoom) {}

// The order matters: flood notes and open bursts go first, because once details have stopped they
// add to the summaries, which are written after them.
EventLog::~EventLog() {
    for (LineBudget& budget : budgets_) {
        if (budget.heldBack > 0)
            writeFloodNote(budget);
    }
    while (!bursts_.empty())
        endBurst(0);
    if (stage_ == Stage::Summaries)
        writeSummaries();
    // Last, so that no timer set while writing the rest outlives the log.
    clock_.cancel(writeTimer_);
    clock_.cancel(summaryTimer_);
    for (const LineBudget& budget : budgets_)
        clock_.cancel(budget.noteTimer);
    if (out_ != nullptr)
        out_->flush();
}

// While details are written, a line must first be paid for from the port's allowance. The line
// that finds the room used up is not lost without trace: writeDetail switches to summaries and
// returns false, and countLine then counts it.
void EventLog::write(char port, std::string_view text) {
    if (out_ == nullptr || stage_ == Stage::Stopped)
        return;
    if (stage_ == Stage::Detailed && !spendLine(budgetOf(port), text))
        return;
    if (!writeDetail(clock_.now(), port, text))
        countLine(port);
}

std::uint64_t EventLog::linesHeldBack(char port) const {
    for (const LineBudget& budget : budgets_) {
        if (budget.port == port)
            return budget.heldBackTotal;
    }
    return 0;
}

// A port seen for the first time starts with the full allowance, so its first kLinesAtOnce lines
// can come in a single instant.
EventLog::LineBudget& EventLog::budgetOf(char port) {
    for (LineBudget& budget : budgets_) {
        if (budget.port == port)
            return budget;
    }
    LineBudget budget{};
    budget.port = port;
    budget.lines = kLinesAtOnce;
    budget.refilled = clock_.now();
    return budgets_.emplace_back(std::move(budget));
}

// The allowance is a number of lines that grows with time up to kLinesAtOnce, and a written line
// costs 1. Fractions are kept: with 0.4 left and 0.5 gained since the last call there is 0.9, so
// this line is held back, and a further 0.1 lets the next one through.
bool EventLog::spendLine(LineBudget& budget, std::string_view text) {
    const Time now = clock_.now();
    const double seconds = std::chrono::duration<double>(now - budget.refilled).count();
    budget.lines = std::min(kLinesAtOnce, budget.lines + seconds * kLinesPerSecond);
    budget.refilled = now;
    if (budget.lines >= 1.0) {
        budget.lines -= 1.0;
        return true;
    }
    // The first line held back starts the timer for the note and lends it its opening 80
    // characters; later ones are merely counted until the note is written.
    if (budget.heldBack++ == 0) {
        budget.heldBackSince = now;
        budget.firstHeldBack = text.substr(0, 80);
        const char port = budget.port;
        // The timer remembers the port and looks the budget up again when it fires, so it does not
        // depend on where the budget is stored by then.
        budget.noteTimer = clock_.callAfter(kFloodNoteDelay, [this, port] {
            LineBudget& flooded = budgetOf(port);
            flooded.noteTimer = 0;
            writeFloodNote(flooded);
        });
    }
    ++budget.heldBackTotal;
    return false;
}

// The note is not charged to the port's allowance: it is the one line a flood always gets.
void EventLog::writeFloodNote(LineBudget& budget) {
    const std::string text = "flood: " + withUnit(budget.heldBack, "line") +
                             " of this port not written since " +
                             secondsText(budget.heldBackSince - origin_, 0) + " (more than " +
                             std::to_string(static_cast<int>(kLinesPerSecond)) +
                             " a second); the first: " + budget.firstHeldBack;
    // If the note can't be written because details have stopped, the lines it stood for go into
    // the port's summary instead.
    if (!writeDetail(clock_.now(), budget.port, text) && stage_ == Stage::Summaries)
        summaryOf(budget.port).lines += budget.heldBack;
    // Back at zero, the next line held back starts a new note. heldBackTotal is left alone, as
    // linesHeldBack reports it for the whole run.
    budget.heldBack = 0;
    budget.firstHeldBack.clear();
}

void EventLog::writeByte(char port, std::string_view what, std::uint8_t byte) {
    if (out_ == nullptr || stage_ == Stage::Stopped)
        return;
    // Once details have stopped no new burst is opened here; the byte goes straight into the
    // port's summary.
    if (stage_ == Stage::Summaries) {
        countBytes(port, what, 1);
        return;
    }
    const Time now = clock_.now();
    Burst* burst = openBurst(port, what, now);
    // The burst keeps the first kShownBytes bytes for display, while count goes on for the rest.
    if (burst->shown.size() < kShownBytes)
        burst->shown.push_back(static_cast<char>(byte));
    ++burst->count;
    burst->last = now;
}

void EventLog::writeBytes(char port, std::string_view what, std::span<const std::uint8_t> bytes) {
    if (out_ == nullptr || stage_ == Stage::Stopped || bytes.empty())
        return;
    if (stage_ == Stage::Summaries) {
        countBytes(port, what, bytes.size());
        return;
    }
    const Time now = clock_.now();
    Burst* burst = openBurst(port, what, now);
    for (std::size_t i = 0; i < bytes.size() && burst->shown.size() < kShownBytes; ++i)
        burst->shown.push_back(static_cast<char>(bytes[i]));
    burst->count += bytes.size();
    burst->last = now;
}

// Finds the burst that these bytes continue, or starts one with count 0 for the caller to fill. A
// burst that has been quiet for longer than kBurstGap or has lasted kLongestLine is ended first.
// The pointer is good until bursts_ changes next, so callers use it at once.
EventLog::Burst* EventLog::openBurst(char port, std::string_view what, Time now) {
    const auto same = [&](const Burst& burst) { return burst.port == port && burst.what == what; };
    if (const auto found = std::find_if(bursts_.begin(), bursts_.end(), same);
        found != bursts_.end()) {
        if (now - found->last <= kBurstGap && now - found->first < kLongestLine)
            return &*found;
        endBurst(static_cast<std::size_t>(found - bursts_.begin()));
    }
    // New bursts are added at the back, so index 0 is the one opened first, and it gives up its
    // place.
    if (bursts_.size() >= kMaxOpenBursts)
        endBurst(0);
    bursts_.push_back(Burst{port, std::string(what), now, now, 0, {}});
    scheduleWrite();
    return &bursts_.back();
}

// The line carries the time of the burst's first byte but is written when the burst ends, so
// stamps in the file can step backwards. If details have stopped, the bytes are counted in the
// summary under the same kind.
void EventLog::endBurst(std::size_t index) {
    const Burst burst = std::move(bursts_[index]);
    bursts_.erase(bursts_.begin() + static_cast<std::ptrdiff_t>(index));
    if (!writeDetail(burst.first, burst.port, describeBurst(burst.what, burst.count, burst.shown)))
        countBytes(burst.port, burst.what, burst.count);
}

bool EventLog::writeDetail(Time at, char port, std::string_view text) {
    // A detailed line leaves the summaries their room and both notes theirs.
    if (stage_ == Stage::Detailed && !writeLine(at, port, text, summaryRoom_ + 2 * kNoteRoom))
        stopDetails();
    // True means that the text was written; on false the caller has to count what it could not
    // write.
    return stage_ == Stage::Detailed;
}

// Writes the line if at least keep bytes of room remain after it. A line of 60 bytes with keep at
// 160 needs 220 bytes of room; with 219 nothing is written and room_ stays as it was. The size is
// taken after escaping, with stamp and line end, so it matches what the stream gets.
bool EventLog::writeLine(Time at, char port, std::string_view text, std::uint64_t keep) {
    std::string line = stamp(at - origin_, port);
    line += escaped(text);
    line += '\n';
    if (line.size() + keep > room_)
        return false;
    *out_ << line;
    room_ -= line.size();
    scheduleWrite();
    return true;
}

void EventLog::stopDetails() {
    // Bursts still open stay until they end, and then count towards the summaries.
    stage_ = Stage::Summaries;
    // Detailed lines left room for this note, and it leaves kNoteRoom for the second one. If the
    // log started with too little room, the note is simply left out.
    writeLine(clock_.now(), '-',
              "detailed log stopped: the file has reached its limit of " +
                  std::to_string(kFileLimit / (1024 * 1024)) + " MiB",
              kNoteRoom);
    out_->flush();
}

void EventLog::countLine(char port) {
    if (stage_ != Stage::Summaries)
        return;
    ++summaryOf(port).lines;
}

void EventLog::countBytes(char port, std::string_view what, std::uint64_t bytes) {
    if (stage_ != Stage::Summaries)
        return;
    PortSummary& summary = summaryOf(port);
    const auto same = [&](const Kind& kind) { return kind.what == what; };
    if (const auto found = std::find_if(summary.kinds.begin(), summary.kinds.end(), same);
        found != summary.kinds.end())
        found->bytes += bytes;
    else if (summary.kinds.size() < kMaxSummaryKinds)
        summary.kinds.push_back(Kind{std::string(what), bytes});
    else
        summary.otherBytes += bytes;
}

EventLog::PortSummary& EventLog::summaryOf(char port) {
    // The first event after a summary starts the period of the next one: an idle log sets no
    // timer.
    if (summaryTimer_ == 0) {
        summarySince_ = clock_.now();
        summaryTimer_ = clock_.callAfter(kSummaryPeriod, [this] {
            // Cleared when the timer fires, so that the next counted event can start a new period.
            summaryTimer_ = 0;
            writeSummaries();
        });
    }
    const auto same = [&](const PortSummary& summary) { return summary.port == port; };
    if (const auto found = std::find_if(summaries_.begin(), summaries_.end(), same);
        found != summaries_.end())
        return *found;
    return summaries_.emplace_back(PortSummary{port, 0, {}, 0});
}

// Gives, for example, "summary since 12.345: 3 lines not written; looped back: 40 bytes". Counts
// of zero are left out.
std::string EventLog::describeSummary(const PortSummary& summary) const {
    std::vector<std::string> parts;
    if (summary.lines > 0)
        parts.push_back(withUnit(summary.lines, "line") + " not written");
    for (const Kind& kind : summary.kinds)
        parts.push_back(kind.what + ' ' + withUnit(kind.bytes, "byte"));
    if (summary.otherBytes > 0)
        parts.push_back("bytes of other kinds: " + withUnit(summary.otherBytes, "byte"));
    std::string text = "summary since " + secondsText(summarySince_ - origin_, 0) + ": ";
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? "" : "; ") + parts[i];
    return text;
}

void EventLog::writeSummaries() {
    const Time now = clock_.now();
    for (const PortSummary& summary : summaries_) {
        if (!writeLine(now, summary.port, describeSummary(summary), kNoteRoom)) {
            // stopSummaries empties the list this loop is walking through, so the function must
            // return right after it.
            stopSummaries();
            return;
        }
    }
    summaries_.clear();
}

void EventLog::stopSummaries() {
    stage_ = Stage::Stopped;
    summaries_.clear();
    clock_.cancel(summaryTimer_);
    summaryTimer_ = 0;
    // This is the last line, so it need not leave room for another. writeLine does not look at the
    // stage and still works after the stop.
    writeLine(clock_.now(), '-',
              "summaries stopped: the file has reached its limit of " +
                  std::to_string(kFileLimit / (1024 * 1024)) + " MiB",
              0);
    out_->flush();
}

void EventLog::scheduleWrite() {
    // One timer serves whatever is written within kWriteDelay, so a busy log is not flushed line
    // by line.
    if (writeTimer_ == 0)
        writeTimer_ = clock_.callAfter(kWriteDelay, [this] { onWriteTimer(); });
}

void EventLog::onWriteTimer() {
    // Cleared before the bursts are ended, because their lines call scheduleWrite, which does
    // nothing while an id is set.
    writeTimer_ = 0;
    const Time now = clock_.now();
    for (std::size_t i = 0; i < bursts_.size();) {
        // The exact opposite of the test in openBurst. Ending a burst removes it and moves the
        // next one to index i, so i advances only when the burst stays.
        if (now - bursts_[i].last > kBurstGap || now - bursts_[i].first >= kLongestLine)
            endBurst(i);
        else
            ++i;
    }
    out_->flush();
    // An open burst needs another round of the timer, or it would wait unwritten for the next byte
    // of its kind.
    if (!bursts_.empty())
        scheduleWrite();
}

}  // namespace sim
