// The range-test part of the link-test window against a fake view, a fake clock and a position
// source the test drives: the form, the "last frame" age that ticks only while a test runs,
// frames tagged with the fix of their moment, a source that goes and comes back, the bands and
// the track files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "eval/link_frame.h"
#include "eval/range_test_panel.h"

namespace {

using namespace std::chrono_literals;
using eval::RangeForm;

// Drives the real range-test panel and link-test engine with a fake line, view, clock and position
// source. Frames are encoded into the line's inbox, the engine reads them when told that bytes
// arrived, and the panel, as the engine's observer, tags them with the position it knows at that
// moment. Fixes and source failures enter through the handlers the panel handed to the fake
// source, and its output is read back from the fake view. The bench ties these together around one
// clock that moves only when a test moves it.
class InboxLine : public eval::LinkLine {
  public:
    void setRts(bool) override {}
    bool cts() override { return false; }
    bool carrier() override { return false; }
    eval::Nanoseconds characterTime() override { return {}; }
    void write(std::span<const std::uint8_t>) override {}
    bool outputPending() override { return false; }
    // Hands over as much as fits and keeps the rest for the next call; an empty inbox gives 0,
    // which tells the reader that nothing is waiting.
    std::size_t read(std::span<std::uint8_t> buffer) override {
        const std::size_t count = std::min(buffer.size(), inbox.size());
        std::copy_n(inbox.begin(), count, buffer.begin());
        inbox.erase(inbox.begin(), inbox.begin() + static_cast<std::ptrdiff_t>(count));
        return count;
    }
    std::vector<std::uint8_t> inbox;
};

struct FakeView : eval::RangeTestView {
    RangeForm form;
    std::string age, positionNote;
    // Empty means no plot was ever shown, which differs from a plot shown with no bands.
    std::optional<std::vector<eval::DistanceBand>> plotted;
    // Counts starts as well as the running state, so a test can tell whether a late expiry started
    // the timer again.
    int timerStarts = 0;
    bool timerRunning = false;
    RangeForm rangeForm() const override { return form; }
    void setLastFrameAge(const std::string& text) override { age = text; }
    void setPositionNote(const std::string& text) override { positionNote = text; }
    void showDistancePlot(const std::vector<eval::DistanceBand>& bands) override {
        plotted = bands;
    }
    // Nothing expires by itself: tests call ageTimerFired by hand after moving the clock.
    void startAgeTimer(eval::Milliseconds interval) override {
        EXPECT_EQ(interval, eval::RangeTestPanel::kAgeTick);
        ++timerStarts;
        timerRunning = true;
    }
    void stopAgeTimer() override { timerRunning = false; }
};

// A source the test feeds: the handlers the panel gave it, and whether it is still open.
struct FakeSource {
    // These copies outlive the panel's hold on the source, which lets a test call a handler after
    // the source was closed.
    eval::RangeTestPanel::FixHandler onFix;
    eval::RangeTestPanel::GoneHandler onGone;
    std::optional<eval::PositionSourceChoice> opened;
    // Watches the handle without keeping it alive, so it expires as soon as the panel lets go of
    // the source.
    std::weak_ptr<void> handle;
    bool refuse = false;
    // The returned function captures this, so the source must stay in place for as long as the
    // panel may open it.
    eval::RangeTestPanel::OpenSource opener() {
        return
            [this](const eval::PositionSourceChoice& choice, eval::RangeTestPanel::FixHandler fix,
                   eval::RangeTestPanel::GoneHandler gone) {
                // Throws before anything is stored, so a refused source leaves no handlers and no
                // recorded choice.
                if (refuse)
                    throw std::runtime_error("cannot open /dev/ttyUSB9");
                opened = choice;
                onFix = std::move(fix);
                onGone = std::move(gone);
                // The integer has no meaning; its lifetime stands for the open source.
                auto made = std::make_shared<int>(0);
                handle = made;
                return std::shared_ptr<void>(made);
            };
    }
};

TEST(RangeTestPanel, TheFormReadsAsSettingsOrSaysWhichFieldIsWrong) {
    struct Case {
        RangeForm form;
        std::string note;  // empty: valid
    };
    using S = RangeForm::Source;
    // Rows 1, 3 and 4 are looked up again by index below, so new rows belong at the end. The base
    // point rows fail for a missing longitude and for latitude 95, which is beyond 90 degrees; a
    // band width of 0 is refused too.
    const Case cases[] = {
        {{S::None, "", "", "", ""}, ""},
        {{S::NmeaSerial, "/dev/ttyUSB1@9600", "", "52.52,13.405", "250"}, ""},
        {{S::NmeaSerial, "", "", "", ""}, "GPS-Empfänger"},
        {{S::Gpsd, "", "", "", ""}, ""},
        {{S::Gpsd, "", "gps.local", "", ""}, ""},
        {{S::Gpsd, "", "127.0.0.1:3000", "", ""}, ""},
        {{S::Gpsd, "", "127.0.0.1:x", "", ""}, "gpsd"},
        {{S::None, "", "", "52.52", ""}, "Basispunkt"},
        {{S::None, "", "", "95,13", ""}, "Basispunkt"},
        {{S::None, "", "", "", "0"}, "Bandbreite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form.nmeaPort + "|" + c.form.gpsdAddress + "|" + c.form.base + "|" +
                     c.form.bandMetres);
        const auto result = eval::rangeSettingsFromForm(c.form);
        if (c.note.empty()) {
            ASSERT_TRUE(std::holds_alternative<eval::RangeSettings>(result))
                << std::get<std::string>(result);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(result));
            // The message has to begin with the name of the faulty field; the wording after it is
            // free.
            EXPECT_EQ(std::get<std::string>(result).rfind(c.note, 0), 0u)
                << std::get<std::string>(result);
        }
    }
    const auto nmea = std::get<eval::RangeSettings>(eval::rangeSettingsFromForm(cases[1].form));
    ASSERT_TRUE(nmea.source && nmea.base);
    EXPECT_EQ(nmea.source->kind, eval::PositionSourceChoice::Kind::Nmea);
    EXPECT_EQ(nmea.source->device, "/dev/ttyUSB1");
    EXPECT_EQ(nmea.source->baud, 9600u);
    EXPECT_EQ(nmea.base->latitude, 52.52);
    EXPECT_EQ(nmea.bandMetres, 250.0);
    // An empty gpsd address means localhost and port 2947, and an empty band width means 100 m. A
    // host without a port, as in row 4, keeps the default port.
    const auto defaults = std::get<eval::RangeSettings>(eval::rangeSettingsFromForm(cases[3].form));
    EXPECT_EQ(defaults.source->host, "localhost");
    EXPECT_EQ(defaults.source->port, 2947);
    EXPECT_EQ(defaults.bandMetres, 100.0);
    EXPECT_EQ(
        std::get<eval::RangeSettings>(eval::rangeSettingsFromForm(cases[4].form)).source->port,
        2947);
}

