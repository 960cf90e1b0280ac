// The "Messreihen" window's logic: the stored runs as rows of German texts, newest first,
// filtered; the note edited, runs deleted after a question, a run exported and a comparison
// written as HTML; a run opened as its window showed it, runs compared figure by figure.
#include <gtest/gtest.h>

#include <chrono>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "archive/run_archive.h"
#include "link_test_keeper.h"
#include "run_archive_model.h"

namespace {

namespace fs = std::filesystem;

// Builds a finished run of 30 seconds that starts the given number of days after Monday, 14
// December 2026, 09:30 UTC. With the offset of 60 minutes it reads 10:30 local time, and day 4
// becomes Friday the 18th.
archive::RunRecord run(int day, const std::string& port, const std::string& note) {
    archive::RunRecord r;
    r.port.name = port;
    r.startedAt = archive::WallTime(std::chrono::seconds(1'797'240'600 + day * 86'400));
    r.endedAt = r.startedAt + std::chrono::seconds(30);
    r.utcOffsetMinutes = 60;
    r.outcome = "completed";
    // Even days are senders and odd days receivers, so the stored runs 0, 1 and 4 cover both role
    // texts.
    r.report.role = day % 2 ? eval::LinkRole::Receiver : eval::LinkRole::Sender;
    r.report.sent = 60;
    r.report.counts.good = 54;
    // Matches the counts: 6 of 60 frames not good are 10 %.
    r.report.perPercent = 10.0;
    // Three empty frames are enough here. The list shows "54 / 60" from the report's counts, not
    // from the number of stored frames.
    r.frames.resize(3);
    r.note = note;
    return r;
}

std::string readAll(const fs::path& file) {
    // Binary mode keeps the bytes as written. A file that cannot be opened reads as an empty
    // string, which then fails the searches in the tests.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RunArchiveModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // The archive object lives only inside this function, so it is gone before a test opens
        // the file through the model. The three runs receive the numbers 1, 2 and 3 in the order
        // they are stored, and the tests rely on that.
        archive::RunArchive runs(file_, archive::RunArchive::Access::ReadWrite);
        runs.store(run(0, "COM3", "Montag, Antenne A"));
        runs.store(run(1, "COM4", "Dienstag"));
        runs.store(run(4, "COM3", "Freitag, Antenne B"));
    }
    void TearDown() override { fs::remove_all(folder_); }

