/*
 * Accompanies a running link test with positions and shows the age of the last frame and the
 * results by distance. begin reads the form and opens the position source, whose handlers feed
 * tracker_; frameRecorded then stores one tag per frame from it. tags_ must stay in step with the
 * engine's records, because bands and the exports pair them by index. end closes the source but
 * keeps engine, tags and tracker, so exports still work afterwards.
 */
#include "eval/range_test_panel.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "eval/link_test_options.h"

namespace eval {
namespace {

// Reads one field option the way the command line does; the error stays the parser's.
FieldOptions parsed(std::string_view option, const std::string& value) {
    // The parser works on views, so value must outlive the call.
    std::vector<std::string_view> arguments{option, value};
    return takeFieldOptions(arguments);
}

bool writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Closed before the check, because buffered text may reach the disk just now and a full disk
    // would show up here.
    file.close();
    return !file.fail();
}

std::string fixNote(const PositionFix& fix) {
    if (fix.mode == FixMode::None)
        return "GPS: kein Fix";
    char text[96];
    std::snprintf(text, sizeof text, "GPS: %s-Fix %.6f, %.6f",
                  fix.mode == FixMode::ThreeD ? "3D" : "2D", fix.latitude, fix.longitude);
    return text;
}

}  // namespace

// Returns the settings, or a note for the user about the first field that fails. The parsers
// throw, and each block turns that into its own message. Empty base and band fields leave the
// defaults, and with neither source chosen the test runs without positions.
std::variant<RangeSettings, std::string> rangeSettingsFromForm(const RangeForm& form) {
    RangeSettings settings;
    try {
        if (form.source == RangeForm::Source::NmeaSerial) {
            if (form.nmeaPort.empty())
                return std::string("GPS-Empfänger: bitte den seriellen Port angeben.");
            settings.source = parsePositionSource("nmea:" + form.nmeaPort);
        }
    } catch (const std::exception&) {
        return "GPS-Empfänger: „" + form.nmeaPort + "“ ist kein Port (PORT oder PORT@BAUD).";
    }
    try {
        if (form.source == RangeForm::Source::Gpsd) {
            // Empty: localhost:2947; a host alone gets gpsd's own port.
            const std::string address = form.gpsdAddress.empty() ? std::string()
                                        : form.gpsdAddress.find(':') == std::string::npos
                                            ? form.gpsdAddress + ":2947"
                                            : form.gpsdAddress;
            settings.source = parsePositionSource(address.empty() ? "gpsd" : "gpsd:" + address);
        }
    } catch (const std::exception&) {
        return "gpsd: „" + form.gpsdAddress + "“ ist keine Adresse (HOST:PORT).";
    }
    if (!form.base.empty()) {
        try {
            settings.base = parsed("--base", form.base).base;
        } catch (const std::exception&) {
            return "Basispunkt: „" + form.base +
                   "“ ist nicht BREITE,LÄNGE in Grad (z. B. 52.5200,13.4050); leer: der erste Fix.";
        }
    }
    if (!form.bandMetres.empty()) {
        try {
            settings.bandMetres = parsed("--band", form.bandMetres).bandMetres;
        } catch (const std::exception&) {
            return "Bandbreite: „" + form.bandMetres + "“ ist keine Zahl von 1 bis 1000000 m.";
        }
    }
    return settings;
}

std::string lastFrameAgeText(std::optional<Milliseconds> age) {
    if (!age)
        return "Noch kein Rahmen";
    // Whole seconds, rounded down and not below 0: 59999 ms gives 59 s, and 125000 ms gives 2 min
    // 5 s.
    const long long seconds = std::max<long long>(0, age->count() / 1000);
    if (seconds < 60)
        return "Letzter Rahmen vor " + std::to_string(seconds) + " s";
    return "Letzter Rahmen vor " + std::to_string(seconds / 60) + " min " +
           std::to_string(seconds % 60) + " s";
}

RangeTestPanel::RangeTestPanel(RangeTestView& view, NowFunction now, OpenSource openSource)
    : view_(view), now_(std::move(now)), openSource_(std::move(openSource)) {}

// The flag falls before the source closes, so a handler that runs during the closing already finds
// the panel gone.
RangeTestPanel::~RangeTestPanel() {
    *alive_ = false;
    source_.reset();
}

