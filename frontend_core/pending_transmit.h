// The characters typed but not yet handled by a send check, oldest first, as the bytes that
// go on the line.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace app {

class PendingTransmit {
  public:
    void push(std::uint8_t byte) { bytes_.push_back(byte); }
    bool empty() const { return bytes_.empty(); }
    std::uint8_t front() const { return bytes_.front(); }
    std::uint8_t at(std::size_t index) const { return bytes_.at(index); }
    void popFront() { bytes_.pop_front(); }
    void clear() { bytes_.clear(); }
    std::size_t size() const { return bytes_.size(); }

    /// All pending bytes as the characters they stand for (UTF-16: every character of
    /// Windows-1252 is a single code unit).
    std::u16string text() const;

  private:
    std::deque<std::uint8_t> bytes_;
};

}  // namespace app
