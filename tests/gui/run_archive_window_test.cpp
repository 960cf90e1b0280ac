// The "Messreihen" window offscreen: the Options menu opens it on the user's archive, it lists
// the runs, and its filter narrows the list.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

#include "archive/run_archive.h"
#include "main_window_fixture.h"
#include "run_archive_window.h"

namespace guitest {
namespace {

// Fills an archive with three runs and checks that the window lists them and narrows them by a
// filter, and that the Options menu opens the window on the user's own archive. The writing
// archive object ends with storeRuns(), before the window opens the same file. The run stored last
// is expected in row 0.
void storeRuns(const std::filesystem::path& file) {
    archive::RunArchive runs(file, archive::RunArchive::Access::ReadWrite);
    for (const char* note : {"Montag, Antenne A", "Freitag, Antenne B", "Dienstag"}) {
        archive::RunRecord run;
        run.port.name = "/dev/ttyUSB0";
        run.outcome = "completed";
        run.report.sent = 60;
        // 54 good out of 60 sent leaves 6 lost, the 10.0 percent that the table shows as "10,00
        // %".
        run.report.counts.good = 54;
        run.report.perPercent = 10.0;
        run.note = note;
        runs.store(run);
    }
}

TEST_F(MainWindowTest, OptionsMenuOpensTheRunArchiveWindowOnTheUsersArchive) {
    control<QAction>("MRunArchive")->trigger();
    auto* runs = window->findChild<app::RunArchiveWindow*>("runArchiveWindow");
    ASSERT_NE(runs, nullptr);
    EXPECT_TRUE(runs->isVisible());
    EXPECT_EQ(runs->model().archiveFile(), app::RunArchiveModel::userArchive());
    EXPECT_EQ(runs->windowTitle(), "Messreihen");
}

TEST(RunArchiveWindow, ListsTheRunsAndItsFilterNarrowsThem) {
    application();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "kl550r-run-archive-window";
    // A folder left behind by an aborted run would add its rows to the three expected below.
    std::filesystem::remove_all(folder);
    storeRuns(folder / "runs.sqlite");
    app::RunArchiveWindow runs(folder / "runs.sqlite");
    runs.reload();
    auto* table = find<QTableWidget>(runs, "runs");
    EXPECT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->item(0, 6)->text(), "Dienstag");
    EXPECT_EQ(table->item(0, 5)->text(), "10,00 %");
    // The lower-case text finds "Antenne A" and "Antenne B" but not "Dienstag", so two of three
    // rows remain.
    find<QLineEdit>(runs, "filter")->setText("antenne");
    EXPECT_EQ(table->rowCount(), 2);
    EXPECT_TRUE(find<QLabel>(runs, "note")->text().startsWith("2 Messreihen"));
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace guitest
