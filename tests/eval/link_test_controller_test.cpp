// The link-test window's behaviour without a window: the controller on a port to an in-process
// fake device, with a view that records what it is told and keeps the timers on a clock the
// test moves. Built for Linux and, in the cross build, run under Wine.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "eval/frame_parser.h"
#include "eval/link_test_controller.h"
#include "fake_device.h"

namespace {

using eval::LinkTimer;
namespace texts = eval::link_texts;

// Plays window and clock at once: tests edit `shownForm` and read back what the controller set,
// while runUntilEnded() moves `now` and fires `timers`. Nothing here runs by itself.
class FakeView : public eval::LinkTestView {
  public:
    eval::LinkTestForm form() const override { return shownForm; }
    void setFigure(texts::Figure figure, const std::string& text) override {
        figures[static_cast<std::size_t>(figure)] = text;
    }
    void setNote(const std::string& text) override { note = text; }
    void setRunning(bool on) override { running = on; }
    // Keeps the pointer, not a copy, so the records may be read just as long as the controller
    // keeps them.
    void showFrames(const std::vector<eval::FrameRecord>* shown) override { frames = shown; }
    void framesChanged() override { ++frameChanges; }
    void clearPlot() override { plotSamples = 0; }
    void addPlotSample(double, std::optional<double>, std::optional<double>) override {
        ++plotSamples;
    }
    void startTimer(LinkTimer timer, eval::Milliseconds interval) override {
        // A second start of the same timer replaces its deadline, so there is at most one per
        // timer. The deadline counts from the view's clock: at 100 ms an interval of 20 gives 120.
        timers[timer] = now + interval;
    }
    void stopTimer(LinkTimer timer) override { timers.erase(timer); }

    std::string figure(texts::Figure figure) const {
        return figures[static_cast<std::size_t>(figure)];
    }

    // What a user starts from: the form as the window opens.
    eval::LinkTestForm shownForm{
        0,     texts::kLengthRange.initial, texts::kCountRange.initial,
        false, texts::kPauseRange.initial,  texts::kTurnaroundRange.initial,
        false};
    std::array<std::string, texts::kFigureCount> figures;
    std::string note;
    bool running = false;
    const std::vector<eval::FrameRecord>* frames = nullptr;
    int frameChanges = 0;
    int plotSamples = 0;
    std::map<LinkTimer, eval::TimePoint> timers;
    eval::TimePoint now{std::chrono::hours(1)};
};

// Members are built in the order they are declared, and the controller comes last because it is
// given the port and the view and its callbacks reach into the fixture.
class LinkTestControllerTest : public ::testing::Test {
  protected:
    LinkTestControllerTest() {
        port.setDeviceOpener(fake->opener());
        // With CTS on from the start the sender gets its grant; without it the frames would end as
        // CTS missing.
        fake->setModemBits(comm::MS_CTS_ON);
    }
    ~LinkTestControllerTest() override {
        // The controller goes while port and view still exist, and before the port is closed, so
        // closing has no controller left to call.
        controller.reset();
        port.closePort();
    }

    // Runs the test on the view's clock: the port's events as they come, and each timer as soon
    // as nothing else is queued (a transmission's drain is polled, never timed out, so running
    // ahead of the worker only adds polls).
    void runUntilEnded() {
        // Real time, since the view's clock jumps. On giving up the method simply returns, so a
        // test has to check running() itself.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (controller->running() && std::chrono::steady_clock::now() < giveUp) {
            // Events already queued come before timers. With no timer set, only the port can move
            // the test on, so the loop gives its worker a real millisecond instead of spinning.
            if (mainThread.pumpFor(std::chrono::milliseconds(0)) > 0 || view.timers.empty()) {
                mainThread.pumpFor(std::chrono::milliseconds(1));
                continue;
            }
            auto next = view.timers.begin();
            for (auto it = view.timers.begin(); it != view.timers.end(); ++it)
                if (it->second < next->second)
                    next = it;
            const LinkTimer timer = next->first;
            // The clock jumps straight to the deadline, and max() keeps it from going back. With
            // timers due at 120 and 150 ms, the first fires at 120 and the second then has 30 ms
            // left.
            view.now = std::max(view.now, next->second);
            // Erased before the call, because timerFired() may start the same timer again and
            // erasing afterwards would take away the new deadline. The key is copied first, as the
            // erase ends the iterator.
            view.timers.erase(next);
            controller->timerFired(timer);
        }
    }

