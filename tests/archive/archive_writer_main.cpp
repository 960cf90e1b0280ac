// Not a test by itself: stores COUNT made-up runs, one after another, each through its own
// opening of the archive as a program that ends a run does, and says on standard error what
// went wrong. archive_concurrency_test runs two of these at once.
//   archive_writer FILE COUNT TAG
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/run_storage.h"
#include "sample_runs.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: archive_writer FILE COUNT TAG\n", stderr);
        return 2;
    }
    const int count = std::atoi(argv[2]);
    int failed = 0;
    for (int k = 0; k < count; ++k) {
        archive::RunRecord run = archivetest::sampleRun(k, 40);
        run.note = std::string(argv[3]) + " " + std::to_string(k);
        const archive::StoreResult result = archive::storeRun(argv[1], run);
        if (result.id == 0) {
            std::fprintf(stderr, "%s\n", result.message.c_str());
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
