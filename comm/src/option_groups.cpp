/*
 * Holds the option groups' setters and reports their changes to the owner through `onChange_`.
 * Reports are held back while `updateCount_` is above zero, and ending the outermost update sends
 * one. The assign methods copy inside such an update, so the owner hears once per copy, not once
 * per field.
 */
#include "comm/option_groups.h"

#include <stdexcept>

namespace comm {

void OptionGroup::endUpdate() {
    // An unmatched call leaves the count at zero but still reports.
    if (updateCount_ > 0)
        --updateCount_;
    changed();
}

void OptionGroup::changed() {
    if (updateCount_ == 0 && onChange_)
        onChange_(*this);
}

void OptionGroup::assignWith(const std::function<void()>& copy) {
    beginUpdate();
    try {
        copy();
    } catch (...) {
        // Without this the count would stay raised and later changes would go unreported.
        endUpdate();
        throw;
    }
    endUpdate();
}

void FlowControl::assign(const FlowControl& source) {
    assignWith([&] {
        setOutCtsFlow(source.outCtsFlow());
        setOutDsrFlow(source.outDsrFlow());
        setControlDtr(source.controlDtr());
        setControlRts(source.controlRts());
        setXonXoffOut(source.xonXoffOut());
        setXonXoffIn(source.xonXoffIn());
        setDsrSensitivity(source.dsrSensitivity());
        setTxContinueOnXoff(source.txContinueOnXoff());
    });
}

void EventChars::setChar(Index index, std::uint8_t value) {
    // Index values start at 1, the array at 0.
    chars_[static_cast<int>(index) - 1] = value;
    changed();
}

void EventChars::assign(const EventChars& source) {
    assignWith([&] {
        for (int i = 1; i <= 5; ++i)
            setChar(static_cast<Index>(i), source.chars_[i - 1]);
    });
}

namespace {
std::int32_t checkedSize(std::int32_t value) {
    if (value < 0)
        throw std::out_of_range("Buffer sizes and timeouts must not be negative");
    return value;
}
}  // namespace

void Buffers::setReadSize(std::int32_t value) {
    // The check runs before the comparison, so a negative size throws and leaves the group
    // unchanged.
    if (checkedSize(value) == readSize_)
        return;
    readSize_ = value;
    changed();
}

void Buffers::setWriteSize(std::int32_t value) {
    if (checkedSize(value) == writeSize_)
        return;
    writeSize_ = value;
    changed();
}

void Buffers::setReadTimeout(std::int32_t value) {
    // Timeouts are stored without a report, unlike sizes.
    readTimeout_ = checkedSize(value);
}
void Buffers::setWriteTimeout(std::int32_t value) {
    writeTimeout_ = checkedSize(value);
}

void Buffers::assign(const Buffers& source) {
    assignWith([&] {
        // Written directly, without comparing, so the report at the end of the update comes even
        // when nothing differs.
        readSize_ = source.readSize_;
        readTimeout_ = source.readTimeout_;
        writeSize_ = source.writeSize_;
        writeTimeout_ = source.writeTimeout_;
    });
}

}  // namespace comm