    comm::PumpedMainThread mainThread;
    std::shared_ptr<testsupport::FakeDevice> fake = std::make_shared<testsupport::FakeDevice>();
    comm::SerialPort port{mainThread};
    FakeView view;
    std::vector<bool> runningChanges;
    int deviceLosses = 0;
    std::unique_ptr<eval::LinkTestController> controller =
        std::make_unique<eval::LinkTestController>(
            port, view, [this] { return view.now; },
            [this](bool running) { runningChanges.push_back(running); },
            [this] { ++deviceLosses; });
};

TEST(LinkTestForm, TheFormAtItsDefaultsGivesTheEngineDefaultsAndAWrongFieldANote) {
    const eval::LinkTestForm defaults = FakeView().shownForm;
    // std::get throws when the result holds a note instead of settings, which fails the test.
    const auto settings = std::get<eval::LinkTestSettings>(eval::settingsFromForm(defaults));
    EXPECT_EQ(settings.role, eval::LinkRole::Sender);
    EXPECT_EQ(settings.payloadLength, 64);
    EXPECT_EQ(settings.frames, 100U);
    EXPECT_EQ(settings.turnaround, eval::Milliseconds(50));

    struct Case {
        const char* what;
        eval::LinkTestForm form;
        const char* note;  // nothing: accepted
    };
    eval::LinkTestForm shortFrame = defaults, longFrame = defaults, noCount = defaults,
                       continuous = defaults, longPause = defaults, noTurnaround = defaults,
                       badRole = defaults;
    // Each bad form differs from the defaults in one field, so the note must come from that field.
    // 7 and 1025 lie just outside 8 to 1024, as 60'001 lies just above 60'000.
    shortFrame.length = 7;
    longFrame.length = 1025;
    noCount.count.reset();
    continuous.count.reset();
    // A missing count is an error by itself, but with `continuous` set it is accepted and gives 0
    // frames, which stands for no limit.
    continuous.continuous = true;
    longPause.pause = 60'001;
    noTurnaround.turnaround.reset();
    badRole.role = 3;
    const Case cases[] = {
        {"short", shortFrame, "Länge: 8 bis 1024 Byte erwartet."},
        {"long", longFrame, "Länge: 8 bis 1024 Byte erwartet."},
        {"no count", noCount, "Anzahl: 1 bis 10000000 erwartet."},
        {"continuous", continuous, nullptr},
        {"pause", longPause, "Pause: 0 bis 60000 ms erwartet."},
        {"turnaround", noTurnaround, "Umschaltpause (Echo): 0 bis 60000 ms erwartet."},
        {"role", badRole, "Rolle: Sender, Echo oder Empfänger erwartet."},
    };
    for (const Case& c : cases) {
        const auto result = eval::settingsFromForm(c.form);
        if (c.note)
            EXPECT_EQ(std::get<std::string>(result), c.note) << c.what;
        else
            EXPECT_EQ(std::get<eval::LinkTestSettings>(result).frames, 0U) << c.what;
    }
}

TEST_F(LinkTestControllerTest, StartRefusesAClosedPortOrAWrongForm) {
    controller->start();
    EXPECT_EQ(view.note, texts::kNoteNotConnected);
    port.openPort();
    ASSERT_TRUE(port.isPortOpen());
    view.shownForm.length = 2000;
    controller->start();
    EXPECT_EQ(view.note, "Länge: 8 bis 1024 Byte erwartet.");
    EXPECT_FALSE(controller->running());
    // A refused start leaves no trace: no change of running state for the owner and no byte on the
    // device.
    EXPECT_TRUE(runningChanges.empty());
    EXPECT_TRUE(fake->written().empty());
}