// A bad form returns before any member changes. The engine is kept by pointer and must live as
// long as the panel may show or export its frames, also after end.
bool RangeTestPanel::begin(const LinkTestEngine& engine, std::string& why) {
    auto settings = rangeSettingsFromForm(view_.rangeForm());
    if (auto* note = std::get_if<std::string>(&settings)) {
        why = *note;
        return false;
    }
    settings_ = std::get<RangeSettings>(settings);
    engine_ = &engine;
    tags_.clear();
    firstTag_ = 0;
    lastFrame_.reset();
    // Closed before the tracker is replaced, since the old source's handlers write into it.
    source_.reset();
    tracking_ = settings_.source.has_value();
    tracker_.emplace(settings_.base);
    // Running from here on, so that the source's first handlers count.
    running_ = true;
    if (tracking_) {
        // A handler of an earlier test's source, or one run after the panel is gone, does
        // nothing: it checks the test it was opened for is the one running.
        std::weak_ptr<bool> alive = alive_;
        const std::uint64_t test = ++test_;
        auto current = [this, alive, test] {
            const auto live = alive.lock();
            // The flag is checked first: running_ and test_ belong to the panel and must not be
            // touched once it is gone.
            return live && *live && running_ && test_ == test;
        };
        try {
            source_ = openSource_(
                *settings_.source,
                [this, current](const PositionFix& fix) {
                    if (current())
                        this->fix(fix);
                },
                [this, current](const std::string& reason) {
                    if (current())
                        gone(reason);
                });
        } catch (const std::exception& error) {
            why = std::string("Positionsquelle: ") + error.what();
            // Undoes the start, so bands stays empty and the exports refuse until a later begin
            // succeeds.
            tracking_ = false;
            running_ = false;
            return false;
        }
        view_.setPositionNote("GPS: warte auf den ersten Fix");
    } else {
        view_.setPositionNote("");
    }
    // The first call also starts the age timer.
    showAge();
    return true;
}

void RangeTestPanel::end() {
    // A second call does nothing, so the timer and the plot are handled once per test.
    if (!running_)
        return;
    running_ = false;
    view_.stopAgeTimer();
    source_.reset();  // closed: no handler runs after this
    // Draws the final state, including frames recorded since the last tick.
    if (tracking_)
        view_.showDistancePlot(bands());
}

void RangeTestPanel::ageTimerFired() {
    if (running_)
        showAge();
}

void RangeTestPanel::showAge() {
    std::optional<Milliseconds> age;
    if (lastFrame_)
        age = std::chrono::duration_cast<Milliseconds>(now_() - *lastFrame_);
    view_.setLastFrameAge(lastFrameAgeText(age));
    // The plot follows the test at the same pace: the bands are a pass over the frames kept.
    if (tracking_ && lastFrame_)
        view_.showDistancePlot(bands());
    // Armed again on each pass; the chain ends when ageTimerFired finds the test no longer
    // running.
    view_.startAgeTimer(kAgeTick);
}

// index counts from the test's first record, including those dropped since, and firstTag_ is the
// index that tags_[0] belongs to.
void RangeTestPanel::frameRecorded(std::size_t index, const FrameRecord&) {
    if (!running_)
        return;
    const TimePoint now = now_();
    lastFrame_ = now;
    if (!tracking_)
        return;
    // The tags follow the engine's records: where it dropped its oldest, so do they.
    const std::uint64_t dropped = engine_->droppedRecords();
    if (dropped > firstTag_) {
        // With firstTag_ at 98 and 100 records dropped, two tags go. The limit covers a drop
        // larger than the number of tags held; then the list is emptied and firstTag_ jumps ahead.
        const auto drop = std::min<std::uint64_t>(dropped - firstTag_, tags_.size());
        tags_.erase(tags_.begin(), tags_.begin() + static_cast<std::ptrdiff_t>(drop));
        firstTag_ = dropped;
    }
    // A frame recorded before its tag's turn (never expected) leaves earlier ones untagged,
    // not shifted: each tag stays with its own frame.
    while (firstTag_ + tags_.size() < index)
        tags_.push_back(FrameTag{});
    // With firstTag_ at 100 and 50 tags, the next index is 150. A lower index already has its tag
    // and is left alone.
    if (index == firstTag_ + tags_.size())
        tags_.push_back(tracker_->tagAt(now, utcIso(std::chrono::system_clock::now())));
}

void RangeTestPanel::fix(const PositionFix& fix) {
    // Read before the tracker takes the fix, since that clears the lost state.
    const bool wasGone = tracker_->sourceGone();
    tracker_->fix(fix);
    view_.setPositionNote(wasGone ? fixNote(fix) + " (Quelle wieder da)" : fixNote(fix));
}

// The source object and the tracker stay, so a later fix can resume the positions. Until then
// frames get tags without one.
void RangeTestPanel::gone(const std::string& why) {
    tracker_->sourceLost();
    view_.setPositionNote("GPS-Quelle weg: " + why + "; der Test läuft ohne Position weiter");
}

std::optional<GeoPoint> RangeTestPanel::base() const {
    return tracker_ ? tracker_->base() : std::nullopt;
}

// Computed afresh from the engine's records on each call, so the plot and the GeoJSON file follow
// the same rules.
std::vector<DistanceBand> RangeTestPanel::bands() const {
    if (!engine_ || !tracking_)
        return {};
    return distanceBands(engine_->frames(), tags_, engine_->settings(), settings_.bandMetres);
}

// False means either that there is no tracked test or that writing failed.
bool RangeTestPanel::exportGpx(const std::filesystem::path& path) const {
    if (!engine_ || !tracking_)
        return false;
    return writeFile(path, trackGpx(engine_->frames(), tags_, base()));
}

bool RangeTestPanel::exportGeoJson(const std::filesystem::path& path) const {
    if (!engine_ || !tracking_)
        return false;
    return writeFile(path, trackGeoJson(engine_->frames(), tags_, base(), bands()));
}

}  // namespace eval
