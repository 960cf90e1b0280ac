// kl550r-linktest keeps every run in the archive when it ends (finished, interrupted, failed),
// and what it keeps is what it reported; a storage fault sends the run to a JSON file the
// message names.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <regex>

#include "archive/run_archive.h"
#include "sim/background_simulator.h"
#include "test_wait.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The default exit code of -1 stands for a child that never ran or did not exit by itself, so no
// test expecting 0, 1 or 130 takes it for a result.
struct Outcome {
    int exitCode = -1;
    std::string output;  // standard output
    std::string errors;  // standard error
};

// Reads until `read` returns 0 (end of file) or a negative value (error). On a pipe, the end comes
// only once every copy of the write end is closed.
std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t count; (count = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(count));
    return text;
}

// Runs kl550r-linktest with `arguments`; `whileRunning` is called with its process id once it
// has started (to signal it), and the result returned once it has ended.
Outcome runLinkTest(const std::vector<std::string>& arguments,
                    const std::function<void(pid_t)>& whileRunning = {}) {
    // `execv` wants mutable pointers and a closing null. The entries borrow the strings in
    // `arguments`, which outlive the call.
    std::vector<char*> argv{const_cast<char*>(KL550R_LINKTEST)};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // A writable array, since `mkstemp` replaces the six X in place; `unlink` later needs the
    // resulting name. Standard error goes to a file rather than a second pipe, so that draining
    // standard output alone is enough and the child cannot block on unread messages.
    char errorsName[] = "/tmp/kl550r-linktest-errors-XXXXXX";
    const int errors = mkstemp(errorsName);
    int out[2];
    if (errors < 0 || pipe(out) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        execv(KL550R_LINKTEST, argv.data());
        // Reached only if `execv` failed. `_exit` leaves the forked copy without running the test
        // process's exit handlers or flushing its buffers twice.
        _exit(127);
    }
    // The parent must drop its own write end, or `readAll` would wait forever for the end of the
    // pipe.
    close(out[1]);
    // The callback runs before the pipe is read, so it must not wait for the child to end.
    if (whileRunning)
        whileRunning(pid);
    Outcome outcome;
    // Reading comes before `waitpid`: a child blocked on a full pipe would never exit.
    outcome.output = readAll(out[0]);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The child wrote through a duplicate of this descriptor and so moved the shared file offset;
    // without rewinding, the read would start behind its messages.
    lseek(errors, 0, SEEK_SET);
    outcome.errors = readAll(errors);
    close(errors);
    unlink(errorsName);
    return outcome;
}

// Takes the first match of the field, so `"good": 20` yields 20.0. A missing field yields -1,
// which no count equals, so the comparison in the test fails.
double jsonNumber(const std::string& json, const std::string& field) {
    const std::regex pattern("\"" + field + "\": (-?[0-9.]+)");
    std::smatch match;
    if (!std::regex_search(json, match, pattern))
        return -1;
    return std::stod(match[1]);
}

// The process id keeps test processes running side by side apart. Tests within one process reuse
// the same path one after another, hence the clearing on construction as well as on destruction.
class TempFolder {
  public:
    TempFolder()
        : path_(fs::temp_directory_path() /
                ("kl550r-linktest-archive-" + std::to_string(getpid()))) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Loads the first run listed for `note`, so each test gives its runs distinct notes. Without a
// match it records a failure and returns an empty record, because gtest's fatal assertions work
// only in functions returning void.
archive::RunRecord storedRun(const fs::path& file, const std::string& note) {
    archive::RunArchive runs(file, archive::RunArchive::Access::ReadOnly);
    for (const archive::RunRecord& run : runs.list(note))
        return runs.load(run.id);
    ADD_FAILURE() << "no run noted " << note;
    return {};
}

TEST(LinkTestArchive, AFinishedTestIsStoredAsItWasReported) {
    TempFolder folder;
    const std::string file = (folder.path() / "runs.sqlite").string();
    sim::BackgroundSimulator simulator;
    // `runLinkTest` blocks until its process ends, so the receiver needs its own thread. Should an
    // assertion leave the test early, the future's destructor waits for that thread before the
    // simulator and folder it uses are destroyed.
    auto receiver = std::async(std::launch::async, [&] {
        return runLinkTest({"--port", simulator.urlB(), "--role", "receiver", "--timeout", "20",
                            "--json", "--archive", file, "--note", "Empfänger Dach"});
    });
    // DSR at modem B is the sign that the receiver has its port; a sender started earlier could
    // transmit frames nobody counts.
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            return simulator.inspect([](sim::Simulator& s) { return s.link().b().lines().dsr; });
        },
        30s));
    const Outcome sender = runLinkTest({"--port", simulator.urlA(), "--frames", "20", "--json",
                                        "--archive", file, "--note", "Sender Dach"});
    const Outcome received = receiver.get();
    ASSERT_EQ(sender.exitCode, 0) << sender.errors;
    ASSERT_EQ(received.exitCode, 0) << received.errors;
    for (const auto& [note, printed] :
         {std::pair{"Empfänger Dach", received}, std::pair{"Sender Dach", sender}}) {
        SCOPED_TRACE(note);
        const archive::RunRecord run = storedRun(file, note);
        EXPECT_NE(
            printed.errors.find("stored as run " + std::to_string(run.id) + " in '" + file + "'"),
            std::string::npos)
            << printed.errors;
        EXPECT_EQ(run.outcome, "completed");
        EXPECT_EQ(run.reason, "");
        EXPECT_EQ(run.port.rfc2217Url, run.port.name);
        EXPECT_EQ(run.lineSettings, "9600 8N1");
        EXPECT_LE(run.startedAt, run.endedAt);
        const eval::LinkTestReport& r = run.report;
        EXPECT_EQ(static_cast<double>(r.sent), jsonNumber(printed.output, "sent"));
        EXPECT_EQ(static_cast<double>(r.counts.good), jsonNumber(printed.output, "good"));
        EXPECT_EQ(static_cast<double>(r.counts.lost), jsonNumber(printed.output, "lost"));
        // The tolerance is half a unit of the third decimal: 1.2344 stored and 1.234 printed
        // differ by 0.0004 and still agree.
        EXPECT_NEAR(r.elapsedSeconds, jsonNumber(printed.output, "elapsed_s"), 0.0005);
        EXPECT_NEAR(r.serialLineBytesPerSecond,
                    jsonNumber(printed.output, "serial_line_bytes_per_s"), 0.0005);
        EXPECT_EQ(run.frames.size(), 20u);
        EXPECT_EQ(std::string(eval::roleKey(r.role)), run.options.front().second);
    }
    EXPECT_EQ(storedRun(file, "Empfänger Dach").report.perPercent, 0.0);
}

