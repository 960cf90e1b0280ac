#include "modem_watcher.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <chrono>

namespace comm::posix {

namespace {

constexpr auto kResignalInterval = std::chrono::milliseconds(5);

int wakeSignal() {
    return SIGRTMIN + 4;
}

extern "C" void interruptWait(int) {}

void installWakeHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = interruptWait;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: the blocked ioctl must return EINTR
        sigaction(wakeSignal(), &action, nullptr);
    });
}

}  // namespace

ModemWatcher::ModemWatcher(std::function<int()> waitForChange, std::function<void(int)> report)
    : waitForChange_(std::move(waitForChange)), report_(std::move(report)) {
    installWakeHandler();
    thread_ = std::thread([this] { run(); });
}

ModemWatcher::~ModemWatcher() {
    stop();
}

void ModemWatcher::run() {
    // The creating thread may block signals; this one must receive the wake-up.
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, wakeSignal());
    pthread_sigmask(SIG_UNBLOCK, &wake, nullptr);

    while (!stopping_.load()) {
        const int result = waitForChange_();
        if (stopping_.load() || result == EINTR)
            continue;
        report_(result);
        if (result != 0)
            break;
    }
    std::lock_guard lock(mutex_);
    finished_ = true;
    ended_.notify_all();
}

void ModemWatcher::stop() {
    if (!thread_.joinable())
        return;
    stopping_.store(true);
    {
        std::unique_lock lock(mutex_);
        while (!finished_) {
            pthread_kill(thread_.native_handle(), wakeSignal());
            ended_.wait_for(lock, kResignalInterval, [this] { return finished_; });
        }
    }
    thread_.join();
}

}  // namespace comm::posix
