// Our component driven by a PumpedMainThread, as a headless program would use it.
#include "comm_candidate.h"

#include "comm/pumped_main_thread.h"

namespace bench {

namespace {

struct PumpedLoop {
    comm::PumpedMainThread thread;

    comm::MainThread& mainThread() { return thread; }
    void handlePending() { thread.pump(); }
    void runUntil(const std::function<bool()>& done) {
        while (!done())
            thread.pumpFor(std::chrono::seconds(1));
    }
    void runFor(double seconds) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end)
            thread.pumpFor(std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()));
    }
};

}  // namespace

std::unique_ptr<Candidate> makeCommCandidate() {
    return std::make_unique<CommCandidate<PumpedLoop>>("kl550r comm");
}

}  // namespace bench
