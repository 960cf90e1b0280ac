// The simulator's single-threaded event loop: epoll for sockets and signals, one timerfd armed
// to the earliest pending timer. While nothing happens it sleeps in epoll_wait without a timeout,
// so an idle simulator costs no wake-ups.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "sim/scheduler.h"
#include "sim/timer_queue.h"

namespace sim {

class EventLoop : public Scheduler {
  public:
    /// Called with the epoll event bits (EPOLLIN, EPOLLOUT, EPOLLHUP, ...) that are ready.
    using FdHandler = std::function<void(std::uint32_t events)>;

    EventLoop();
    ~EventLoop() override;
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    Time now() const override;
    TimerId callAt(Time when, std::function<void()> action) override;
    void cancel(TimerId id) override { timers_.cancel(id); }

    /// Starts watching `fd` for `events`. The caller keeps owning the descriptor and must unwatch
    /// it before closing it. A handler may watch and unwatch descriptors, its own included.
    void watch(int fd, std::uint32_t events, FdHandler handler);
    void setEvents(int fd, std::uint32_t events);
    void unwatch(int fd);

    /// Dispatches events and timers until stop() is called.
    void run();
    /// Makes run() return soon; safe to call from any thread, the loop's own included.
    void stop();
    /// Runs `action` on the loop's thread at its next turn; the one call that other threads may
    /// make besides stop().
    void post(std::function<void()> action);

  private:
    struct Watch {
        int fd;
        std::uint64_t token;
        FdHandler handler;
    };

    void armTimer();
    void runDueTimers();
    void runPosted();
    void dispatch(std::uint64_t token, std::uint32_t events);

    int epollFd_ = -1;
    int timerFd_ = -1;
    int wakeFd_ = -1;
    bool stopped_ = false;
    std::mutex postedMutex_;
    std::vector<std::function<void()>> posted_;
    TimerQueue timers_;
    std::uint64_t lastToken_ = 0;
    std::unordered_map<int, std::shared_ptr<Watch>> byFd_;
    std::unordered_map<std::uint64_t, std::shared_ptr<Watch>> byToken_;
};

}  // namespace sim