// The sender at the defaults: what reached the device, parsed afresh, is the truth the figures,
// the table and the CSV export are held against.
TEST_F(LinkTestControllerTest, ASenderAtTheDefaultsSendsItsFramesAndShowsThem) {
    port.openPort();
    controller->start();
    EXPECT_TRUE(view.running);
    EXPECT_EQ(view.note, texts::kNoteRunning);
    runUntilEnded();
    ASSERT_FALSE(controller->running());

    int dataFrames = 0;
    int endFrames = 0;
    eval::FrameParser parser([&](const eval::ParsedFrame& frame) {
        frame.kind == eval::ParsedFrame::Kind::End ? ++endFrames : ++dataFrames;
    });
    const std::vector<std::uint8_t> written = fake->written();
    parser.feed(written);
    EXPECT_EQ(dataFrames, 100);
    EXPECT_GT(endFrames, 0);

    EXPECT_EQ(runningChanges, (std::vector<bool>{true, false}));
    EXPECT_FALSE(view.running);
    EXPECT_EQ(view.note, texts::kNoteEnded);
    EXPECT_EQ(view.figure(texts::Figure::Outcome), "abgeschlossen");
    EXPECT_EQ(view.figure(texts::Figure::Sent), std::to_string(dataFrames));
    ASSERT_NE(view.frames, nullptr);
    EXPECT_EQ(view.frames->size(), static_cast<std::size_t>(dataFrames));
    EXPECT_GT(view.frameChanges, 0);
    EXPECT_GT(view.plotSamples, 0);
    EXPECT_TRUE(view.timers.empty()) << "an ended test leaves nothing to wake it";

    const auto path = std::filesystem::temp_directory_path() / "kl550r-controller-test.csv";
    ASSERT_TRUE(controller->exportCsv(path));
    std::stringstream csv;
    {
        // Binary mode keeps the CR LF pairs, which text mode on Windows would turn into a bare LF
        // that the count below would miss. The block closes the file before the removal, which an
        // open file can prevent there.
        std::ifstream file(path, std::ios::binary);
        csv << file.rdbuf();
    }
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    std::size_t lines = 0;
    for (std::size_t at = csv.str().find("\r\n"); at != std::string::npos;
         at = csv.str().find("\r\n", at + 2))
        ++lines;
    EXPECT_EQ(lines, 1U + static_cast<std::size_t>(dataFrames));
    EXPECT_EQ(view.note,
              texts::exportedNote(reinterpret_cast<const char*>(path.u8string().c_str())));

    // The parent folder does not exist, so opening the file fails on either platform, and the
    // export reports it by its result and a note.
    EXPECT_FALSE(controller->exportCsv(path / "no-such-folder" / "x.csv"));
    EXPECT_NE(view.note.find("kann nicht geschrieben werden"), std::string::npos);
}

// The range-test part beside the test: it sees every frame, may refuse the start, and hears the
// end after the figures are final.
struct RecordingCompanion : eval::LinkTestCompanion {
    bool testBegins(const eval::LinkTestEngine& engine, std::string& note) override {
        ++begun;
        note = refusal;
        framesAtStart = engine.frames().size();
        return refusal.empty();
    }
    void testEnded() override { ++ended; }
    void frameRecorded(std::size_t, const eval::FrameRecord&) override { ++frames; }
    std::string refusal;
    int begun = 0, ended = 0;
    // 99 is a value no new engine gives, so a later 0 shows that testBegins() was called and found
    // no frames.
    std::size_t frames = 0, framesAtStart = 99;
};

TEST_F(LinkTestControllerTest, ACompanionSeesEachFrameMayRefuseTheStartAndHearsTheEnd) {
    port.openPort();
    RecordingCompanion companion;
    companion.refusal = "Basispunkt: falsch";
    controller->setCompanion(&companion);
    controller->start();
    EXPECT_EQ(view.note, "Basispunkt: falsch");
    EXPECT_FALSE(controller->running());
    EXPECT_TRUE(runningChanges.empty());
    EXPECT_TRUE(fake->written().empty());
    companion.refusal.clear();
    controller->start();
    EXPECT_EQ(companion.framesAtStart, 0u);
    runUntilEnded();
    // The refused start also asked the companion, but a test that did not begin has no end to
    // report.
    EXPECT_EQ(companion.begun, 2);
    EXPECT_EQ(companion.ended, 1);
    ASSERT_NE(controller->engine(), nullptr);
    EXPECT_EQ(companion.frames, controller->engine()->frames().size());
    EXPECT_EQ(companion.frames, 100u);
}

TEST_F(LinkTestControllerTest, ALostDeviceEndsTheTestAtOnceAndTellsTheOwnerFirst) {
    port.openPort();
    // Without a frame limit the test cannot finish on its own, so its end must come from the lost
    // device.
    view.shownForm.continuous = true;
    controller->start();
    ASSERT_TRUE(controller->running());
    fake->loseDevice();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Pumps the port's events but fires no timer: the end must come from the loss itself, without
    // help from a timeout.
    while (controller->running() && std::chrono::steady_clock::now() < giveUp)
        mainThread.pumpFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(controller->running());
    EXPECT_EQ(deviceLosses, 1);
    EXPECT_EQ(runningChanges, (std::vector<bool>{true, false}));
    EXPECT_EQ(view.note, texts::kNoteDeviceLost);
    EXPECT_EQ(view.figure(texts::Figure::Outcome), "Gerät verloren");
    EXPECT_TRUE(view.timers.empty());
}

}  // namespace