    // A folder of this test's own: ctest runs the tests of this suite side by side.
    const fs::path folder_ =
        fs::temp_directory_path() /
        ("kl550r-run-archive-model-" +
         std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    // Built from folder_, so it has to be declared after it.
    const fs::path file_ = folder_ / "runs.sqlite";
};

TEST_F(RunArchiveModelTest, ListsTheRunsNewestFirstAsTheWindowShowsThem) {
    app::RunArchiveModel model(file_);
    EXPECT_EQ(model.refresh(), "");
    ASSERT_EQ(model.rows().size(), 3u);
    // A reference into the model's rows, used only before the first setFilter(), which changes
    // them.
    const app::RunArchiveModel::Row& friday = model.rows().front();
    EXPECT_EQ(friday.id, 3);
    EXPECT_EQ(friday.date, "18.12.2026 10:30:00");
    EXPECT_EQ(friday.port, "COM3");
    EXPECT_EQ(friday.role, "Sender");
    EXPECT_EQ(friday.frames, "54 / 60");
    EXPECT_EQ(friday.per, "10,00 %");
    EXPECT_EQ(friday.note, "Freitag, Antenne B");
    // The middle row is the run of day 1, the only receiver among the three.
    EXPECT_EQ(model.rows()[1].role, "Empfänger");
    // The filter ignores case and searches the notes: "antenne" finds "Antenne A" and "Antenne B".
    EXPECT_EQ(model.setFilter("antenne"), "");
    EXPECT_EQ(model.rows().size(), 2u);
    EXPECT_EQ(model.setFilter("COM4"), "");
    ASSERT_EQ(model.rows().size(), 1u);
    EXPECT_EQ(model.rows().front().note, "Dienstag");
    // The date is matched in its ISO form, although the row displays it as 14.12.2026.
    EXPECT_EQ(model.setFilter("2026-12-14"), "");
    ASSERT_EQ(model.rows().size(), 1u);
    EXPECT_EQ(model.rows().front().id, 1);
}

TEST_F(RunArchiveModelTest, EditsNotesDeletesAfterAQuestionAndWritesFiles) {
    app::RunArchiveModel model(file_);
    model.refresh();
    EXPECT_EQ(model.setNote(2, "Dienstag, Regen"), "");
    EXPECT_EQ(model.noteOf(2), "Dienstag, Regen");
    // The question depends on the count alone: a single run is named by its number, several are
    // only counted.
    EXPECT_EQ(app::RunArchiveModel::deleteQuestion({2}),
              "Messreihe Nr. 2 mit allen Rahmen endgültig löschen?");
    EXPECT_EQ(app::RunArchiveModel::deleteQuestion({1, 2}),
              "2 Messreihen mit allen Rahmen endgültig löschen?");
    EXPECT_EQ(model.remove({2}), "");
    // remove() brings the rows up to date itself, with no further refresh().
    EXPECT_EQ(model.rows().size(), 2u);
    // Removing a number that no longer exists comes back as an error text, not as an exception or
    // a silent success.
    EXPECT_NE(model.remove({2}).find("no run 2"), std::string::npos);

    // Two runs in the HTML format give one comparison page instead of two separate reports.
    EXPECT_EQ(model.write({1, 3}, app::RunArchiveModel::Format::Html, folder_ / "v.html"), "");
    const std::string html = readAll(folder_ / "v.html");
    EXPECT_NE(html.find("Vergleich von 2 Messreihen"), std::string::npos);
    EXPECT_NE(html.find("Freitag, Antenne B"), std::string::npos);
    EXPECT_EQ(model.write({3}, app::RunArchiveModel::Format::Csv, folder_ / "f.csv"), "");
    // Position 0 means that the file begins with the column header; a missing header would give
    // npos and fail as well.
    EXPECT_EQ(readAll(folder_ / "f.csv").find("sequence,status"), 0u);
    EXPECT_EQ(model.write({3}, app::RunArchiveModel::Format::Json, folder_ / "r.json"), "");
    EXPECT_NE(readAll(folder_ / "r.json").find("\"note\": \"Freitag, Antenne B\""),
              std::string::npos);
    // The folder "no" does not exist, so the failed write has to come back as a text for the
    // window to show.
    EXPECT_NE(model.write({3}, app::RunArchiveModel::Format::Csv, folder_ / "no" / "f.csv"), "");
    EXPECT_EQ(model.write({}, app::RunArchiveModel::Format::Csv, folder_ / "f.csv"),
              "Keine Messreihe gewählt.");
}

// Ten frames 100 ms apart over one second, the last but one and the one before it corrupted,
// each with its own round trip: the plot rises from 0 % to 20 % in the second half.
archive::RunRecord measuredRun() {
    archive::RunRecord r = run(5, "COM9", "Nachmessung");
    // Day 5 is odd and would make this run a receiver, so the role is set explicitly.
    r.report.role = eval::LinkRole::Sender;
    r.report.elapsedSeconds = 1.0;
    r.report.sent = 10;
    r.report.counts.good = 8;
    r.report.counts.corrupted = 2;
    r.report.perPercent = 20.0;
    // Drops the three empty frames that run() put in, which would otherwise count as measured
    // ones.
    r.frames.clear();
    for (std::uint32_t k = 0; k < 10; ++k) {
        eval::FrameRecord frame;
        frame.sequence = k;
        // The frames lie at 50, 150 and so on up to 950 ms, so none falls on the half-second mark
        // the test looks at. The corrupted ones are at 750 and 850 ms.
        frame.atMs = 50.0 + 100.0 * k;
        frame.status = k == 7 || k == 8 ? eval::FrameRecord::Status::Corrupted
                                        : eval::FrameRecord::Status::Good;
        frame.roundTripMs = 10.0 + k;
        r.frames.push_back(frame);
    }
    return r;
}

TEST_F(RunArchiveModelTest, OpensARunAsItsWindowShowedItAndComparesRunsFigureByFigure) {
    // The temporary archive is destroyed at the end of this statement, before the model opens the
    // same file. The run becomes number 4, after the three from SetUp().
    const std::int64_t id =
        archive::RunArchive(file_, archive::RunArchive::Access::ReadWrite).store(measuredRun());
    app::RunArchiveModel model(file_);
    app::RunArchiveModel::RunView view;
    ASSERT_EQ(model.open(id, view), "");
    namespace texts = eval::link_texts;
    EXPECT_EQ(view.title, "Messreihe Nr. 4");
    EXPECT_EQ(view.heading, "19.12.2026 10:30:00, COM9, Sender, abgeschlossen: Nachmessung");
    // The figures are stored in the order of the enum, so its value serves as the index.
    EXPECT_EQ(view.figures[std::size_t(texts::Figure::Sent)], "10");
    EXPECT_EQ(view.figures[std::size_t(texts::Figure::Good)], "8");
    EXPECT_EQ(view.figures[std::size_t(texts::Figure::Corrupted)], "2");
    ASSERT_EQ(view.frames.size(), 10u);
    EXPECT_EQ(view.frames[7].status, eval::FrameRecord::Status::Corrupted);
    ASSERT_FALSE(view.plot.empty());
    // Finds the first sample at or after the given second. The result is dereferenced unchecked,
    // which holds for 0.5 because the plot reaches 1.0.
    const auto at = [&](double seconds) {
        return *std::find_if(view.plot.begin(), view.plot.end(),
                             [&](const auto& sample) { return sample.seconds >= seconds; });
    };
    EXPECT_EQ(at(0.5).per, 0.0);
    // Five frames have passed by half a second, those at 50 to 450 ms, and the last of them has k
    // = 4 and a round trip of 10 + 4 ms.
    EXPECT_EQ(at(0.5).roundTrip, 14.0);
    // At the end two of ten frames are corrupted, which gives 20 %, and the last round trip is 10
    // + 9 ms.
    EXPECT_DOUBLE_EQ(*view.plot.back().per, 20.0);
    EXPECT_EQ(view.plot.back().roundTrip, 19.0);
    EXPECT_DOUBLE_EQ(view.plot.back().seconds, 1.0);
    EXPECT_NE(model.open(99, view), "");

    app::RunArchiveModel::Comparison comparison;
    // One run alone cannot be compared, so this has to return an error text.
    EXPECT_NE(model.compare({1}, comparison), "");
    ASSERT_EQ(model.compare({1, id}, comparison), "");
    EXPECT_EQ(comparison.columns,
              (std::vector<std::string>{"Kennzahl", "#1 Nr. 1", "#2 Nr. 4", "Δ #2 − #1"}));
    const auto row = std::find_if(comparison.rows.begin(), comparison.rows.end(),
                                  [](const auto& cells) { return cells.front() == "Gut"; });
    ASSERT_NE(row, comparison.rows.end());
    // The difference is the second run minus the first: 8 − 54 = −46, written with the typographic
    // minus sign and not with a hyphen.
    EXPECT_EQ(*row, (std::vector<std::string>{"Gut", "54", "8", "−46"}));

    const auto one = app::RunArchiveModel::exportChoices(1);
    ASSERT_EQ(one.size(), 3u);
    EXPECT_EQ(one[0].second, app::RunArchiveModel::Format::Csv);
    const auto two = app::RunArchiveModel::exportChoices(2);
    // With two runs only the HTML comparison remains, since the other two formats are offered for
    // a single run.
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(two[0].second, app::RunArchiveModel::Format::Html);
}

TEST_F(RunArchiveModelTest, ADamagedArchiveSaysSoAndShowsNothing) {
    // Overwrites the stored runs with 8192 letters, which do not form an SQLite database. The
    // temporary stream is flushed and closed at the end of the statement, before the model reads
    // the file.
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
    app::RunArchiveModel model(file_);
    const std::string error = model.refresh();
    // The message has to name the file, so that the user knows which archive is meant.
    EXPECT_NE(error.find(file_.string()), std::string::npos) << error;
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    EXPECT_TRUE(model.rows().empty());
}

}  // namespace