// The engine and panel are declared last and so destroyed first, while the line, view and source
// they refer to still exist. The lambdas capture this, so a bench must not be moved.
struct Bench {
    eval::TimePoint now{};
    InboxLine line;
    eval::LinkTestSettings settings;
    FakeView view;
    FakeSource source;
    std::unique_ptr<eval::LinkTestEngine> engine;
    std::unique_ptr<eval::RangeTestPanel> panel;

    Bench() {
        settings.role = eval::LinkRole::Receiver;
        panel = std::make_unique<eval::RangeTestPanel>(
            view, [this] { return now; }, source.opener());
    }
    // Builds a fresh engine on each call but keeps the panel, so a test can try again after a
    // failure. The panel becomes observer and begins before the engine starts, so that no frame
    // arrives without it; if the panel refuses, the engine is never started and the reason is left
    // in why.
    bool begin(std::string& why) {
        engine = std::make_unique<eval::LinkTestEngine>(
            line, [this] { return now; }, settings);
        engine->setObserver(panel.get());
        if (!panel->begin(*engine, why))
            return false;
        engine->start();
        return true;
    }
    // Sequence numbers are the caller's choice, so skipping one plays a lost frame.
    void receive(std::uint32_t sequence) {
        const auto frame = eval::encodeDataFrame(sequence, 16);
        line.inbox.insert(line.inbox.end(), frame.begin(), frame.end());
        engine->bytesArrived();
    }
    // Stamps the fix with the bench clock, so it ages as a test moves the clock on. Latitude is
    // fixed at 52.52, the base's latitude in the track test, so distance there comes from
    // longitude alone.
    eval::PositionFix fixAt(double longitude) const {
        eval::PositionFix fix;
        fix.mode = eval::FixMode::ThreeD;
        fix.latitude = 52.52;
        fix.longitude = longitude;
        fix.receivedAt = now;
        return fix;
    }
};

