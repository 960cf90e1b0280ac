// The archive keeps a run whole, finds it again, edits its note, deletes it, and carries a file
// of the first schema version forward.
#include <gtest/gtest.h>

#include "archive/run_archive.h"
#include "archive_test_support.h"
#include "sample_runs.h"

namespace {

using archive::RunArchive;
using archive::RunRecord;
using archivetest::sampleRun;

// Two missing summaries count as equal. The ASSERT ends the helper when only one is missing, so
// past the next check both can be dereferenced.
void expectSameSummary(const std::optional<eval::Summary>& a,
                       const std::optional<eval::Summary>& b) {
    ASSERT_EQ(a.has_value(), b.has_value());
    if (!a)
        return;
    EXPECT_EQ(a->count, b->count);
    EXPECT_EQ(a->last, b->last);
    EXPECT_EQ(a->min, b->min);
    EXPECT_EQ(a->median, b->median);
    EXPECT_EQ(a->p95, b->p95);
    EXPECT_EQ(a->max, b->max);
}

// Compares everything but the id, which only the archive assigns and the caller checks itself.
// Floating-point values are compared exactly, since SQLite keeps a REAL as the same 8-byte double.
// A field added to RunRecord has to be added here too, or its loss goes unnoticed.
void expectSameRun(const RunRecord& a, const RunRecord& b) {
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.toolVersion, b.toolVersion);
    EXPECT_EQ(a.host, b.host);
    EXPECT_EQ(a.port.name, b.port.name);
    EXPECT_EQ(a.port.deviceName, b.port.deviceName);
    EXPECT_EQ(a.port.usbVendorId, b.port.usbVendorId);
    EXPECT_EQ(a.port.usbProductId, b.port.usbProductId);
    EXPECT_EQ(a.port.usbVendor, b.port.usbVendor);
    EXPECT_EQ(a.port.usbProduct, b.port.usbProduct);
    EXPECT_EQ(a.port.usbSerial, b.port.usbSerial);
    EXPECT_EQ(a.port.rfc2217Url, b.port.rfc2217Url);
    EXPECT_EQ(a.lineSettings, b.lineSettings);
    EXPECT_EQ(a.options, b.options);
    EXPECT_EQ(a.startedAt, b.startedAt);
    EXPECT_EQ(a.endedAt, b.endedAt);
    EXPECT_EQ(a.utcOffsetMinutes, b.utcOffsetMinutes);
    EXPECT_EQ(a.outcome, b.outcome);
    EXPECT_EQ(a.reason, b.reason);
    const eval::LinkTestReport& r = a.report;
    const eval::LinkTestReport& s = b.report;
    EXPECT_EQ(r.role, s.role);
    EXPECT_EQ(r.elapsedSeconds, s.elapsedSeconds);
    EXPECT_EQ(r.sent, s.sent);
    EXPECT_EQ(r.transmitted, s.transmitted);
    EXPECT_EQ(r.ctsTimeouts, s.ctsTimeouts);
    EXPECT_EQ(r.counts.good, s.counts.good);
    EXPECT_EQ(r.counts.corrupted, s.counts.corrupted);
    EXPECT_EQ(r.counts.lost, s.counts.lost);
    EXPECT_EQ(r.counts.duplicated, s.counts.duplicated);
    EXPECT_EQ(r.counts.outOfOrder, s.counts.outOfOrder);
    EXPECT_EQ(r.counts.byteErrors, s.counts.byteErrors);
    EXPECT_EQ(r.counts.payloadBytes, s.counts.payloadBytes);
    EXPECT_EQ(r.counts.goodPayloadBytes, s.counts.goodPayloadBytes);
    EXPECT_EQ(r.counts.endFrames, s.counts.endFrames);
    EXPECT_EQ(r.perPercent, s.perPercent);
    EXPECT_EQ(r.byteErrorRate, s.byteErrorRate);
    EXPECT_EQ(r.serialLineBytesPerSecond, s.serialLineBytesPerSecond);
    EXPECT_EQ(r.linkBytesPerSecond, s.linkBytesPerSecond);
    EXPECT_EQ(r.late, s.late);
    EXPECT_EQ(r.perLowerBound, s.perLowerBound);
    EXPECT_EQ(r.netBytesPerSecond, s.netBytesPerSecond);
    EXPECT_EQ(r.rtsOnShare, s.rtsOnShare);
    EXPECT_EQ(r.finished, s.finished);
    expectSameSummary(r.keyUpMs, s.keyUpMs);
    expectSameSummary(r.roundTripMs, s.roundTripMs);
    // Has to be an ASSERT: the loop indexes both lists by the length of the first and would read
    // past the end of a shorter second one.
    ASSERT_EQ(a.frames.size(), b.frames.size());
    for (std::size_t k = 0; k < a.frames.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(a.frames[k].sequence, b.frames[k].sequence);
        EXPECT_EQ(a.frames[k].status, b.frames[k].status);
        EXPECT_EQ(a.frames[k].atMs, b.frames[k].atMs);
        EXPECT_EQ(a.frames[k].keyUpMs, b.frames[k].keyUpMs);
        EXPECT_EQ(a.frames[k].roundTripMs, b.frames[k].roundTripMs);
        EXPECT_EQ(a.frames[k].byteErrors, b.frames[k].byteErrors);
    }
    EXPECT_EQ(a.calibrationFloorMs, b.calibrationFloorMs);
    EXPECT_EQ(a.note, b.note);
}

