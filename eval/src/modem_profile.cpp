/*
 * Profiles a modem through a PortProbe: it keys the modem with RTS, times CTS, carrier and echoed
 * bytes, and turns those times into figures with an uncertainty. Profiler runs its stages in a
 * fixed order because later ones use earlier results: the key-up median goes into the turnaround,
 * the long frame's exchange is the turnaround's first reference, and its air rate feeds the buffer
 * stage. Figures and step counts gather in result_, which is brought into table order even when a
 * stage threw. Free functions then write the finished profile as JSON, CSV or plain text.
 */
#include "eval/modem_profile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "eval/link_frame.h"

namespace eval {
namespace {

// After the far carrier ends, as the link test's stations wait before they key.
constexpr Milliseconds kCarrierGap{20};
// Longest wait for the far carrier to end.
constexpr Milliseconds kCarrierTimeout{2000};
// Reports of bytes come in batches; a time read off a batch may be late by about this much.
constexpr double kBatchMs = 2.0;
// What a time read off a line change may be off by beyond the floor's spread: the modem's and
// the driver's own timers and the path to a modem not being quite the loopback plug's.
constexpr double kLineResolutionMs = 1.0;
// Payloads of the frames the profile sends.
constexpr std::uint16_t kLongPayload = kMaxPayload;
constexpr std::uint16_t kShortPayload = 16;
// The transmit buffer's length search ends when the bounds are this close (payload bytes).
constexpr std::uint16_t kBufferResolution = 32;

double ms(Nanoseconds duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Half the floor's spread around its median, the wider side: its share of a figure's band.
double band(const std::optional<Summary>& floor) {
    if (!floor)
        return 0;
    return std::max(floor->median - floor->min, floor->p95 - floor->median);
}

double median(const std::optional<Summary>& floor) {
    return floor ? floor->median : 0;
}

// Outcome of one frame and its echo. With sent false, CTS did not come, nothing was written and
// the other members keep their defaults. arrivals is read as one time per echoed byte in rising
// order, so bytes of one report share a time. carrierOff can stay empty though carrierSeen is
// true.
struct Exchange {
    bool sent = false;
    bool good = false;
    std::optional<double> keyUpMs;
    std::vector<TimePoint> arrivals;
    std::optional<TimePoint> carrierOff;
    bool carrierSeen = false;
};

class Profiler {
  public:
    Profiler(PortProbe& probe, const std::optional<LineFloor>& floor,
             const ProfileSettings& settings)
        : probe_(probe), settings_(settings) {
        if (floor) {
            lineFloor_ = floor->lineMs;
            byteFloor_ = floor->byteMs;
        }
        characterMs_ = ms(probe_.characterTime());
        result_.floorKnown = lineFloor_.has_value();
    }

    ModemProfile run() {
        // Both handlers lead on to markMissing(), so a stopped profile still has its full table.
        // result_ is moved out at the end, which makes a Profiler good for one run.
        try {
            begin(ProfileStage::KeyUp);
            measureKeyUp();
            begin(ProfileStage::AirRate);
            const Exchange longOne = measureAirAndHold();
            begin(ProfileStage::Turnaround);
            measureTurnaround(longOne);
            begin(ProfileStage::Buffer);
            measureBuffer();
        } catch (const ProbeAborted& aborted) {
            stopEarly(aborted.what(), aborted.interrupted());
        } catch (const std::exception& error) {
            // A port call the device refused: the port failed under the profile.
            stopEarly(error.what(), false);
        }
        markMissing();
        return std::move(result_);
    }

  private:
    void begin(ProfileStage stage) {
        if (settings_.stageBegins)
            settings_.stageBegins(stage);
    }

    // With no key-up sample taken, the summary is skipped so that markMissing() gives the reason
    // for the stop instead of a CTS timeout. RTS is dropped in a try of its own because the port
    // may be what failed; a throw here would lose the figures already measured.
    void stopEarly(const std::string& reason, bool interrupted) {
        result_.abortedBecause = reason;
        result_.interrupted = interrupted;
        if (keyUps_.count() > 0)
            summariseKeyUp();
        try {
            probe_.setRts(false);
        } catch (const std::exception&) {
            // A device that is gone cannot be put right.
        }
    }

    void add(ProfileFigure figure) { result_.figures.push_back(std::move(figure)); }

    // Every figure of the table, in order; those the run did not reach say so.
    void markMissing() {
        // Keys here must match those passed to add(): a figure whose key has no row is dropped
        // from the result, the buffer's behaviour excepted. A found figure keeps its own label, so
        // the longer one for the CTS high-water mark survives.
        const std::vector<std::array<const char*, 3>> all = {
            {"keyup_median_ms", "key-up delay, median", "ms"},
            {"keyup_p95_ms", "key-up delay, 95th percentile", "ms"},
            {"keyup_spread_ms", "key-up delay, spread (max - min)", "ms"},
            {"air_rate_bytes_per_s", "air rate", "B/s"},
            {"carrier_hold_ms", "carrier hold after the last byte", "ms"},
            {"turnaround_gap_ms", "shortest gap with no frame lost", "ms"},
            {"turnaround_ms", "turnaround (gap plus key-up)", "ms"},
            {"tx_buffer_bytes", "transmit buffer", "bytes"},
        };
        std::vector<ProfileFigure> ordered;
        for (const auto& [key, label, unit] : all) {
            const auto found = std::find_if(result_.figures.begin(), result_.figures.end(),
                                            [&](const ProfileFigure& f) { return f.key == key; });
            if (found != result_.figures.end()) {
                ordered.push_back(*found);
            } else {
                ProfileFigure missing{key, label, unit, std::nullopt, 0, 0, "not measured"};
                if (!result_.abortedBecause.empty())
                    missing.note += ": " + result_.abortedBecause;
                ordered.push_back(missing);
            }
        }
        for (const ProfileFigure& figure : result_.figures) {
            if (figure.key == "tx_buffer_behaviour")
                ordered.push_back(figure);
        }
        result_.figures = std::move(ordered);
    }

    void listenBeforeTalk() {
        if (probe_.carrier()) {
            probe_.waitForCarrier(false, kCarrierTimeout);
            probe_.idle(kCarrierGap);
        }
    }

    // One frame out under the handshake and its echo back.
    Exchange exchange(std::uint16_t payload, bool listen = true) {
        // listen is false where the caller has set the moment of keying itself. Input is discarded
        // before keying, or leftovers of an earlier echo would be compared with this frame.
        Exchange result;
        if (listen)
            listenBeforeTalk();
        probe_.discardInput();
        const auto frame = encodeDataFrame(nextSequence_, payload);
        const TimePoint raised = LinkClock::now();
        probe_.setRts(true);
        const auto granted = probe_.waitForCts(true, settings_.ctsTimeout);
        // A refused frame leaves nextSequence_ as it is, so the number goes to the next frame that
        // is written.
        if (!granted) {
            probe_.setRts(false);
            return result;
        }
        result.keyUpMs = millisecondsBetween(raised, *granted);
        keyUps_.add(*result.keyUpMs);
        probe_.write(frame);
        ++nextSequence_;
        result.sent = true;
        // RTS has to stay on until the last byte has crossed the serial line, or the frame's tail
        // would go out unkeyed. At 1.0417 ms per character 100 bytes take 104.17 ms, rounded up to
        // 105, plus the release delay.
        probe_.idle(std::chrono::ceil<Milliseconds>(
                        std::chrono::duration<double, std::milli>(characterMs_ * frame.size())) +
                    settings_.releaseDelay);
        probe_.setRts(false);
        probe_.waitForCts(false, settings_.ctsTimeout);
        // Clearing the record after our own sending makes carrierSeen() and carrierOffAt() below
        // speak of the echo.
        probe_.forgetCarrier();
        // The answer needs at least the far side's pause, its key-up and the frame's air time.
        const Milliseconds wait = settings_.echoTimeout + settings_.echoTimePerByte * frame.size();
        const auto bytes = probe_.readBytes(frame.size(), wait, &result.arrivals);
        // A single differing or missing byte makes the exchange bad, and so does the late echo of
        // a frame with another sequence number.
        result.good = bytes == frame;
        result.carrierSeen = probe_.carrierSeen() || probe_.carrier();
        if (result.carrierSeen && !bytes.empty()) {
            probe_.waitForCarrier(false, kCarrierTimeout);
            result.carrierOff = probe_.carrierOffAt();
        }
        return result;
    }

    void countStep(const std::string& what, const Exchange& e) {
        // Unsent frames are left out, so a step in the list has been sent at least once and the
        // loss percentages can divide by it. Steps are matched by their text: the two attempts at
        // one gap share a row.
        if (!e.sent)
            return;
        auto step = std::find_if(result_.steps.begin(), result_.steps.end(),
                                 [&](const ProfileStep& s) { return s.what == what; });
        if (step == result_.steps.end())
            step = result_.steps.insert(result_.steps.end(), ProfileStep{what, 0, 0});
        ++step->sent;
        step->good += e.good ? 1 : 0;
    }

    void measureKeyUp() {
        // Keys without writing data. A timeout adds no sample, so there may be fewer samples than
        // key-ups. The wait for CTS to go off keeps the next round from finding the old CTS still
        // on and reporting a delay near zero.
        for (int i = 0; i < settings_.keyUps; ++i) {
            listenBeforeTalk();
            const TimePoint raised = LinkClock::now();
            probe_.setRts(true);
            const auto granted = probe_.waitForCts(true, settings_.ctsTimeout);
            probe_.setRts(false);
            if (granted)
                keyUps_.add(millisecondsBetween(raised, *granted));
            probe_.waitForCts(false, settings_.ctsTimeout);
            probe_.idle(settings_.keyUpGap);
        }
        summariseKeyUp();
    }

    // Also for a profile stopped among its key-ups: the samples it has are measured.
    void summariseKeyUp() {
        // Reached a second time when a later stage stops the run; the flag keeps the figures from
        // being added twice.
        if (keyUpSummarised_)
            return;
        keyUpSummarised_ = true;
        result_.keyUpRawMs = keyUps_.summary();
        const auto& raw = result_.keyUpRawMs;
        if (!raw) {
            add({"keyup_median_ms", "key-up delay, median", "ms", std::nullopt, 0, 0,
                 "no CTS within " + std::to_string(settings_.ctsTimeout.count()) + " ms"});
            return;
        }
        // The median's own uncertainty: the sample's spread over the root of its size.
        const double own =
            (raw->p95 - raw->min) / std::sqrt(static_cast<double>(raw->count)) + kLineResolutionMs;
        // In this scope the local median hides the function of that name. With p95 60, min 40 and
        // 25 samples, own is 20 / 5 + 1 = 5 ms.
        const CorrectedFigure median = correctByFloor(raw->median, lineFloor_, own);
        const CorrectedFigure p95 = correctByFloor(raw->p95, lineFloor_, own);
        add({"keyup_median_ms", "key-up delay, median", "ms", median.valueMs, median.bandMs,
             median.floorMs, ""});
        add({"keyup_p95_ms", "key-up delay, 95th percentile", "ms", p95.valueMs, p95.bandMs,
             p95.floorMs, ""});
        // A constant floor cancels out in a difference, so nothing is taken off here; the floor's
        // band counts twice because both max and min carry it.
        add({"keyup_spread_ms", "key-up delay, spread (max - min)", "ms", raw->max - raw->min,
             2 * band(lineFloor_) + kBatchMs, 0, ""});
        keyUpMedianRaw_ = raw->median;
        keyUpBand_ = median.bandMs;
    }

    Exchange measureAirAndHold() {
        // The exchange is returned whether good or not: measureTurnaround() takes it as its first
        // reference and sends a fresh frame if it failed.
        const Exchange e = exchange(kLongPayload);
        countStep("air rate and carrier hold (" + std::to_string(kLongPayload) + " bytes)", e);
        if (!e.good || e.arrivals.size() < 2) {
            const std::string why = e.sent ? "the long frame's echo did not come back whole"
                                           : "no CTS for the long frame";
            add({"air_rate_bytes_per_s", "air rate", "B/s", std::nullopt, 0, 0, why});
            add({"carrier_hold_ms", "carrier hold after the last byte", "ms", std::nullopt, 0, 0,
                 why});
            return e;
        }
        // The bytes of the first report came before its time; count from there on.
        const TimePoint first = e.arrivals.front();
        // With 10 bytes each at 100, 110 and 120 ms, 20 bytes follow the first report in 20 ms:
        // 1000 B/s. Counting the first ten as well would give 1500.
        const auto afterFirst = std::upper_bound(e.arrivals.begin(), e.arrivals.end(), first);
        const auto counted = static_cast<double>(e.arrivals.end() - afterFirst);
        const double spanMs = millisecondsBetween(first, e.arrivals.back());
        const double lineRate = 1000.0 / characterMs_;
        // An echo that came in one report spans 0 ms: no rate is added, airRate_ stays empty and
        // the table says "not measured".
        if (spanMs > 0 && counted > 0) {
            const double rate = counted * 1000.0 / spanMs;
            // Both ends of the span may be off by the band plus a batch. At 1000 B/s over 500 ms
            // with a band of 1 that is 1000 * 6 / 500 = 12 B/s.
            const double error = rate * (2 * (band(byteFloor_) + kBatchMs)) / spanMs;
            airRate_ = rate;
            // With 960 B/s on the line, 931.2 B/s and above counts as line-bound; the carrier hold
            // below then takes off the release delay.
            const bool lineBound = rate >= 0.97 * lineRate;
            airLimitedByLine_ = lineBound;
            add({"air_rate_bytes_per_s", "air rate", "B/s", rate, error, 0,
                 lineBound ? "limited by the serial line: the air is at least this fast" : ""});
        }
        if (!e.carrierSeen) {
            add({"carrier_hold_ms", "carrier hold after the last byte", "ms", std::nullopt, 0, 0,
                 "not reported by the modem (no DCD)"});
        } else if (e.carrierOff) {
            // DCD went off `hold` after the last byte left the air; that byte reached us one
            // character later. Each report came late by its floor.
            double hold = millisecondsBetween(e.arrivals.back(), *e.carrierOff) + characterMs_ +
                          median(byteFloor_) - median(lineFloor_);
            // With the air as fast as the line, the far transmitter is still keyed for the
            // echo's release delay after its last byte: that is not the modem's hold.
            if (airLimitedByLine_)
                hold -= static_cast<double>(settings_.releaseDelay.count());
            // The corrections can push a short hold below zero, which is shown as 0. The floor
            // given is what was taken off, so it may be negative: 2 - 3 = -1 in the example.
            add({"carrier_hold_ms", "carrier hold after the last byte", "ms", std::max(0.0, hold),
                 band(lineFloor_) + band(byteFloor_) + kBatchMs,
                 median(lineFloor_) - median(byteFloor_), ""});
        } else {
            add({"carrier_hold_ms", "carrier hold after the last byte", "ms", std::nullopt, 0, 0,
                 "DCD stayed on for " + std::to_string(kCarrierTimeout.count()) + " ms"});
        }
        return e;
    }

    // The far modem is deaf for its turnaround after its own carrier ends: frames sent after
    // a gap shorter than that are lost. The gap grows until two frames in a row come back.
    void measureTurnaround(Exchange reference) {
        // Without DCD the last byte's arrival stands in for the end of the far carrier. Call it
        // for a good exchange only, as back() needs at least one arrival.
        auto referenceTime = [](const Exchange& e) {
            return e.carrierOff ? *e.carrierOff : e.arrivals.back();
        };
        std::optional<Milliseconds> found;
        // Gaps run 0, gapStep, 2 * gapStep and so on, longestGap included, and end at the first
        // that passes twice. gapStep has to be above zero for the loop to advance.
        for (Milliseconds gap{0}; gap <= settings_.longestGap && !found; gap += settings_.gapStep) {
            int good = 0;
            for (int attempt = 0; attempt < 2; ++attempt) {
                // A lost frame has no echo to measure the gap from, so a short one is sent first.
                // If that fails too, the attempt is used up and this gap cannot reach two.
                if (!reference.good) {
                    reference = exchange(kShortPayload);
                    countStep("turnaround: fresh far transmission", reference);
                    if (!reference.good)
                        continue;
                }
                // exchange() has already waited for the carrier's end, so a short gap may be past
                // by now; the frame then goes at once. Rounding up keeps the wait from falling
                // short of the gap.
                const auto due = referenceTime(reference) + gap;
                if (const auto now = LinkClock::now(); due > now)
                    probe_.idle(std::chrono::ceil<Milliseconds>(due - now));
                // Listening first could lengthen the gap under test. The probe's own echo becomes
                // the next reference, which saves a transmission while frames come back.
                const Exchange probe = exchange(kShortPayload, false);
                countStep("turnaround gap " + std::to_string(gap.count()) + " ms", probe);
                good += probe.good ? 1 : 0;
                reference = probe;
            }
            if (good == 2)
                found = gap;
        }
        const double step = static_cast<double>(settings_.gapStep.count());
        if (!found) {
            add({"turnaround_gap_ms", "shortest gap with no frame lost", "ms", std::nullopt, 0, 0,
                 "> " + std::to_string(settings_.longestGap.count()) + " ms"});
            return;
        }
        // With a step of 10, a found gap of 30 means that 20 did not pass and 30 did, hence an
        // uncertainty of 10. At gap 0 nothing shorter was tried and none is given.
        const double gap = static_cast<double>(found->count());
        add({"turnaround_gap_ms", "shortest gap with no frame lost", "ms", gap, gap > 0 ? step : 0,
             0, gap > 0 ? "" : "no frame lost even without a gap"});
        // Without a key-up sample the sum cannot be formed and the table marks it missing. With
        // gap 30, step 10, raw median 45 and band 5 the turnaround is 75 ± 15 ms.
        if (!keyUpMedianRaw_)
            return;
        // Our frame reaches the far modem a key-up after the gap; its turnaround is over by then
        // (and not over a step earlier).
        add({"turnaround_ms", "turnaround (gap plus key-up)", "ms", gap + *keyUpMedianRaw_,
             (gap > 0 ? step : 0) + keyUpBand_, 0,
             gap > 0 ? ""
                     : "upper bound: no frame lost even without a gap, the turnaround is hidden "
                       "by the key-up delay"});
    }

    void measureBuffer() {
        const double lineRate = 1000.0 / characterMs_;
        // Share of the written bytes that pile up in the modem because the air is slower: 600 B/s
        // against 960 on the line gives 1 - 0.625 = 0.375. An unknown rate gives 0, and so does a
        // measured rate above the line's.
        const double fillShare = airRate_ ? std::max(0.0, 1.0 - *airRate_ / lineRate) : 0.0;
        // Flow control is looked for first, as it shows on CTS even without an air rate; the loss
        // search cannot do without one.
        if (measureFlowControl(fillShare))
            return;
        if (!airRate_ || fillShare < 0.03) {
            add({"tx_buffer_bytes", "transmit buffer", "bytes", std::nullopt, 0, 0,
                 "not reached: the air is as fast as the serial line, the buffer never fills"});
            return;
        }
        measureBufferLoss(fillShare);
    }

    // Bursts of growing length; CTS going off while RTS is still on is flow control.
    bool measureFlowControl(double fillShare) {
        for (const std::size_t length : settings_.bursts) {
            listenBeforeTalk();
            probe_.setRts(true);
            if (!probe_.waitForCts(true, settings_.ctsTimeout)) {
                probe_.setRts(false);
                continue;
            }
            const TimePoint written = LinkClock::now();
            probe_.write(std::vector<std::uint8_t>(length, 0));
            const auto lineTime = std::chrono::ceil<Milliseconds>(
                std::chrono::duration<double, std::milli>(characterMs_ * length));
            // RTS is still on during this wait, which is what makes a CTS drop flow control; after
            // setRts(false) it would be the normal release.
            const auto dropped = probe_.waitForCts(false, lineTime + settings_.releaseDelay);
            probe_.setRts(false);
            probe_.waitForCts(false, settings_.ctsTimeout);
            // Let the modem send what it still holds before the next burst.
            const double heldMs = airRate_ ? 1000.0 * length * fillShare / *airRate_ : 0;
            // 4800 bytes at a share of 0.375 leave 1800 held, 3000 ms at 600 B/s, so 3200 ms pass.
            // With no air rate the pause is 200 ms.
            probe_.idle(Milliseconds(static_cast<int>(heldMs) + 200));
            if (!dropped)
                continue;
            // Bytes that crossed the line before CTS fell: 1002 ms less a floor of 2, at 1 ms per
            // character, is 1000. At a share of 0.375 the modem held 375 of them; with a share of
            // 0 the written count stands as it is.
            const double taken =
                (millisecondsBetween(written, *dropped) - median(lineFloor_)) / characterMs_;
            const double held = fillShare > 0 ? taken * fillShare : taken;
            const double error =
                (band(lineFloor_) + kBatchMs) / characterMs_ * std::max(fillShare, 0.05) + 1;
            add({"tx_buffer_bytes", "transmit buffer (CTS high-water mark)", "bytes", held, error,
                 median(lineFloor_),
                 "CTS dropped as flow control after " + std::to_string(std::lround(taken)) +
                     " bytes written"});
            add({"tx_buffer_behaviour", "when full", "", std::nullopt, 0, 0,
                 "drops CTS (flow control)"});
            return true;
        }
        return false;
    }

    // Single frames of growing length through the echo: the shortest that is lost says where
    // the buffer overflows. Bytes held = bytes written times the share the air cannot keep up.
    void measureBufferLoss(double fillShare) {
        auto goodAt = [&](std::uint16_t payload) {
            const Exchange e = exchange(payload);
            countStep("transmit buffer: frame of " + std::to_string(payload) + " bytes", e);
            return e.good;
        };
        // Counts the wire length, not the payload, because the frame's overhead fills the buffer
        // too.
        auto held = [&](std::uint16_t payload) {
            return static_cast<double>(wireLength(payload)) * fillShare;
        };
        if (goodAt(kMaxPayload)) {
            char text[64];
            std::snprintf(text, sizeof text, "> %.0f bytes", held(kMaxPayload));
            add({"tx_buffer_bytes", "transmit buffer", "bytes", std::nullopt, 0, 0, text});
            return;
        }
        // good is the longest payload known to pass and lost the shortest known to fail; 0 in good
        // means none has passed and keeps the loop from running.
        std::uint16_t good = 0, lost = kMaxPayload;
        if (goodAt(kMinPayload))
            good = kMinPayload;
        else
            lost = kMinPayload;
        while (good != 0 && lost - good > kBufferResolution) {
            // The sum is formed as int, so it cannot overflow 16 bits. From 16 and 1016 the middle
            // is 516, which replaces good or lost.
            const auto middle = static_cast<std::uint16_t>((good + lost) / 2);
            (goodAt(middle) ? good : lost) = middle;
        }
        if (good == 0) {
            add({"tx_buffer_bytes", "transmit buffer", "bytes", std::nullopt, 0, 0,
                 "even the shortest frame was lost: the link loses frames for another reason"});
            return;
        }
        // The limit lies between the two: 300 and 310 bytes held give 305 with an uncertainty of 5
        // + 1. The note on CTS rests on measureFlowControl() having seen no drop.
        add({"tx_buffer_bytes", "transmit buffer", "bytes", (held(good) + held(lost)) / 2,
             (held(lost) - held(good)) / 2 + 1, 0, "bytes dropped when full (CTS stays on)"});
        add({"tx_buffer_behaviour", "when full", "", std::nullopt, 0, 0,
             "drops bytes, CTS stays on"});
    }

    // Held by reference, so the probe must outlive the profiler; settings_ is a copy.
    PortProbe& probe_;
    const ProfileSettings settings_;
    // lineFloor_ corrects times read off control lines, byteFloor_ those read off received bytes.
    // Without calibration both are empty, and band() and median() give 0.
    std::optional<Summary> lineFloor_;
    std::optional<Summary> byteFloor_;
    double characterMs_ = 1;
    SummaryStatistics keyUps_;
    bool keyUpSummarised_ = false;
    std::optional<double> keyUpMedianRaw_;
    double keyUpBand_ = 0;
    std::optional<double> airRate_;
    bool airLimitedByLine_ = false;
    std::uint32_t nextSequence_ = 0;
    ModemProfile result_;
};

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

}  // namespace

ModemProfile profileModem(PortProbe& probe, const std::optional<LineFloor>& floor,
                          const ProfileSettings& settings) {
    // Standard exceptions thrown by the stages end up in abortedBecause. The constructor runs
    // outside that try, so a throw from characterTime() there reaches the caller.
    return Profiler(probe, floor, settings).run();
}

std::string profileJson(const ModemProfile& profile) {
    std::string json =
        "{\"complete\": " + std::string(profile.abortedBecause.empty() ? "true" : "false") +
        ", \"reason\": " + quoted(profile.abortedBecause) +
        ", \"floor_known\": " + (profile.floorKnown ? "true" : "false") + ", \"figures\": {";
    for (std::size_t i = 0; i < profile.figures.size(); ++i) {
        const ProfileFigure& f = profile.figures[i];
        json += std::string(i ? ", " : "") + quoted(f.key) +
                ": {\"value\": " + (f.value ? number(*f.value) : "null") +
                ", \"uncertainty\": " + number(f.uncertainty) +
                ", \"floor_ms\": " + number(f.floorMs) + ", \"unit\": " + quoted(f.unit) +
                ", \"note\": " + quoted(f.note) + "}";
    }
    json += "}, \"steps\": [";
    for (std::size_t i = 0; i < profile.steps.size(); ++i) {
        const ProfileStep& s = profile.steps[i];
        // Loss in percent: 10 sent and 9 good give 10.000. sent is not 0 in a profile made here,
        // because countStep() adds a step only together with a sent frame.
        json += std::string(i ? ", " : "") + "{\"what\": " + quoted(s.what) +
                ", \"sent\": " + std::to_string(s.sent) + ", \"good\": " + std::to_string(s.good) +
                ", \"per_percent\": " + number(100.0 * (s.sent - s.good) / s.sent) + "}";
    }
    return json + "]}\n";
}

std::string profileCsv(const ModemProfile& profile) {
    // Two tables in one text, parted by an empty line. Keys and units go in unquoted because those
    // the profiler gives hold no comma or quote.
    std::string csv = "figure,label,value,uncertainty,unit,floor_ms,note\n";
    for (const ProfileFigure& f : profile.figures)
        csv += f.key + "," + csvField(f.label) + "," + (f.value ? number(*f.value) : "") + "," +
               number(f.uncertainty) + "," + f.unit + "," + number(f.floorMs) + "," +
               csvField(f.note) + "\n";
    csv += "\nstep,sent,good,per_percent\n";
    for (const ProfileStep& s : profile.steps)
        csv += csvField(s.what) + "," + std::to_string(s.sent) + "," + std::to_string(s.good) +
               "," + number(100.0 * (s.sent - s.good) / s.sent) + "\n";
    return csv;
}

std::string profileText(const ModemProfile& profile) {
    std::string text;
    for (const ProfileFigure& f : profile.figures) {
        char line[256];
        if (f.value)
            std::snprintf(line, sizeof line, "%-40s %10.1f ± %.1f %s", f.label.c_str(), *f.value,
                          f.uncertainty, f.unit.c_str());
        else
            std::snprintf(line, sizeof line, "%-40s %10s", f.label.c_str(), "-");
        text += line;
        if (f.floorMs != 0) {
            std::snprintf(line, sizeof line, " (floor %.1f ms off)", f.floorMs);
            text += line;
        }
        // The note is appended to the string directly, so its length is not bound by the 256 bytes
        // of line.
        text += f.note.empty() ? "\n" : "  " + f.note + "\n";
    }
    if (!profile.floorKnown)
        text += "no floor calibration: figures include the PC's own delay\n";
    if (!profile.abortedBecause.empty())
        text += "stopped early: " + profile.abortedBecause + "\n";
    return text;
}

}  // namespace eval
