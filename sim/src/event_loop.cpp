/*
 * Waits on epoll for descriptors, timers and actions posted from other threads, and runs their
 * handlers one after another on the thread that calls run. The timerfd is set to the earliest due
 * time in each round, and the eventfd wakes the loop for posted actions. Only the posted list is
 * guarded by a mutex; timers and watches have no lock and belong to the loop's thread.
 */
#include "sim/event_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

namespace sim {
namespace {

// Tokens for the loop's own descriptors; watched descriptors get tokens from 1 upwards.
constexpr std::uint64_t kTimerToken = ~std::uint64_t{0};
constexpr std::uint64_t kWakeToken = kTimerToken - 1;

// Reads errno, so it must be called before anything else can change it.
[[noreturn]] void throwErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void addToEpoll(int epollFd, int fd, std::uint32_t events, std::uint64_t token) {
    epoll_event event{};
    event.events = events;
    event.data.u64 = token;
    if (epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event) != 0)
        throwErrno("epoll_ctl add");
}

}  // namespace

EventLoop::EventLoop() {
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    timerFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epollFd_ < 0 || timerFd_ < 0 || wakeFd_ < 0) {
        // close may overwrite errno, so the cause is saved first. The descriptors are closed by
        // hand because the destructor does not run for an object whose constructor throws.
        const int error = errno;
        for (int fd : {epollFd_, timerFd_, wakeFd_}) {
            if (fd >= 0)
                close(fd);
        }
        errno = error;
        throwErrno("event loop");
    }
    addToEpoll(epollFd_, timerFd_, EPOLLIN, kTimerToken);
    addToEpoll(epollFd_, wakeFd_, EPOLLIN, kWakeToken);
}

EventLoop::~EventLoop() {
    close(wakeFd_);
    close(timerFd_);
    close(epollFd_);
}

Time EventLoop::now() const {
    // steady_clock is CLOCK_MONOTONIC on Linux, the clock the timerfd runs on.
    return std::chrono::duration_cast<Time>(std::chrono::steady_clock::now().time_since_epoch());
}

TimerId EventLoop::callAt(Time when, std::function<void()> action) {
    return timers_.add(when, std::move(action));
}

void EventLoop::watch(int fd, std::uint32_t events, FdHandler handler) {
    // Events are matched by token and not by descriptor number. If a number is closed and reused
    // within one batch, events left over for the old watch carry the old token and find nothing.
    auto entry = std::make_shared<Watch>(Watch{fd, ++lastToken_, std::move(handler)});
    addToEpoll(epollFd_, fd, events, entry->token);
    byToken_.emplace(entry->token, entry);
    byFd_[fd] = std::move(entry);
}

void EventLoop::setEvents(int fd, std::uint32_t events) {
    const auto found = byFd_.find(fd);
    if (found == byFd_.end())
        return;
    epoll_event event{};
    event.events = events;
    event.data.u64 = found->second->token;
    if (epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd, &event) != 0)
        throwErrno("epoll_ctl mod");
}

void EventLoop::unwatch(int fd) {
    const auto found = byFd_.find(fd);
    if (found == byFd_.end())
        return;
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
    byToken_.erase(found->second->token);
    byFd_.erase(found);
}

void EventLoop::run() {
    std::array<epoll_event, 32> events{};
    while (!stopped_) {
        // Set again in each round, since handlers and actions may have added or cancelled timers.
        armTimer();
        const int count = epoll_wait(epollFd_, events.data(), static_cast<int>(events.size()), -1);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("epoll_wait");
        }
        for (int i = 0; i < count && !stopped_; ++i)
            dispatch(events[i].data.u64, events[i].events);
        runDueTimers();
    }
    // Lets run be called again. A stop posted before run is kept in the list and ends the next run
    // in its first round.
    stopped_ = false;
}

void EventLoop::stop() {
    // Posting makes stopped_ change on the loop's own thread and also wakes a loop that is waiting
    // in epoll_wait.
    post([this] { stopped_ = true; });
}

void EventLoop::post(std::function<void()> action) {
    {
        const std::lock_guard lock(postedMutex_);
        posted_.push_back(std::move(action));
    }
    const std::uint64_t one = 1;
    // A full eventfd counter already means "wake up", so a failed write loses nothing.
    [[maybe_unused]] const auto written = write(wakeFd_, &one, sizeof one);
}

void EventLoop::runPosted() {
    std::vector<std::function<void()>> actions;
    {
        const std::lock_guard lock(postedMutex_);
        // The list is swapped out so that actions run without the lock and may call post
        // themselves; what they post runs in a later round.
        actions.swap(posted_);
    }
    for (auto& action : actions)
        action();
}

void EventLoop::dispatch(std::uint64_t token, std::uint32_t events) {
    if (token == kTimerToken) {
        std::uint64_t expirations = 0;
        [[maybe_unused]] const auto got = read(timerFd_, &expirations, sizeof expirations);
        return;
    }
    if (token == kWakeToken) {
        std::uint64_t count = 0;
        // Reading resets the counter, otherwise epoll would report it again at once. It comes
        // before runPosted, so a post made in between causes one more wake-up and is not missed.
        [[maybe_unused]] const auto got = read(wakeFd_, &count, sizeof count);
        runPosted();
        return;
    }
    const auto found = byToken_.find(token);
    if (found == byToken_.end())
        return;  // unwatched earlier in this batch
    // This copy keeps the handler alive while it runs, even if it unwatches its own descriptor.
    const std::shared_ptr<Watch> entry = found->second;
    entry->handler(events);
}

void EventLoop::runDueTimers() {
    while (!stopped_) {
        // Timers are taken one at a time against a fresh clock, so an action can still cancel a
        // later timer, and one it adds that is already due runs in this same call.
        auto action = timers_.takeDue(now());
        if (!action)
            return;
        (*action)();
    }
}

void EventLoop::armTimer() {
    // With no timer pending the value stays zero, which disarms the timerfd. A due time of
    // 2,500,000,000 ns becomes 2 s and 500,000,000 ns.
    itimerspec expiry{};
    if (const auto due = timers_.nextDue()) {
        // An absolute time of zero would disarm the timer; a due time in the past fires at once.
        const auto nanos = std::max<std::int64_t>(due->count(), 1);
        expiry.it_value.tv_sec = static_cast<time_t>(nanos / 1'000'000'000);
        expiry.it_value.tv_nsec = static_cast<long>(nanos % 1'000'000'000);
    }
    if (timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &expiry, nullptr) != 0) {
        throwErrno("timerfd_settime");
    }
}

}  // namespace sim
