// Stop requests on POSIX: SIGINT and SIGTERM, noted in a flag the main loop polls.
#include <atomic>
#include <csignal>

#include "linktest_interrupt.h"

namespace linktest {
namespace {

std::atomic<int> interruptedByNumber{0};

void onSignal(int number) {
    interruptedByNumber = number;
}

}  // namespace

void watchForInterrupt() {
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}

int interruptedBy() {
    return interruptedByNumber;
}

}  // namespace linktest
