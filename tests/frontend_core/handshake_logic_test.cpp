// The handshake logic on virtual time: a script of keys and line changes at given milliseconds,
// and the exact moments of every RTS change, write and refusal it causes.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "handshake.h"

namespace {

using std::chrono::milliseconds;

// Time here is a plain count of milliseconds that moves only through set(). The timers and the
// recording line hold references to the same clock, so due times and logged times share one scale.
class VirtualClock : public app::HandshakeClock {
  public:
    app::HandshakeTime now() const override { return app::HandshakeTime(elapsed_); }
    milliseconds elapsed() const { return elapsed_; }
    void set(milliseconds elapsed) { elapsed_ = elapsed; }

  private:
    milliseconds elapsed_{0};
};

class VirtualTimer : public app::HandshakeTimer {
  public:
    explicit VirtualTimer(const VirtualClock& clock) : clock_(clock) {}
    void restart(milliseconds interval) override {
        active_ = true;
        // The due time is fixed from the clock at this moment, and a second restart replaces it:
        // armed at 0 for 200 ms it is due at 200, restarted at 190 it is due at 390.
        due_ = clock_.elapsed() + interval;
    }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }
    // stop() leaves the old due_ in place, so active_ has to be tested as well. The bound is
    // inclusive: a timer due at 190 counts as due by 190.
    bool dueBy(milliseconds time) const { return active_ && due_ <= time; }
    milliseconds due() const { return due_; }

  private:
    const VirtualClock& clock_;
    bool active_ = false;
    milliseconds due_{0};
};

// Records every call with its virtual time, e.g. "190 write a".
class RecordingLine : public app::HandshakeLine {
  public:
    explicit RecordingLine(const VirtualClock& clock) : clock_(clock) {}
    void setRts(bool on) override {
        // The throw comes before log(), so a failing call leaves no RTS event, only the "error"
        // entry written by whoever catches it.
        if (failRts)
            throw std::runtime_error("rts");
        log(on ? "RTS on" : "RTS off");
    }
    bool ctsOn() override { return cts; }
    void writeByte(std::uint8_t byte) override {
        if (failWrites)
            throw std::runtime_error("full");
        log("write " + std::string(1, char(byte)));
    }
    void log(const std::string& what) {
        events.push_back(std::to_string(clock_.elapsed().count()) + " " + what);
    }

    // These switches are read at the moment of each call, so a script step can change them between
    // a key and the check that follows it.
    bool cts = false;
    bool failWrites = false;
    bool failRts = false;
    std::vector<std::string> events;

  private:
    const VirtualClock& clock_;
};

// The refused characters of these tests are all ASCII.
std::string latin1(const std::u16string& text) {
    std::string narrow;
    for (char16_t character : text)
        narrow.push_back(static_cast<char>(character));
    return narrow;
}

class HandshakeRun {
  public:
    // Both callbacks write into the line's own event list, which puts echoes and refusals in one
    // sequence with the RTS changes and writes. They capture this, so a run has to stay where it
    // was built.
    HandshakeRun()
        : handshake(line, {sendCheck, rtsRelease}, clock,
                    {[this](std::uint8_t byte) { line.log("echo " + std::string(1, char(byte))); },
                     [this](const app::PendingTransmit& refused, app::HandshakeTime when) {
                         // A refusal carries two times: the prefix is the clock when it is logged,
                         // the ending is the moment the handshake passed in. "190 refused abc at
                         // 190" checks that both agree.
                         line.log("refused " + latin1(refused.text()) + " at " +
                                  std::to_string(std::chrono::duration_cast<milliseconds>(
                                                     when.time_since_epoch())
                                                     .count()));
                     }}) {}

    /// Fires the timers due up to `time` in order, as the event loop would, then sets the clock.
    void runUntil(milliseconds time) {
        // Firing does not disarm a timer here. The handler has to stop it or restart it for later,
        // or this loop would pick the same timer again without end.
        while (true) {
            VirtualTimer* next = nullptr;
            // The comparison is strict, so when both timers are due at the same millisecond the
            // send check goes first.
            for (VirtualTimer* timer : {&sendCheck, &rtsRelease})
                if (timer->dueBy(time) && (!next || timer->due() < next->due()))
                    next = timer;
            if (!next)
                break;
            // The clock stands at the due time while the handler runs, so a release restarted by
            // the check at 190 counts from 190 and not from the target time.
            clock.set(next->due());
            fire(next);
        }
        clock.set(time);
    }

    void fire(VirtualTimer* timer) {
        // A failure leaves the handler as the event loop would show it, and goes on.
        try {
            if (timer == &sendCheck)
                handshake.sendCheck();
            else
                handshake.releaseRts();
        } catch (const std::runtime_error& error) {
            line.log(std::string("error ") + error.what());
        }
    }

    // An exception from a key becomes an event such as "0 error rts", so the script goes on and
    // the failure can be compared like the other events.
    void type(char character) {
        try {
            handshake.keyTyped(std::uint8_t(character));
        } catch (const std::runtime_error& error) {
            line.log(std::string("error ") + error.what());
        }
    }

    // The clock comes first because the timers and the line take a reference to it, and the
    // handshake comes last because its constructor is given all of them.
    VirtualClock clock;
    VirtualTimer sendCheck{clock};
    VirtualTimer rtsRelease{clock};
    RecordingLine line{clock};
    app::Handshake handshake;
};

