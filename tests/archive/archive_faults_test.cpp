// Nothing is lost to a storage fault: for each way the archive can fail, a clear message that
// names the file, the run whole in the fallback JSON file named in the message, and the
// archive's file exactly as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <functional>
#include <random>

#include "archive/run_json.h"
#include "archive/run_storage.h"
#include "archive_test_support.h"
#include "sample_runs.h"

namespace {

namespace fs = std::filesystem;
using archivetest::fileBytes;
using namespace std::chrono_literals;

// A store gives up on a locked archive after this long in these tests.
constexpr auto kBusyTimeout = 300ms;

// The archive is closed on return, so a caller can damage, lock or protect the file without this
// connection in the way. The runs are made from the numbers 0 to runs - 1.
void makeArchive(const fs::path& file, int runs, std::size_t frames) {
    archive::RunArchive archive(file, archive::RunArchive::Access::ReadWrite);
    for (int k = 0; k < runs; ++k)
        archive.store(archivetest::sampleRun(k, frames));
}

// The immutable flag: the one way to keep root (as CI runs) from writing a file.
bool setImmutable(const fs::path& file, bool on) {
    // Reading access is enough for both ioctl calls, and an immutable file could not be opened for
    // writing when the flag has to be cleared again.
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    // The present flags are read first so that only the immutable bit changes: 0x80000 becomes
    // 0x80010 when switched on and 0x80000 again when switched off. If reading fails, done is
    // false and the && below keeps the made-up flags from being written.
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

// Checks one failed store: no id, a message naming archive, fault and fallback, and a complete
// fallback file. A failed ASSERT leaves only this helper, so the calling test still goes on to its
// own checks and its clean-up.
void expectNothingLost(const fs::path& file, const archive::RunRecord& run,
                       const archive::StoreResult& result, const std::string& fault) {
    EXPECT_EQ(result.id, 0);
    EXPECT_NE(result.message.find("'" + file.string() + "'"), std::string::npos) << result.message;
    EXPECT_NE(result.message.find(fault), std::string::npos) << result.message;
    ASSERT_FALSE(result.fallback.empty()) << result.message;
    EXPECT_NE(result.message.find("'" + result.fallback.string() + "'"), std::string::npos)
        << result.message;
    const std::string json = fileBytes(result.fallback);
    // Comparing with runJson shows that the file was written whole, but would not notice something
    // runJson itself leaves out. The note and the number of frames are therefore checked
    // separately against the run.
    EXPECT_EQ(json, archive::runJson(run));
    EXPECT_NE(json.find(archive::jsonString(run.note)), std::string::npos);
    std::size_t frames = 0;
    // Counts the key "sequence", which must appear once per frame and nowhere else in the JSON for
    // the count to hold.
    for (auto at = json.find("\"sequence\""); at != std::string::npos;
         at = json.find("\"sequence\"", at + 1))
        ++frames;
    EXPECT_EQ(frames, run.frames.size());
}

// make gets a path where nothing exists yet and sets up both the file and its fault. undo is also
// called when make returned false, so it must cope with a fault that was only partly made.
struct Fault {
    const char* name;
    const char* messageSays;
    std::function<bool(const fs::path& file)> make;  // false: cannot be made here
    std::function<void(const fs::path& file)> undo = [](const fs::path&) {};
};

TEST(ArchiveFaults, EachFaultGivesAMessageTheRunAsJsonAndLeavesTheFileAlone) {
    // Shared by make and undo of the locked case, which capture it by reference: the connection
    // has to stay open between the two calls.
    archivetest::RawDatabase* holder = nullptr;
    const Fault faults[] = {
        {"read-only file", "read-only",
         [](const fs::path& file) {
             makeArchive(file, 1, 20);
             fs::permissions(
                 file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
             // Permission bits do not stop root, so root needs the immutable flag as well. For
             // other users the first half is true and the flag is left alone.
             return geteuid() != 0 || setImmutable(file, true);
         },
         [](const fs::path& file) { setImmutable(file, false); }},
        {"directory in its place", "no file",
         [](const fs::path& file) { return fs::create_directory(file); }},
        {"locked longer than the timeout", "locked",
         [&holder](const fs::path& file) {
             makeArchive(file, 1, 20);
             holder = new archivetest::RawDatabase(file);
             // BEGIN IMMEDIATE takes SQLite's write lock at once without changing any data, so the
             // store runs into its 300 ms timeout while the file's bytes stay comparable. Deleting
             // the holder closes the connection and ends the lock.
             holder->exec("BEGIN IMMEDIATE");
             return true;
         },
         [&holder](const fs::path&) {
             delete holder;
             holder = nullptr;
         }},
        {"truncated", "damaged",
         [](const fs::path& file) {
             makeArchive(file, 3, 400);
             // The beginning with SQLite's header survives, so the file still looks like a
             // database but lacks pages it refers to.
             fs::resize_file(file, fs::file_size(file) / 3);
             return true;
         }},
        {"garbage", "damaged",
         [](const fs::path& file) {
             // The fixed seed gives the same bytes in every run, so a failure can be repeated.
             std::mt19937 random(7);
             std::string bytes(16384, '\0');
             for (char& byte : bytes)
                 byte = static_cast<char>(random());
             archivetest::writeFile(file, bytes);
             return true;
         }},
        {"newer schema", "newer kl550r",
         [](const fs::path& file) {
             // The temporary connection closes at the end of this statement, before the store
             // opens the file. Version 99 is far above the 4 that the archive gives its own files.
             archivetest::RawDatabase(file).exec(
                 "CREATE TABLE later_runs (id INTEGER PRIMARY KEY); PRAGMA user_version = 99;");
             return true;
         }},
    };
    const archive::RunRecord run = archivetest::sampleRun(5, 300);
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        archivetest::TempFolder folder;
        const fs::path file = folder.path() / "runs.sqlite";
        // A fault that needs rights or a file system feature this machine lacks is noted and
        // passed over. Skipping the whole test instead would drop the remaining faults too.
        if (!fault.make(file)) {
            fault.undo(file);
            std::cout << "[  NOTE    ] " << fault.name << ": cannot be made on this machine\n";
            continue;
        }
        const bool isFile = fs::is_regular_file(file);
        const std::string before = isFile ? fileBytes(file) : "";
        const archive::StoreResult result = archive::storeRun(file, run, kBusyTimeout);
        expectNothingLost(file, run, result, fault.messageSays);
        EXPECT_EQ(result.fallback.parent_path(), folder.path());  // beside the archive
        // EXPECT_TRUE on the comparison, not EXPECT_EQ, keeps a failure from printing the whole
        // binary file.
        if (isFile)
            EXPECT_TRUE(fileBytes(file) == before) << "the archive's file was changed";
        else
            EXPECT_TRUE(fs::is_directory(file));
        // Comes after the comparison, so the file is judged with the fault still in place, and
        // before the folder's destructor, which could not delete an immutable file.
        fault.undo(file);
    }
}

// A full disk: a small file system of its own (root only), filled but for a few KiB. The
// fallback file does not fit beside the archive either, so it goes to the temporary folder.
TEST(ArchiveFaults, AFullDiskSendsTheRunToTheTemporaryFolder) {
    archivetest::TempFolder folder;
    const fs::path disk = folder.path() / "disk";
    fs::create_directory(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    // Declared after folder and so destroyed before it: the file system is detached first, then
    // the folder is removed. This also holds when a check leaves the test early.
    struct Unmount {
        fs::path at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{disk};
    const fs::path file = disk / "runs.sqlite";
    makeArchive(file, 1, 10);
    // Fill what is left but a little.
    {
        std::ofstream filler(disk / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size()))
            ;
    }
    // Gives back 8192 bytes. The run cannot fit into that: the key "sequence" with its quotes has
    // 10 characters, which for 3000 frames makes 30,000 bytes in the JSON alone.
    fs::resize_file(disk / "filler", fs::file_size(disk / "filler") - 8192);
    const std::string before = fileBytes(file);
    const archive::RunRecord run = archivetest::sampleRun(6, 3000);
    const archive::StoreResult result = archive::storeRun(file, run, kBusyTimeout);
    expectNothingLost(file, run, result, "full");
    EXPECT_EQ(result.fallback.parent_path(), fs::temp_directory_path());
    std::error_code error;
    // This fallback lies outside the test's own folder, so nothing else would delete it. The error
    // code keeps a failed removal from throwing.
    fs::remove(result.fallback, error);
    EXPECT_TRUE(fileBytes(file) == before) << "the archive's file was changed";
}

}  // namespace