TEST(RunArchive, KeepsEveryFieldOfARunAcrossReopening) {
    archivetest::TempFolder folder;
    const auto file = folder.path() / "sub" / "runs.sqlite";  // the folder is made as needed
    // The receiver has no frames at all, so a run with an empty frame list has to survive storing
    // and loading as well.
    const RunRecord sender = sampleRun(2, 120), receiver = sampleRun(3, 0);
    std::int64_t senderId = 0, receiverId = 0;
    {
        // The block closes the writing archive, so what is loaded below comes from the file and
        // not from anything the first object still held.
        RunArchive archive(file, RunArchive::Access::ReadWrite);
        senderId = archive.store(sender);
        receiverId = archive.store(receiver);
    }
    EXPECT_NE(senderId, receiverId);
    RunArchive archive(file, RunArchive::Access::ReadOnly);
    for (const auto& [id, run] : {std::pair{senderId, sender}, std::pair{receiverId, receiver}}) {
        SCOPED_TRACE(id);
        const RunRecord back = archive.load(id);
        EXPECT_EQ(back.id, id);
        expectSameRun(back, run);
    }
    // WAL, as two programs storing at once need, and the schema version it was made with.
    archivetest::RawDatabase raw(file);
    EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(raw.integer("PRAGMA user_version"), 4);
    // Counted past the archive's own code: the 120 frames must be rows under the sender's id, not
    // merely come back from load.
    EXPECT_EQ(raw.integer("SELECT count(*) FROM frames WHERE run_id = " + std::to_string(senderId)),
              120);
}

// Stores four runs with differing notes, so a list of notes shows both which runs were found and
// in which order. Stored as 0, 1, 2, 3, they must be listed as 3, 2, 1, 0.
TEST(RunArchive, FindsRunsByNotePortAndLocalDateNewestFirst) {
    archivetest::TempFolder folder;
    RunArchive archive(folder.path() / "runs.sqlite", RunArchive::Access::ReadWrite);
    const char* notes[] = {"Montag, Antenne A", "Dienstag", "Freitag, Antenne A", "Freitag"};
    for (int k = 0; k < 4; ++k) {
        RunRecord run = sampleRun(k);
        run.note = notes[k];
        archive.store(run);
    }
    auto notesOf = [](const std::vector<RunRecord>& runs) {
        std::vector<std::string> found;
        for (const RunRecord& run : runs)
            found.push_back(run.note);
        return found;
    };
    using Notes = std::vector<std::string>;
    EXPECT_EQ(notesOf(archive.list()),
              (Notes{"Freitag", "Freitag, Antenne A", "Dienstag", "Montag, Antenne A"}));
    // The search ignores case and matches part of a note: "antenne a" finds the two notes ending
    // in "Antenne A", again the newer one first.
    EXPECT_EQ(notesOf(archive.list("antenne a")),
              (Notes{"Freitag, Antenne A", "Montag, Antenne A"}));
    // Run 1 started 2026-12-15 09:30 UTC, 10:30 at its offset.
    EXPECT_EQ(notesOf(archive.list("2026-12-15 10:30")), (Notes{"Dienstag"}));
    // No note contains this text, so the run can only be found by its port.
    EXPECT_EQ(notesOf(archive.list("ttyUSB3")), (Notes{"Freitag"}));
    EXPECT_TRUE(archive.list("nirgends").empty());
    EXPECT_TRUE(archive.list().front().frames.empty());  // the list leaves the frames out
}

