// Why connecting failed, from real refusals: a pseudo-terminal the user may not open, one that
// another program holds, a path that does not exist, a network port nobody serves.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "comm/comm_error.h"
#include "comm/device.h"
#include "connect_failure.h"
#include "pseudo_terminal.h"
#include "test_wait.h"

namespace {

using app::ComPortChoice;

// The customary id of "nobody" on Linux, used for both the user and the group.
constexpr uid_t kNobody = 65534;

// A port the user chose earlier, with an empty label; with this source the explanation speaks
// about the named device.
ComPortChoice kept(const std::string& device) {
    return {ComPortChoice::Source::Kept, device, {}};
}

// Opens `device` as the tool does; the failure as the port reports it (the network opener
// raises its own, with the reason in the message).
comm::CommError openFailure(const std::string& device) {
    // The opener has two ways to fail: no device with the system's error number left here, or an
    // exception of its own. Both come back as one CommError.
    int error = 0;
    try {
        const std::shared_ptr<comm::Device> opened = comm::openDevice(device, error);
        // If the device did open, the number is 0, so a test that expects a certain error fails
        // visibly. The device itself is released on return.
        return comm::CommError("Unable to open specified device", comm::CommErrorKind::Open,
                               opened ? 0 : error);
    } catch (const comm::CommError& raised) {
        return raised;
    }
}

std::string groupOf(const std::string& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    const group* entry = ::getgrgid(status.st_gid);
    // A group id without an entry in the group database is given as its number.
    return entry == nullptr ? std::to_string(status.st_gid) : entry->gr_name;
}

// Runs `attempt` in a child that may not open the pty (root drops to "nobody"; anyone else
// takes the permissions away) and returns what it wrote.
std::string inChildWithoutAccess(const std::string& path,
                                 const std::function<std::string()>& attempt) {
    // The child's text comes back through this pipe, because the child's memory, test results
    // included, is its own after the fork.
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        // Root would pass any permission check, so it has to change its identity. The groups go
        // first and the user last: after setuid() the process has no right left to change its
        // groups, and one kept group could still open the pty. An ordinary owner is refused by
        // mode 0 as well.
        const bool dropped = ::getuid() == 0 ? ::setgroups(0, nullptr) == 0 &&
                                                   ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0
                                             : ::chmod(path.c_str(), 0) == 0;
        const std::string text = dropped ? attempt() : "could not give up access";
        // The child leaves through _exit(), so it runs no exit handlers and does not flush output
        // buffers copied from the parent, which would print their content twice.
        const ssize_t written = ::write(pipeEnds[1], text.data(), text.size());
        ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    std::string text;
    char buffer[512];
    // The loop ends when no write end is open any more, which is why the parent closes its own
    // first. Reading comes before waitpid(), so a child with a long text cannot block on a full
    // pipe.
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    ::waitpid(child, nullptr, 0);
    return text;
}

TEST(ConnectFailure, AccessDeniedNamesTheOwningGroupAndHowToJoinIt) {
    testsupport::PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    // Looked up before the child may take the permissions away; chmod() leaves the owning group as
    // it is.
    const std::string group = groupOf(pty.path());
    const std::string text = inChildWithoutAccess(pty.path(), [&] {
        const comm::CommError error = openFailure(pty.path());
        // An assertion in the child would not reach the parent's result, so an unexpected error is
        // sent as text and shows up in the comparison below.
        if (error.osError() != EACCES)
            return "open gave error " + std::to_string(error.osError());
        // The user name is given, so the expected advice does not depend on who runs the test.
        return app::ConnectFailureExplainer("/proc", "alice").explain(error, kept(pty.path()), {});
    });
    EXPECT_EQ(text, "Keine Berechtigung für " + pty.path() + ": Zugriff hat die Gruppe \"" + group +
                        "\". Abhilfe: sudo usermod -aG " + group +
                        " alice, danach ab- und wieder anmelden.");
}

TEST(ConnectFailure, BusyNamesTheProgramThatHoldsThePort) {
    testsupport::PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    // Another serial program: it has the port open and locked.
    const pid_t holder = ::fork();
    if (holder == 0) {
        // Opened without close-on-exec, so the descriptor and its lock outlive execlp() and belong
        // to "sleep". O_NOCTTY keeps the pty from becoming the child's controlling terminal.
        const int fd = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            ::_exit(1);
        ::execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The name turns into "sleep" only with execlp(), which comes after flock(), so once this
    // holds the lock is in place too.
    const auto holdsIt = [&] {
        for (const app::DeviceHolder& found : app::deviceHolders(pty.path()))
            if (found.pid == holder && found.name == "sleep")
                return true;
        return false;
    };
    // An expectation and not an assertion: the test must go on to the end, where the child is
    // killed and collected.
    EXPECT_TRUE(testsupport::waitFor(holdsIt));
    const comm::CommError error = openFailure(pty.path());
    EXPECT_EQ(error.osError(), EBUSY);
    EXPECT_EQ(app::ConnectFailureExplainer().explain(error, kept(pty.path()), {}),
              pty.path() + " wird benutzt von sleep (PID " + std::to_string(holder) + ").");
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
}

// A process in a mount namespace of its own (a container, a sandbox with its own /dev/pts) shows
// its files under names that may equal ours: a name alone does not make it a holder.
TEST(ConnectFailure, AFileOfTheSameNameInAnotherMountNamespaceIsNotOurs) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kl550r-holders-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Two ordinary files are enough here, since only the names and the files behind them matter.
    // The stranger will have "other" open under the name "port".
    const std::string node = (folder / "port").string();
    const std::string other = (folder / "other").string();
    for (const std::string& path : {node, other})
        ::close(::open(path.c_str(), O_CREAT | O_WRONLY, 0600));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t stranger = ::fork();
    if (stranger == 0) {
        // Its own view: `other` mounted over the name `port`, which it then holds open.
        const bool own = ::unshare(CLONE_NEWNS) == 0 &&
                         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                         ::mount(other.c_str(), node.c_str(), nullptr, MS_BIND, nullptr) == 0;
        // The mounts above are made private before the bind mount; with shared mounts it would
        // spread to the parent's namespace and cover the real "port" there as well.
        const int fd = own ? ::open(node.c_str(), O_RDONLY) : -1;
        const char status = fd >= 0 ? 'y' : 'n';
        if (::write(ready[1], &status, 1) != 1 || fd < 0)
            ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char status = 'n';
    // A child that dies without a word closes the pipe and read() returns 0, so the test cannot
    // hang here. This needs the parent's own write end to be closed already.
    const bool started = ::read(ready[0], &status, 1) == 1 && status == 'y';
    ::close(ready[0]);
    std::vector<app::DeviceHolder> holders;
    // Asked while the stranger still runs and holds its file; after the kill the test would prove
    // nothing.
    if (started)
        holders = app::deviceHolders(node);
    ::kill(stranger, SIGKILL);
    ::waitpid(stranger, nullptr, 0);
    std::filesystem::remove_all(folder);
    // Skipping returns at once, so it comes after the child is collected and the folder removed.
    if (!started)
        GTEST_SKIP() << "no right to make a mount namespace here";
    for (const app::DeviceHolder& holder : holders)
        EXPECT_NE(holder.pid, stranger) << "named for a file it only calls by our file's name";
}

// Port 0 in the zeroed address lets the system pick a free port, and getsockname() tells which.
// Once the listener is closed, connecting there is refused at once instead of running into a
// timeout.
std::uint16_t closedLoopbackPort() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(listener);
    return ntohs(address.sin_port);
}

TEST(ConnectFailure, MissingDevicesNoPortsAndSilentServersAreNamed) {
    const std::string missing =
        (std::filesystem::temp_directory_path() / ("kl550r-missing-" + std::to_string(::getpid())))
            .string();
    const std::string url = "rfc2217://127.0.0.1:" + std::to_string(closedLoopbackPort());
    std::vector<comm::PortInfo> two(2);
    two[0].node = "/dev/ttyS1";
    two[1].node = "/dev/ttyUSB0";
    struct Case {
        ComPortChoice choice;
        std::vector<comm::PortInfo> found;
        std::string reason;
    };
    // Each reason is only the beginning of the expected text: the one for the server ends at the
    // bracket, since the system's own message follows.
    const Case cases[] = {
        {kept(missing), two,
         missing + " gibt es nicht. Vorhandene Schnittstellen: /dev/ttyS1, /dev/ttyUSB0."},
        {kept(missing),
         {},
         missing + " gibt es nicht. Es wurde keine serielle Schnittstelle gefunden."},
        {{},
         {},
         "Es wurde keine serielle Schnittstelle gefunden. Unter Options › Schnittstellen "
         "lässt sich ein Gerät oder eine rfc2217://-Adresse angeben."},
        {kept(url), two, "Unter " + url + " hat kein RFC-2217-Server geantwortet ("},
    };
    const app::ConnectFailureExplainer explainer;
    for (const Case& c : cases) {
        // An empty choice has no device to open, so the missing path supplies a real error. The
        // explanation must still follow the choice and say that no port was found, without naming
        // that path.
        const comm::CommError error =
            openFailure(c.choice.device.empty() ? missing : c.choice.device);
        EXPECT_NE(error.osError(), 0) << c.choice.device;
        // rfind() with position 0 looks only at the start of the text, so 0 means that the text
        // begins with the reason.
        EXPECT_EQ(explainer.explain(error, c.choice, c.found).rfind(c.reason, 0), 0u)
            << explainer.explain(error, c.choice, c.found);
    }
    // A front end without the port dialog names its own way of choosing a port.
    const app::ConnectFailureExplainer withoutDialog("/proc", {}, "Mit --com1 geht es.");
    EXPECT_EQ(withoutDialog.explain(openFailure(missing), {}, {}),
              "Es wurde keine serielle Schnittstelle gefunden. Mit --com1 geht es.");
}

}  // namespace
