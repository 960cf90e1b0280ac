// The HTML report shows the archive's figures, is one self-contained file, and keeps a user's
// note as text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "archive/html_report.h"
#include "archive/run_archive.h"
#include "archive_test_support.h"
#include "sample_runs.h"

namespace {

using archive::RunArchive;

// One figure as the report's data attributes give it; value stays text so that an empty one can be
// told from zero.
struct Cell {
    std::string run, figure, value;
};

std::vector<Cell> figureCells(const std::string& html) {
    // The three attributes must stand side by side in this order. The value may be empty, while
    // run and figure may not. The delimiter re is needed because the pattern contains )" itself,
    // which would end a plain raw string.
    static const std::regex kCell(
        R"re(data-run="(\d+)" data-figure="([a-z0-9_]+)" data-value="([^"]*)")re");
    std::vector<Cell> cells;
    for (std::sregex_iterator it(html.begin(), html.end(), kCell), end; it != end; ++it)
        cells.push_back({(*it)[1], (*it)[2], (*it)[3]});
    return cells;
}

TEST(HtmlReport, ItsFiguresAreTheArchivesOwn) {
    archivetest::TempFolder folder;
    const auto file = folder.path() / "runs.sqlite";
    std::vector<std::int64_t> ids;
    {
        RunArchive archive(file, RunArchive::Access::ReadWrite);
        for (int seed : {1, 2, 3})
            ids.push_back(archive.store(archivetest::sampleRun(seed, 80)));
    }
    RunArchive archive(file, RunArchive::Access::ReadOnly);
    std::vector<archive::RunRecord> runs;
    for (std::int64_t id : ids)
        runs.push_back(archive.load(id));
    archivetest::RawDatabase raw(file);
    // One run gives the single report, three give the comparison. With 25 figures per run that
    // makes 25 and 75 cells, of which more than 18 and 54 must hold a value.
    for (std::size_t count : {std::size_t{1}, runs.size()}) {
        SCOPED_TRACE(count);
        const std::string html = archive::htmlReport(
            std::vector<archive::RunRecord>(runs.begin(), runs.begin() + count));
        const std::vector<Cell> cells = figureCells(html);
        ASSERT_EQ(cells.size(), 25 * count);
        std::size_t measured = 0;
        for (const Cell& cell : cells) {
            SCOPED_TRACE(cell.figure);
            // The figure's name is used directly as a column name, so each data-figure must match
            // a column of runs; otherwise the query throws.
            const std::optional<double> stored =
                raw.real("SELECT " + cell.figure + " FROM runs WHERE id = " + cell.run);
            // NULL in the database must show as an empty value, not as 0.
            if (!stored) {
                EXPECT_EQ(cell.value, "");
                continue;
            }
            ++measured;
            // Compared exactly: the report has to write enough digits for the text to turn back
            // into the very same double.
            EXPECT_EQ(std::strtod(cell.value.c_str(), nullptr), *stored);
        }
        EXPECT_GT(measured, 18 * count);
        EXPECT_EQ(html.find("Δ #2 − #1") != std::string::npos, count > 1);
    }
}

TEST(HtmlReport, IsOneFileThatFetchesNothingAndShowsNotesAsText) {
    std::vector<archive::RunRecord> runs = {archivetest::sampleRun(1), archivetest::sampleRun(2)};
    // These runs never went through an archive, which would have given them their ids.
    runs[0].id = 1;
    runs[1].id = 2;
    runs[1].note = "<script>alert(1)</script> & <b>fett</b>";
    std::string html = archive::htmlReport(runs);
    // Lower case throughout lets one search find a tag or attribute in any spelling. The cast to
    // unsigned char is needed because tolower is undefined for negative values, which the bytes of
    // "Δ" can be.
    for (char& ch : html)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // "<script" also covers the note of the second run, whose markup would be found here if it
    // were not escaped.
    for (const char* outside :
         {"http:", "https:", "src=", "href=", "<link", "<script", "url(", "@import", "<img"})
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; &lt;b&gt;fett&lt;/b&gt;"),
              std::string::npos);
    EXPECT_NE(html.find("<svg"), std::string::npos);
    EXPECT_NE(html.find("<html lang=\"de\">"), std::string::npos);
}

}  // namespace
