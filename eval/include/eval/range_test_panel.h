// The range-test part of the link-test window, without a toolkit: the position source chosen in
// the form (none, a GPS receiver's NMEA on a serial port, gpsd), the base point (entered, or the
// first fix) and the band width; every frame tagged as the engine records it; a "last frame"
// age and the PER by distance, both moving on once a second while a test runs and never while
// idle; the track as GPX and GeoJSON. The view shows and forwards, nothing more.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "eval/field_options.h"
#include "eval/link_test_companion.h"
#include "eval/link_test_engine.h"
#include "eval/position_track.h"

namespace eval {

/// What the range part of the form holds, as typed.
struct RangeForm {
    enum class Source : std::uint8_t { None, NmeaSerial, Gpsd };
    Source source = Source::None;
    /// NMEA: the port ("/dev/ttyUSB1", "COM4"), optionally "@BAUD".
    std::string nmeaPort;
    /// gpsd: "HOST:PORT", "HOST" or empty for localhost:2947.
    std::string gpsdAddress;
    /// "LAT,LON" in degrees; empty: the first fix.
    std::string base;
    /// Metres; empty: 100.
    std::string bandMetres;
};

struct RangeSettings {
    std::optional<PositionSourceChoice> source;
    std::optional<GeoPoint> base;
    double bandMetres = 100;
};

/// The form as settings, or a German note naming the field that is wrong.
std::variant<RangeSettings, std::string> rangeSettingsFromForm(const RangeForm& form);

/// "Letzter Rahmen vor 3 s", "Noch kein Rahmen"; minutes past a minute ("vor 2 min 5 s").
std::string lastFrameAgeText(std::optional<Milliseconds> age);

class RangeTestView {
  public:
    virtual ~RangeTestView() = default;
    virtual RangeForm rangeForm() const = 0;
    virtual void setLastFrameAge(const std::string& text) = 0;
    /// What the position source does: "GPS: 3D-Fix", "GPS-Quelle weg: ...", "".
    virtual void setPositionNote(const std::string& text) = 0;
    /// PER against distance, one point per band (its middle): once a second while a test with a
    /// position source runs, and when it ends.
    virtual void showDistancePlot(const std::vector<DistanceBand>& bands) = 0;
    /// The one-shot age timer; the view calls RangeTestPanel::ageTimerFired on expiry.
    virtual void startAgeTimer(Milliseconds interval) = 0;
    virtual void stopAgeTimer() = 0;
};

class RangeTestPanel : public LinkTestCompanion {
  public:
    using FixHandler = std::function<void(const PositionFix&)>;
    using GoneHandler = std::function<void(const std::string& why)>;
    /// Opens a source; the handle closes it when released. Throws with a message when the source
    /// cannot be opened. The handlers run on the main thread.
    using OpenSource =
        std::function<std::shared_ptr<void>(const PositionSourceChoice&, FixHandler, GoneHandler)>;
    static constexpr Milliseconds kAgeTick{1000};

    RangeTestPanel(RangeTestView& view, NowFunction now, OpenSource openSource);
    ~RangeTestPanel() override;

    /// A test begins on `engine` (set this panel as its observer first): reads the form, opens
    /// the source. False, with the note in `why`, when the form is wrong or the source cannot be
    /// opened; the test should then not start.
    bool begin(const LinkTestEngine& engine, std::string& why);
    /// The test has ended: the age stops, the source closes, the plot shows the bands.
    void end();
    /// As the link-test controller calls them.
    bool testBegins(const LinkTestEngine& engine, std::string& note) override {
        return begin(engine, note);
    }
    void testEnded() override { end(); }
    void ageTimerFired();

    void frameRecorded(std::size_t index, const FrameRecord& record) override;

    /// Whether the last test had a position source.
    bool tracking() const { return tracking_; }
    const std::vector<FrameTag>& tags() const { return tags_; }
    std::optional<GeoPoint> base() const;
    double bandMetres() const { return settings_.bandMetres; }
    std::vector<DistanceBand> bands() const;
    /// The last test's track; false when there is none or the file cannot be written.
    bool exportGpx(const std::filesystem::path& path) const;
    bool exportGeoJson(const std::filesystem::path& path) const;

  private:
    void showAge();
    void fix(const PositionFix& fix);
    void gone(const std::string& why);

    RangeTestView& view_;
    NowFunction now_;
    OpenSource openSource_;
    RangeSettings settings_;
    const LinkTestEngine* engine_ = nullptr;
    bool running_ = false;
    bool tracking_ = false;
    std::optional<PositionTracker> tracker_;
    std::shared_ptr<void> source_;
    std::vector<FrameTag> tags_;  // one per frame record the engine keeps, in its order
    std::uint64_t firstTag_ = 0;  // the number of the frame tags_[0] belongs to
    std::optional<TimePoint> lastFrame_;
    std::uint64_t test_ = 0;  // counts the tests begun
    // Set while the panel lives: handlers of a source closed late see it gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace eval