TEST(RangeTestPanel, TheLastFrameAgeTicksOnlyWhileATestRuns) {
    Bench bench;
    std::string why;
    ASSERT_TRUE(bench.begin(why)) << why;
    EXPECT_EQ(bench.view.age, "Noch kein Rahmen");
    EXPECT_TRUE(bench.view.timerRunning);
    bench.receive(0);
    // Ages are cut to whole seconds: 3.2 s shows as 3 s, and 62 s later 65.2 s shows as 1 min 5 s.
    bench.now += 3200ms;
    bench.panel->ageTimerFired();
    EXPECT_EQ(bench.view.age, "Letzter Rahmen vor 3 s");
    bench.now += 62s;
    bench.panel->ageTimerFired();
    EXPECT_EQ(bench.view.age, "Letzter Rahmen vor 1 min 5 s");
    // A new frame restarts the age, so 400 ms later the text is back at 0 s.
    bench.receive(1);
    bench.now += 400ms;
    bench.panel->ageTimerFired();
    EXPECT_EQ(bench.view.age, "Letzter Rahmen vor 0 s");
    EXPECT_FALSE(bench.source.opened) << "no source chosen, none opened";
    // Ended: the timer stops, and a late expiry neither changes the text nor starts it again.
    bench.panel->end();
    EXPECT_FALSE(bench.view.timerRunning);
    const int starts = bench.view.timerStarts;
    bench.now += 10s;
    bench.panel->ageTimerFired();
    EXPECT_EQ(bench.view.timerStarts, starts);
    EXPECT_EQ(bench.view.age, "Letzter Rahmen vor 0 s");
    EXPECT_FALSE(bench.view.plotted) << "no position, no plot";
}

