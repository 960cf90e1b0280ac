#include "sim/event_log.h"

#include <algorithm>
#include <cstdio>

namespace sim {
namespace {

// Room kept for the note that says the log has stopped.
constexpr std::uint64_t kNoteRoom = 160;
// Kinds of bursts open at once; the modems use a handful.
constexpr std::size_t kMaxOpenBursts = 8;

std::string describeBurst(const std::string& what, std::uint64_t count, const std::string& shown) {
    std::string line = what + ' ' + std::to_string(count) + (count == 1 ? " byte" : " bytes");
    std::string text;
    for (const char character : shown) {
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

std::string stamp(Duration sinceStart, char port) {
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count();
    char text[32];
    std::snprintf(text, sizeof text, "%6lld.%03lld %c ", static_cast<long long>(millis / 1000),
                  static_cast<long long>(millis % 1000), port);
    return text;
}

}  // namespace

EventLog::EventLog(Scheduler& clock, std::ostream* out, std::uint64_t room)
    : clock_(clock), origin_(clock.now()), out_(out), room_(room) {}

EventLog::~EventLog() {
    clock_.cancel(writeTimer_);
    while (!bursts_.empty())
        endBurst(0);
    if (out_ != nullptr)
        out_->flush();
}

void EventLog::write(char port, std::string_view text) {
    if (out_ == nullptr)
        return;
    endBursts(port);
    emit(clock_.now(), port, text);
}

void EventLog::writeByte(char port, std::string_view what, std::uint8_t byte) {
    if (out_ == nullptr || stopped_)
        return;
    const Time now = clock_.now();
    Burst* burst = openBurst(port, what, now);
    if (burst->shown.size() < kShownBytes)
        burst->shown.push_back(static_cast<char>(byte));
    ++burst->count;
    burst->last = now;
}

EventLog::Burst* EventLog::openBurst(char port, std::string_view what, Time now) {
    const auto same = [&](const Burst& burst) { return burst.port == port && burst.what == what; };
    if (const auto found = std::find_if(bursts_.begin(), bursts_.end(), same);
        found != bursts_.end()) {
        if (now - found->last <= kBurstGap && now - found->first < kLongestLine)
            return &*found;
        endBurst(static_cast<std::size_t>(found - bursts_.begin()));
    }
    if (bursts_.size() >= kMaxOpenBursts)
        endBurst(0);
    bursts_.push_back(Burst{port, std::string(what), now, now, 0, {}});
    scheduleWrite();
    return &bursts_.back();
}

void EventLog::endBursts(char port) {
    for (std::size_t i = 0; i < bursts_.size();) {
        if (bursts_[i].port == port)
            endBurst(i);
        else
            ++i;
    }
}

void EventLog::endBurst(std::size_t index) {
    const Burst burst = std::move(bursts_[index]);
    bursts_.erase(bursts_.begin() + static_cast<std::ptrdiff_t>(index));
    emit(burst.first, burst.port, describeBurst(burst.what, burst.count, burst.shown));
}

void EventLog::emit(Time at, char port, std::string_view text) {
    if (stopped_)
        return;
    std::string line = stamp(at - origin_, port);
    line += text;
    line += '\n';
    if (line.size() + kNoteRoom > room_) {
        stop(at);
        return;
    }
    *out_ << line;
    room_ -= line.size();
    scheduleWrite();
}

void EventLog::stop(Time at) {
    // Bursts still open stay until they end, and then write nothing.
    stopped_ = true;
    const std::string note = stamp(at - origin_, '-') +
                             "log stopped: the file has reached its limit of " +
                             std::to_string(kFileLimit / (1024 * 1024)) + " MiB\n";
    if (note.size() <= room_)
        *out_ << note;
    out_->flush();
}

void EventLog::scheduleWrite() {
    if (writeTimer_ == 0)
        writeTimer_ = clock_.callAfter(kWriteDelay, [this] { onWriteTimer(); });
}

void EventLog::onWriteTimer() {
    writeTimer_ = 0;
    const Time now = clock_.now();
    for (std::size_t i = 0; i < bursts_.size();) {
        if (now - bursts_[i].last > kBurstGap || now - bursts_[i].first >= kLongestLine)
            endBurst(i);
        else
            ++i;
    }
    if (!stopped_)
        out_->flush();
    if (!bursts_.empty())
        scheduleWrite();
}

}  // namespace sim