// A removed run must take its rows in the other tables with it and leave its neighbour alone; both
// are stored in the same file for that reason.
TEST(RunArchive, EditsANoteAndDeletesARunWithItsFrames) {
    archivetest::TempFolder folder;
    const auto file = folder.path() / "runs.sqlite";
    RunArchive archive(file, RunArchive::Access::ReadWrite);
    const std::int64_t kept = archive.store(sampleRun(1));
    const std::int64_t gone = archive.store(sampleRun(2));
    archive.setNote(kept, "nachgetragen: Regen");
    EXPECT_EQ(archive.load(kept).note, "nachgetragen: Regen");
    archive.remove(gone);
    // A run that does not exist is an error for load and for setNote alike, so editing a deleted
    // run's note cannot pass silently.
    EXPECT_THROW(archive.load(gone), archive::ArchiveError);
    EXPECT_THROW(archive.setNote(gone, "x"), archive::ArchiveError);
    archivetest::RawDatabase raw(file);
    // Asked through SQLite directly, because load already throws for the missing run and would not
    // reveal frames or options left behind.
    EXPECT_EQ(raw.integer("SELECT count(*) FROM frames WHERE run_id = " + std::to_string(gone)), 0);
    EXPECT_EQ(
        raw.integer("SELECT count(*) FROM run_options WHERE run_id = " + std::to_string(gone)), 0);
    // The other run still has its 50 frames, so the deletion was limited to one run's id.
    EXPECT_EQ(archive.load(kept).frames.size(), 50u);
}

TEST(RunArchive, CarriesAFileOfTheFirstSchemaForward) {
    archivetest::TempFolder folder;
    const auto file = folder.path() / "runs.sqlite";
    // The macro names a file of SQL, whose text builds the old database with run 7 in it. The
    // temporary connection is closed again before the archive opens the file.
    archivetest::RawDatabase(file).exec(archivetest::fileBytes(KL550R_ARCHIVE_SCHEMA_V1));
    {
        // Opened for reading and writing, since carrying the file forward changes it. The old run
        // is read through the same load as new ones, and the raw check after the block confirms
        // the new version number.
        RunArchive archive(file, RunArchive::Access::ReadWrite);
        const RunRecord old = archive.load(7);
        EXPECT_EQ(old.note, "Montag, Antenne A");
        EXPECT_EQ(old.report.role, eval::LinkRole::Receiver);
        EXPECT_EQ(old.report.counts.good, 97u);
        EXPECT_EQ(old.report.perPercent, 3.0);
        EXPECT_FALSE(old.report.keyUpMs);
        EXPECT_FALSE(old.calibrationFloorMs);  // the first schema had no calibration floor
        ASSERT_EQ(old.frames.size(), 3u);
        // The third frame has sequence 4, not 3: the number comes from the stored row and is not
        // counted up while loading.
        EXPECT_EQ(old.frames[2].sequence, 4u);
        EXPECT_EQ(old.frames[1].status, eval::FrameRecord::Status::Corrupted);
        EXPECT_EQ(old.options.size(), 2u);
        RunRecord next = sampleRun(1);
        // Without a floor in the sample the next comparison would hold between two empty values
        // and prove nothing.
        ASSERT_TRUE(next.calibrationFloorMs);
        // Stores and reloads a new run in the old file, which shows that the field the first
        // schema lacked can now be kept there.
        EXPECT_EQ(archive.load(archive.store(next)).calibrationFloorMs, next.calibrationFloorMs);
    }
    archivetest::RawDatabase raw(file);
    EXPECT_EQ(raw.integer("PRAGMA user_version"), 4);
    // Run 7 from the old file and the one stored above: the old run was kept and not stored twice.
    EXPECT_EQ(raw.integer("SELECT count(*) FROM runs"), 2);
}

// Reading without an archive is no error for list, which gives nothing, but asking for a
// particular run is.
TEST(RunArchive, AMissingFileReadsAsEmptyAndIsNotMade) {
    archivetest::TempFolder folder;
    const auto file = folder.path() / "none.sqlite";
    RunArchive archive(file, RunArchive::Access::ReadOnly);
    EXPECT_TRUE(archive.list().empty());
    EXPECT_THROW(archive.load(1), archive::ArchiveError);
    // Checked last, so it covers the opening as well as list and load: none of them may leave an
    // empty file behind.
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
