// The link-test window's range-test part offscreen: a gpsd chosen in the form that is not there
// is reported through the Qt event loop, and the last-frame age moves on while a test runs.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <vector>

#include "eval/link_frame.h"
#include "gui_test_support.h"
#include "range_test_box.h"

namespace {

// Runs a receiving link test on a line fed from a byte vector, with the range-test panel attached
// as the engine's observer. A position source that refuses the connection must show in the
// position note, which changes while the event loop is pumped. One encoded frame, put into the
// inbox and announced with bytesArrived(), must then start the age text, which counts on without
// further input. Ending the test leaves one tag, marked as having no source.
class InboxLine : public eval::LinkLine {
  public:
    void setRts(bool) override {}
    bool cts() override { return false; }
    bool carrier() override { return false; }
    eval::Nanoseconds characterTime() override { return {}; }
    void write(std::span<const std::uint8_t>) override {}
    bool outputPending() override { return false; }
    // Hands out no more than the buffer holds and keeps the rest in order for the next call; an
    // empty inbox gives 0.
    std::size_t read(std::span<std::uint8_t> buffer) override {
        const std::size_t count = std::min(buffer.size(), inbox.size());
        std::copy_n(inbox.begin(), count, buffer.begin());
        inbox.erase(inbox.begin(), inbox.begin() + static_cast<std::ptrdiff_t>(count));
        return count;
    }
    std::vector<std::uint8_t> inbox;
};

TEST(RangeTestBox, AGpsdThatIsNotThereIsReportedAndTheAgeMovesOn) {
    guitest::application();
    app::RangeTestBox box;
    guitest::find<QComboBox>(box, "positionSource")->setCurrentIndex(2);
    // Port 9 on loopback: nothing listens, the connection is refused.
    guitest::find<QLineEdit>(box, "gpsdAddress")->setText(QStringLiteral("127.0.0.1:9"));
    InboxLine line;
    eval::LinkTestSettings settings;
    settings.role = eval::LinkRole::Receiver;
    eval::LinkTestEngine engine(line, eval::LinkClock::now, settings);
    engine.setObserver(&box.panel());
    std::string why;
    // The panel has to accept the test before the engine starts; on a refusal the failure message
    // carries the text in why.
    ASSERT_TRUE(box.panel().testBegins(engine, why)) << why;
    engine.start();
    auto* position = guitest::find<QLabel>(box, "positionNote");
    EXPECT_TRUE(guitest::waitUntil([&] {
        return position->text().startsWith(QStringLiteral("GPS-Quelle weg: gpsd at"));
    })) << position->text().toStdString();
    EXPECT_EQ(box.ageText(), QStringLiteral("Noch kein Rahmen"));
    const auto frame = eval::encodeDataFrame(0, 16);
    // Filling the inbox signals nothing by itself; the engine learns of the bytes through the call
    // that follows.
    line.inbox.assign(frame.begin(), frame.end());
    engine.bytesArrived();
    EXPECT_TRUE(guitest::waitUntil(
        [&] { return box.ageText() == QStringLiteral("Letzter Rahmen vor 1 s"); }, 5000))
        << box.ageText().toStdString();
    box.panel().testEnded();
    ASSERT_EQ(box.panel().tags().size(), 1u);
    EXPECT_EQ(box.panel().tags().front().mark, eval::PositionMark::NoSource);
}

}  // namespace
