#include "sim/serial_line.h"

#include <cmath>

namespace sim {

double characterNanoseconds(const LineFormat& format) {
    // In half bits, for the 1.5 stop bits a 5-bit line may use.
    const unsigned stopHalfBits = format.stopBits == StopBits::One          ? 2
                                  : format.stopBits == StopBits::OneAndHalf ? 3
                                                                            : 4;
    const unsigned halfBits =
        2 * (1 + format.dataBits + (format.parity == Parity::None ? 0 : 1)) + stopHalfBits;
    return halfBits * 0.5e9 / format.baud;
}

SerialLine::SerialLine(Scheduler& scheduler, std::function<void(std::uint8_t)> arrived,
                       std::function<void()> idle)
    : scheduler_(scheduler), arrived_(std::move(arrived)), idle_(std::move(idle)) {}

SerialLine::~SerialLine() {
    scheduler_.cancel(timer_);
}

void SerialLine::send(std::span<const std::uint8_t> characters, double nanosecondsEach) {
    if (characters.empty())
        return;
    if (characters_.empty()) {
        runStart_ = scheduler_.now();
        runArrived_ = 0;
        nanosecondsEach_ = nanosecondsEach;
    } else if (nanosecondsEach != nanosecondsEach_) {
        // A new rate starts a new run where the last character arrived.
        runStart_ = arrivalOf(runArrived_);
        runArrived_ = 0;
        nanosecondsEach_ = nanosecondsEach;
    }
    characters_.insert(characters_.end(), characters.begin(), characters.end());
    arm();
}

void SerialLine::clear() {
    characters_.clear();
    scheduler_.cancel(timer_);
    timer_ = 0;
}

Time SerialLine::arrivalOf(std::uint64_t n) const {
    return runStart_ +
           Time{static_cast<Time::rep>(std::llround(static_cast<double>(n) * nanosecondsEach_))};
}

void SerialLine::arm() {
    if (timer_ == 0 && !characters_.empty())
        timer_ = scheduler_.callAt(arrivalOf(runArrived_ + 1), [this] { onTimer(); });
}

// A late timer hands over every character whose time has come, so a busy loop falls behind by
// batches rather than by characters.
void SerialLine::onTimer() {
    timer_ = 0;
    const Time now = scheduler_.now();
    while (!characters_.empty() && arrivalOf(runArrived_ + 1) <= now) {
        const std::uint8_t character = characters_.front();
        characters_.pop_front();
        ++runArrived_;
        arrived_(character);  // may send more or clear
    }
    if (!characters_.empty()) {
        arm();
    } else if (idle_ && timer_ == 0) {
        idle_();
    }
}

}  // namespace sim
