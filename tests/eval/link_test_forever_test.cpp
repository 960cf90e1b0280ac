// A receiver in a --forever run: neither the sender's end frames nor a long silence end it, and
// its observer hears of every frame the moment it is recorded.
#include <gtest/gtest.h>

#include <vector>

#include "eval/link_frame.h"
#include "eval/link_test_engine.h"

namespace {

using namespace std::chrono_literals;

// A line that only receives what the test puts in.
class InboxLine : public eval::LinkLine {
  public:
    void setRts(bool) override {}
    bool cts() override { return false; }
    bool carrier() override { return false; }
    eval::Nanoseconds characterTime() override { return {}; }
    void write(std::span<const std::uint8_t>) override {}
    bool outputPending() override { return false; }
    std::size_t read(std::span<std::uint8_t> buffer) override {
        const std::size_t count = std::min(buffer.size(), inbox.size());
        std::copy_n(inbox.begin(), count, buffer.begin());
        inbox.erase(inbox.begin(), inbox.begin() + static_cast<std::ptrdiff_t>(count));
        return count;
    }
    std::vector<std::uint8_t> inbox;
};

struct Recorded : eval::LinkTestObserver {
    void frameRecorded(std::size_t index, const eval::FrameRecord& record) override {
        indices.push_back(index);
        sequences.push_back(record.sequence);
    }
    std::vector<std::size_t> indices;
    std::vector<std::uint32_t> sequences;
};

TEST(LinkTestForever, EndFramesAndSilenceDoNotEndAForeverReceiver) {
    for (bool forever : {false, true}) {
        SCOPED_TRACE(forever ? "forever" : "default");
        eval::TimePoint now{};
        InboxLine line;
        eval::LinkTestSettings settings;
        settings.role = eval::LinkRole::Receiver;
        settings.runForever = forever;
        eval::LinkTestEngine engine(
            line, [&] { return now; }, settings);
        Recorded observer;
        engine.setObserver(&observer);
        engine.start();
        for (std::uint32_t sequence : {0u, 1u, 3u}) {
            const auto frame = eval::encodeDataFrame(sequence, 16);
            line.inbox.insert(line.inbox.end(), frame.begin(), frame.end());
        }
        engine.bytesArrived();
        EXPECT_EQ(observer.indices, (std::vector<std::size_t>{0, 1, 2}));
        EXPECT_EQ(observer.sequences, (std::vector<std::uint32_t>{0, 1, 3}));
        const auto end = eval::encodeEndFrame(4);
        line.inbox.assign(end.begin(), end.end());
        engine.bytesArrived();
        EXPECT_EQ(engine.running(), forever);
        now += 24h;  // far past the idle timeout
        engine.poll();
        EXPECT_EQ(engine.running(), forever);
        EXPECT_EQ(engine.nextDeadline().has_value(), false);
        EXPECT_EQ(engine.report().counts.lost, 1u);
    }
}

// A soak of days keeps bounded memory: the oldest records go in batches, the newest stay, the
// counts cover everything, and the observer's numbers run on.
TEST(LinkTestForever, KeptRecordsBoundTheFrameList) {
    eval::TimePoint now{};
    InboxLine line;
    eval::LinkTestSettings settings;
    settings.role = eval::LinkRole::Receiver;
    settings.runForever = true;
    settings.keptRecords = 10;
    eval::LinkTestEngine engine(
        line, [&] { return now; }, settings);
    Recorded observer;
    engine.setObserver(&observer);
    engine.start();
    for (std::uint32_t sequence = 0; sequence < 45; ++sequence) {
        const auto frame = eval::encodeDataFrame(sequence, 8);
        line.inbox.insert(line.inbox.end(), frame.begin(), frame.end());
        engine.bytesArrived();
        EXPECT_LE(engine.frames().size(), 2 * settings.keptRecords);
    }
    EXPECT_EQ(engine.droppedRecords(), 30u);
    ASSERT_EQ(engine.frames().size(), 15u);
    EXPECT_EQ(engine.frames().front().sequence, 30u);
    EXPECT_EQ(engine.frames().back().sequence, 44u);
    EXPECT_EQ(observer.indices.back(), 44u);
    EXPECT_EQ(engine.report().counts.good, 45u);
}

}  // namespace