TEST(RangeTestPanel, FramesCarryTheFixOfTheirMomentAndTheTrackIsWritten) {
    Bench bench;
    bench.view.form = {RangeForm::Source::Gpsd, "", "127.0.0.1:2948", "52.52,13.40", "100"};
    std::string why;
    ASSERT_TRUE(bench.begin(why)) << why;
    ASSERT_TRUE(bench.source.opened);
    EXPECT_EQ(bench.source.opened->port, 2948);
    bench.receive(0);  // before any fix
    // 1 km east per 0.0147 degrees at this latitude: frames at ~0, ~68 m and ~136 m.
    for (int k = 0; k < 3; ++k) {
        // Each frame comes 500 ms after its fix, which is still recent enough to count as current.
        bench.source.onFix(bench.fixAt(13.40 + 0.001 * k));
        bench.now += 500ms;
        bench.receive(static_cast<std::uint32_t>(1 + k));
    }
    EXPECT_EQ(bench.view.positionNote.rfind("GPS: 3D-Fix", 0), 0u) << bench.view.positionNote;
    // The last fix is now 3 s old, 500 ms from the loop and 2500 ms here, and the next frame is
    // marked stale.
    bench.now += 2500ms;  // the last fix grows old
    bench.receive(4);
    bench.source.onGone("gpsd at 127.0.0.1:2948: closed by gpsd");
    EXPECT_NE(bench.view.positionNote.find("ohne Position weiter"), std::string::npos);
    bench.receive(6);  // 5 lost on the way
    // A fix after the source was reported gone is enough to bring it back; no reopening is needed.
    bench.source.onFix(bench.fixAt(13.404));
    EXPECT_NE(bench.view.positionNote.find("wieder da"), std::string::npos);
    bench.receive(7);
    bench.panel->ageTimerFired();
    ASSERT_TRUE(bench.view.plotted) << "the plot follows the running test";
    EXPECT_EQ(bench.view.plotted->size(), bench.panel->bands().size());
    // Cleared so that the plot found after the end must have been drawn by end() itself.
    bench.view.plotted.reset();

    const auto& tags = bench.panel->tags();
    ASSERT_EQ(tags.size(), bench.engine->frames().size());
    using M = eval::PositionMark;
    // One mark for each frame received, in order 0, 1, 2, 3, 4, 6, 7. The lost frame 5 gets no
    // tag, and frame 6, received while the source was gone, is marked NoSource.
    const std::vector<M> marks{M::NoFix, M::Current,  M::Current, M::Current,
                               M::Stale, M::NoSource, M::Current};
    ASSERT_EQ(tags.size(), marks.size());
    for (std::size_t k = 0; k < tags.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(tags[k].mark, marks[k]);
    }
    // Tag 3 belongs to the third fix, 0.002 degrees east of the base, about 136 m.
    EXPECT_NEAR(*tags[3].distanceMetres, eval::haversineMetres({52.52, 13.40}, {52.52, 13.402}),
                1e-6);
    EXPECT_NEAR(tags[4].fix.longitude, 13.402, 1e-9) << "a stale tag keeps the last position";

    bench.panel->end();
    EXPECT_TRUE(bench.source.handle.expired()) << "the source is closed when the test ends";
    ASSERT_TRUE(bench.view.plotted);
    EXPECT_FALSE(bench.view.plotted->empty());
    // A late handler of the closed source changes nothing.
    bench.source.onGone("late");
    EXPECT_EQ(bench.view.positionNote.find("late"), std::string::npos);

    const auto folder =
        std::filesystem::temp_directory_path() /
        ("kl550r-range-panel-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(folder);
    // Export comes after the end on purpose: frames, tags and base point must outlast the test
    // run.
    ASSERT_TRUE(bench.panel->exportGpx(folder / "track.gpx"));
    ASSERT_TRUE(bench.panel->exportGeoJson(folder / "track.geojson"));
    std::stringstream gpx, geoJson;
    gpx << std::ifstream(folder / "track.gpx").rdbuf();
    geoJson << std::ifstream(folder / "track.geojson").rdbuf();
    // The files must hold exactly what the track functions produce from the same data.
    EXPECT_EQ(gpx.str(), eval::trackGpx(bench.engine->frames(), tags, bench.panel->base()));
    EXPECT_EQ(geoJson.str(), eval::trackGeoJson(bench.engine->frames(), tags, bench.panel->base(),
                                                bench.panel->bands()));
    // A missing folder is reported as false; export neither creates it nor throws.
    EXPECT_FALSE(bench.panel->exportGpx(folder / "no-such-folder" / "track.gpx"));
    std::filesystem::remove_all(folder);
}

TEST(RangeTestPanel, ASourceThatCannotBeOpenedStopsTheStartWithItsReason) {
    Bench bench;
    bench.view.form = {RangeForm::Source::NmeaSerial, "/dev/ttyUSB9", "", "", ""};
    bench.source.refuse = true;
    std::string why;
    EXPECT_FALSE(bench.begin(why));
    // The opener's exception is turned into a message with a prefix naming the position source,
    // and does not reach the caller.
    EXPECT_EQ(why, "Positionsquelle: cannot open /dev/ttyUSB9");
    EXPECT_FALSE(bench.view.timerRunning);
    // The source would open this time, so the second failure can come from the base point alone.
    // It also shows that a panel whose start failed can be begun again.
    bench.view.form.base = "Nordpol";
    bench.source.refuse = false;
    EXPECT_FALSE(bench.begin(why));
    EXPECT_EQ(why.rfind("Basispunkt", 0), 0u);
}

}  // namespace
