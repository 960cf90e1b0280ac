// The three option groups a port publishes (flow control, special characters, buffers) and
// their common base, which reports changes to the owner.
#pragma once

#include <cstdint>
#include <functional>

#include "comm/line_types.h"

namespace comm {

/// Reports changes to its owner through onChange. Between beginUpdate() and endUpdate() no
/// change is reported; the closing endUpdate() reports once for all of them, even when nothing
/// changed.
class OptionGroup {
  public:
    using ChangeHandler = std::function<void(OptionGroup& sender)>;

    virtual ~OptionGroup() = default;

    void beginUpdate() { ++updateCount_; }
    void endUpdate();
    /// Calls onChange unless an update is open.
    void changed();
    void setOnChange(ChangeHandler handler) { onChange_ = std::move(handler); }
    int updateCount() const { return updateCount_; }

  protected:
    OptionGroup() = default;
    OptionGroup(const OptionGroup&) = delete;
    OptionGroup& operator=(const OptionGroup&) = delete;

    /// Runs `copy` inside beginUpdate()/endUpdate(); endUpdate() runs even when copy throws.
    void assignWith(const std::function<void()>& copy);

  private:
    int updateCount_ = 0;
    ChangeHandler onChange_;
};

/// Handshake settings. Every setter compares first: writing the current value reports nothing.
class FlowControl : public OptionGroup {
  public:
    bool outCtsFlow() const { return outCtsFlow_; }
    bool outDsrFlow() const { return outDsrFlow_; }
    DtrControl controlDtr() const { return controlDtr_; }
    RtsControl controlRts() const { return controlRts_; }
    bool xonXoffOut() const { return xonXoffOut_; }
    bool xonXoffIn() const { return xonXoffIn_; }
    bool dsrSensitivity() const { return dsrSensitivity_; }
    bool txContinueOnXoff() const { return txContinueOnXoff_; }

    void setOutCtsFlow(bool value) { set(outCtsFlow_, value); }
    void setOutDsrFlow(bool value) { set(outDsrFlow_, value); }
    void setControlDtr(DtrControl value) { set(controlDtr_, value); }
    void setControlRts(RtsControl value) { set(controlRts_, value); }
    void setXonXoffOut(bool value) { set(xonXoffOut_, value); }
    void setXonXoffIn(bool value) { set(xonXoffIn_, value); }
    void setDsrSensitivity(bool value) { set(dsrSensitivity_, value); }
    void setTxContinueOnXoff(bool value) { set(txContinueOnXoff_, value); }

    /// Copies every setting through the setters; the owner hears exactly one change.
    void assign(const FlowControl& source);

  private:
    template <typename T>
    void set(T& field, T value) {
        if (field == value)
            return;
        field = value;
        changed();
    }

    bool outCtsFlow_ = false;
    bool outDsrFlow_ = false;
    DtrControl controlDtr_ = DtrControl::Disabled;
    RtsControl controlRts_ = RtsControl::Disabled;
    bool xonXoffOut_ = false;
    bool xonXoffIn_ = false;
    bool dsrSensitivity_ = false;
    bool txContinueOnXoff_ = false;
};

/// Special characters. Every write reports a change, even of the current value, so that the
/// owner always rewrites the device's characters.
class EventChars : public OptionGroup {
  public:
    enum class Index { Xon = 1, Xoff = 2, Error = 3, Event = 4, Eof = 5 };

    std::uint8_t xonChar() const { return chars_[0]; }
    std::uint8_t xoffChar() const { return chars_[1]; }
    std::uint8_t errorChar() const { return chars_[2]; }
    std::uint8_t eventChar() const { return chars_[3]; }
    std::uint8_t eofChar() const { return chars_[4]; }

    void setXonChar(std::uint8_t value) { setChar(Index::Xon, value); }
    void setXoffChar(std::uint8_t value) { setChar(Index::Xoff, value); }
    void setErrorChar(std::uint8_t value) { setChar(Index::Error, value); }
    void setEventChar(std::uint8_t value) { setChar(Index::Event, value); }
    void setEofChar(std::uint8_t value) { setChar(Index::Eof, value); }
    void setChar(Index index, std::uint8_t value);

    void assign(const EventChars& source);

  private:
    std::uint8_t chars_[5] = {17, 19, 0, 0, 0};
};

/// Queue sizes and timeouts. The sizes report changes (compare first); the timeouts are read
/// at each use and report nothing.
class Buffers : public OptionGroup {
  public:
    static constexpr std::int32_t kMax = 2147483647;

    std::int32_t readSize() const { return readSize_; }
    std::int32_t writeSize() const { return writeSize_; }
    std::int32_t readTimeout() const { return readTimeout_; }
    std::int32_t writeTimeout() const { return writeTimeout_; }

    /// Sizes and timeouts take 0..kMax; a negative value is refused with std::out_of_range.
    void setReadSize(std::int32_t value);
    void setWriteSize(std::int32_t value);
    void setReadTimeout(std::int32_t value);
    void setWriteTimeout(std::int32_t value);

    /// Copies the four fields directly; the owner hears exactly one change.
    void assign(const Buffers& source);

  private:
    std::int32_t readSize_ = 4096;
    std::int32_t writeSize_ = 2048;
    std::int32_t readTimeout_ = 1000;
    std::int32_t writeTimeout_ = 1000;
};

}  // namespace comm