using Step = std::function<void(HandshakeRun&)>;
Step type(char c) {
    return [c](HandshakeRun& run) { run.type(c); };
}
Step cts(bool on) {
    return [on](HandshakeRun& run) { run.line.cts = on; };
}
Step mode(app::HandshakeMode mode) {
    return [mode](HandshakeRun& run) { run.handshake.setMode(mode); };
}
Step failWrites(bool fail) {
    return [fail](HandshakeRun& run) { run.line.failWrites = fail; };
}

struct Case {
    const char* what;
    // Steps with the same time keep the order in which they are listed, so {0, cts(true)} before
    // {0, type('a')} takes effect before the key.
    std::multimap<int, Step> script;  // milliseconds → step
    std::vector<std::string> expected;
};

TEST(HandshakeLogic, ScriptsGiveTheExactMomentsOfEveryLineChange) {
    using app::HandshakeMode;
    // The first key arms the check for 190 ms later, and further keys leave it alone. Each key and
    // each completed check restart the 200 ms release. With keys at 0, 250 and 400, the check at
    // 190 sets the release to 390, the keys move it to 450 and 600, and the check at 440 moves it
    // to 640. A write that throws at 190 skips that restart, so RTS drops at 200, counted from the
    // key.
    const Case cases[] = {
        {"CTS off refuses the burst and releases RTS 200 ms after the check",
         {{0, type('a')}, {0, type('b')}, {0, type('c')}},
         {"0 RTS on", "0 RTS on", "0 RTS on", "190 refused abc at 190", "390 RTS off"}},
        {"CTS on sends and echoes at the check armed by the first key",
         {{0, cts(true)}, {0, type('a')}, {120, type('b')}},
         {"0 RTS on", "120 RTS on", "190 write a", "190 echo a", "190 write b", "190 echo b",
          "390 RTS off"}},
        {"a key after the check arms a new check and restarts the release",
         {{0, cts(true)}, {0, type('a')}, {300, type('b')}},
         {"0 RTS on", "190 write a", "190 echo a", "300 RTS on", "490 write b", "490 echo b",
          "690 RTS off"}},
        {"keys keep RTS on while they come faster than the release",
         {{0, cts(true)}, {0, type('a')}, {250, type('b')}, {400, type('c')}},
         {"0 RTS on", "190 write a", "190 echo a", "250 RTS on", "400 RTS on", "440 write b",
          "440 echo b", "440 write c", "440 echo c", "640 RTS off"}},
        {"Hand mode never touches RTS but still waits for CTS",
         {{0, mode(HandshakeMode::Hand)}, {0, cts(true)}, {0, type('h')}},
         {"190 write h", "190 echo h"}},
        {"a failing write keeps its byte and leaves the release to the key's interval",
         {{0, cts(true)}, {0, failWrites(true)}, {0, type('a')}, {0, type('b')}},
         {"0 RTS on", "0 RTS on", "190 error full", "200 RTS off"}},
        {"the kept byte goes with the next check",
         {{0, cts(true)},
          {0, failWrites(true)},
          {0, type('a')},
          {195, failWrites(false)},
          {500, type('b')}},
         {"0 RTS on", "190 error full", "200 RTS off", "500 RTS on", "690 write a", "690 echo a",
          "690 write b", "690 echo b", "890 RTS off"}},
        {"switching to Hand before the release leaves RTS on",
         {{0, type('a')}, {100, mode(HandshakeMode::Hand)}},
         {"0 RTS on", "190 refused a at 190"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HandshakeRun run;
        for (const auto& [time, step] : c.script) {
            // Timers due at exactly the step's time fire before the step itself.
            run.runUntil(milliseconds(time));
            step(run);
        }
        // Far enough past the last step, at 500, for the remaining checks and releases to fire.
        run.runUntil(milliseconds(5000));
        EXPECT_EQ(run.line.events, c.expected);
        // Bytes may stay pending only in the case that leaves writes failing to the end.
        EXPECT_TRUE(run.handshake.pending().empty() || run.line.failWrites);
    }
}

TEST(HandshakeLogic, FailingRtsRaiseDropsTheKeyAndArmsNothing) {
    HandshakeRun run;
    run.line.failRts = true;
    run.type('x');
    // A key whose RTS raise fails must be neither queued nor followed by a check, or it would go
    // out later although its error was already reported.
    EXPECT_TRUE(run.handshake.pending().empty());
    EXPECT_FALSE(run.sendCheck.isActive());
    EXPECT_EQ(run.line.events, std::vector<std::string>{"0 error rts"});
}

TEST(HandshakeLogic, HandModeDrivesTheChosenLevel) {
    HandshakeRun run;
    run.handshake.setMode(app::HandshakeMode::Hand);
    EXPECT_FALSE(run.handshake.rtsOnSelected());
    run.handshake.driveSelectedRts();
    run.handshake.selectRts(true);
    run.handshake.driveSelectedRts();
    EXPECT_TRUE(run.handshake.rtsOnSelected());
    // Selecting a level drives it at once and driving repeats it, which is why "RTS on" stands
    // there twice.
    EXPECT_EQ(run.line.events, (std::vector<std::string>{"0 RTS off", "0 RTS on", "0 RTS on"}));
}

}  // namespace
