#include "modem_watcher.h"

#include <pthread.h>
#include <signal.h>

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace comm::posix {

namespace {

constexpr auto kResignalInterval = std::chrono::milliseconds(5);
// How long after a reported change the wait is ended once for a second look at the counts.
constexpr long kSecondLookNs = 20'000'000;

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

    // The timer for the second look signals this thread only. Without it (no timer left in
    // the system) the watcher still works, as the serial core's wait alone does.
    timer_t secondLook{};
    sigevent notify{};
    notify.sigev_notify = SIGEV_THREAD_ID;
    notify.sigev_signo = wakeSignal();
    notify._sigev_un._tid = ::gettid();  // sigev_notify_thread_id, which glibc 2.36 lacks
    const bool haveTimer = timer_create(CLOCK_MONOTONIC, &notify, &secondLook) == 0;

    while (!stopping_.load()) {
        const int result = waitForChange_();
        if (stopping_.load() || result == EINTR)
            continue;
        report_(result);
        if (result != 0)
            break;
        if (haveTimer) {
            itimerspec once{};
            once.it_value.tv_nsec = kSecondLookNs;
            timer_settime(secondLook, 0, &once, nullptr);
        }
    }
    if (haveTimer)
        timer_delete(secondLook);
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
