// Two programs storing runs into one archive at the same time, as two tools on one PC do at
// the end of their runs: every run arrives whole, and no "locked" reaches anyone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "archive_test_support.h"

extern char** environ;

namespace {

struct Writer {
    pid_t pid = -1;
    std::filesystem::path errors;
};

Writer startWriter(const std::filesystem::path& file, const std::string& tag,
                   const std::filesystem::path& errors) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::string program = KL550R_ARCHIVE_WRITER, path = file.string(), count = "100";
    char* argv[] = {program.data(), path.data(), count.data(), const_cast<char*>(tag.c_str()),
                    nullptr};
    Writer writer;
    writer.errors = errors;
    if (posix_spawn(&writer.pid, program.c_str(), &actions, nullptr, argv, environ) != 0)
        writer.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return writer;
}

int exitCodeOf(const Writer& writer) {
    int status = 0;
    if (waitpid(writer.pid, &status, 0) != writer.pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ArchiveConcurrency, TwoProgramsStoreAHundredRunsEachAtOnceAndNoneIsLost) {
    archivetest::TempFolder folder;
    const auto file = folder.path() / "runs.sqlite";
    // Both start on a file that does not exist yet: making it and its schema is contended too.
    const Writer first = startWriter(file, "erster", folder.path() / "first.err");
    const Writer second = startWriter(file, "zweiter", folder.path() / "second.err");
    ASSERT_GT(first.pid, 0);
    ASSERT_GT(second.pid, 0);
    EXPECT_EQ(exitCodeOf(first), 0) << archivetest::fileBytes(first.errors);
    EXPECT_EQ(exitCodeOf(second), 0) << archivetest::fileBytes(second.errors);
    EXPECT_EQ(archivetest::fileBytes(first.errors), "");
    EXPECT_EQ(archivetest::fileBytes(second.errors), "");
    archivetest::RawDatabase raw(file);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM runs"), 200);
    EXPECT_EQ(raw.integer("SELECT count(DISTINCT note) FROM runs WHERE note LIKE 'erster %'"), 100);
    EXPECT_EQ(raw.integer("SELECT count(DISTINCT note) FROM runs WHERE note LIKE 'zweiter %'"),
              100);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM frames"), 200 * 40);
    EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok");
    // No fallback file: every run went into the archive.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        EXPECT_NE(entry.path().extension(), ".json") << entry.path();
}

}  // namespace