// A profile and a sweep a window ran, kept as the window keeps them: each in the archive as its
// own kind, with what it measured and how it ended, and the line says under which number.
TEST_F(RunArchiveModelTest, AWindowsProfileAndSweepAreKeptAsTheirKind) {
    eval::ModemProfile profile;
    profile.figures.push_back({"keyup_median_ms", "key-up delay, median", "ms", 21.5, 1.0, 0, ""});
    profile.keyUpRawMs = eval::Summary{3, 21.0, 20.5, 21.5, 22.0, 22.0};
    // No outcome is set on the measurement itself below, so the stored "interrupted" has to be
    // derived from this flag.
    profile.interrupted = true;
    profile.abortedBecause = "stopped";
    const eval::ProfileSettings profileSettings;
    eval::EndedMeasurement ended;
    ended.portName = "COM3";
    ended.startedAt = std::chrono::system_clock::now();
    // The measurement holds only pointers to the profile and its settings, so both have to live
    // until keepMeasurement() has returned.
    ended.profile = &profile;
    ended.profileSettings = &profileSettings;
    // SetUp() stored runs 1 to 3, so the profile takes number 4 and the sweep below number 5,
    // counted together although their kinds differ.
    EXPECT_EQ(app::keepMeasurement(ended, file_), "Gespeichert als Messreihe Nr. 4.");

    const eval::LinkTestSettings settings;
    const eval::SweepRange range{"pause", 0, 50, 50};
    std::vector<eval::SweepPoint> points(2);
    points[0].value = 0;
    points[1].value = 50;
    // Only the second point has a figure, so the check after loading shows that each point keeps
    // its own report.
    points[1].report.sent = 5;
    eval::EndedMeasurement sweep;
    sweep.portName = "COM3";
    sweep.startedAt = std::chrono::system_clock::now();
    sweep.settings = &settings;
    sweep.range = &range;
    sweep.points = &points;
    // A sweep that broke off is stored too, with its outcome and reason passed on word for word.
    sweep.outcome = "failed";
    sweep.reason = "the device COM3 is gone";
    EXPECT_EQ(app::keepMeasurement(sweep, file_), "Gespeichert als Messreihe Nr. 5.");

    // Reads the file again through a separate archive object, so the checks see what was really
    // stored and not what is still in memory.
    archive::RunArchive runs(file_, archive::RunArchive::Access::ReadOnly);
    const archive::RunRecord keptProfile = runs.load(4);
    EXPECT_EQ(keptProfile.kind, archive::kind::kProfile);
    // Which part a record holds depends on its kind, so its presence is asserted before it is
    // dereferenced.
    ASSERT_TRUE(keptProfile.profile);
    ASSERT_EQ(keptProfile.profile->figures.size(), 1u);
    EXPECT_EQ(keptProfile.profile->figures[0].value, 21.5);
    EXPECT_EQ(keptProfile.outcome, "interrupted");
    const archive::RunRecord keptSweep = runs.load(5);
    EXPECT_EQ(keptSweep.kind, archive::kind::kSweep);
    ASSERT_TRUE(keptSweep.sweep);
    EXPECT_EQ(keptSweep.sweep->points.size(), 2u);
    EXPECT_EQ(keptSweep.sweep->points[1].report.sent, 5u);
    EXPECT_EQ(keptSweep.outcome, "failed");
    EXPECT_EQ(keptSweep.reason, "the device COM3 is gone");
}