TEST(LinkTestArchive, InterruptedAndFailedTestsAreStoredWithTheirOutcome) {
    TempFolder folder;
    const std::string file = (folder.path() / "runs.sqlite").string();
    sim::BackgroundSimulator simulator;
    // With 100,000 frames the test is still under way when the signal arrives.
    const Outcome interrupted = runLinkTest(
        {"--port", simulator.urlA(), "--frames", "100000", "--archive", file, "--note", "Abbruch"},
        [&](pid_t pid) {
            // Waiting for bytes on air puts the signal into the running transmission rather than
            // the program's start. The result is not checked: the signal goes out even after a
            // timeout, so that the child ends.
            testsupport::waitFor(
                [&] {
                    return simulator.inspect([](sim::Simulator& s) {
                        return s.link().a().counters().sentOnAir;
                    }) > 0;
                },
                30s);
            kill(pid, SIGINT);
        });
    // 130 is 128 plus SIGINT's number 2. It also shows that the program exited by itself, as death
    // by the signal would give -1.
    EXPECT_EQ(interrupted.exitCode, 130);
    const archive::RunRecord stopped = storedRun(file, "Abbruch");
    EXPECT_EQ(stopped.outcome, "interrupted");
    EXPECT_EQ(stopped.reason, "interrupted by SIGINT");
    EXPECT_FALSE(stopped.report.finished);
    // Port 9 on loopback: nothing listens there, the connection is refused.
    const Outcome failed =
        runLinkTest({"--port", "rfc2217://127.0.0.1:9", "--archive", file, "--note", "kein Port"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(storedRun(file, "kein Port").outcome, "port_failed");
    // A profile and a sweep that cannot open their port are kept too, as failed, with why.
    for (const auto& [mode, note] :
         {std::pair{std::vector<std::string>{"--profile"}, "Profil ohne Port"},
          std::pair{std::vector<std::string>{"--sweep", "pause=0:50:25"}, "Sweep ohne Port"}}) {
        std::vector<std::string> arguments{
            "--port", "rfc2217://127.0.0.1:9", "--archive", file, "--note", note};
        arguments.insert(arguments.end(), mode.begin(), mode.end());
        EXPECT_EQ(runLinkTest(arguments).exitCode, 1) << note;
        const archive::RunRecord run = storedRun(file, note);
        // The mode's first argument selects the expected kind, so `--sweep` with its range expects
        // "sweep".
        EXPECT_EQ(run.kind, mode.front() == "--profile" ? "profile" : "sweep");
        EXPECT_EQ(run.outcome, "failed");
        EXPECT_FALSE(run.reason.empty());
    }
}

TEST(LinkTestArchive, WithoutArchiveOptionTheUsersArchiveAndOnAFaultAJsonFile) {
    TempFolder folder;
    // The user's archive, from XDG_DATA_HOME, is made with its folder.
    setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
    const Outcome stored = runLinkTest({"--port", "rfc2217://127.0.0.1:9", "--note", "daheim"});
    EXPECT_EQ(stored.exitCode, 1);
    const fs::path users = folder.path() / "kl550r" / "runs.sqlite";
    EXPECT_EQ(storedRun(users, "daheim").outcome, "port_failed");
    // A folder where the archive should be: the run goes to a JSON file beside it, named.
    const fs::path blocked = folder.path() / "blocked.sqlite";
    // A directory cannot be opened as a database file, which forces the storage fault.
    fs::create_directory(blocked);
    const Outcome fallback =
        runLinkTest({"--port", "rfc2217://127.0.0.1:9", "--archive", blocked.string()});
    EXPECT_EQ(fallback.exitCode, 1);
    // The group captures the path between the quotes, used below to check the file's folder and
    // existence.
    const std::regex named("written to '([^']+\\.json)' instead");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(fallback.errors, match, named)) << fallback.errors;
    // The message must also name the archive that could not be used.
    const std::string quoted = std::string("'").append(blocked.string()).append("'");
    EXPECT_NE(fallback.errors.find(quoted), std::string::npos);
    EXPECT_EQ(fs::path(match[1].str()).parent_path(), folder.path());
    EXPECT_TRUE(fs::is_regular_file(match[1].str()));
}

}  // namespace
