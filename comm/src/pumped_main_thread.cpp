#include "comm/pumped_main_thread.h"

#include <algorithm>
#include <array>
#include <limits>

#ifdef __linux__
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#endif

namespace comm {

struct PumpedMainThread::Watch {
    int fd = -1;
    short events = 0;  // what poll() waits for: POLLIN or POLLOUT
    bool enabled = true;
    bool alive = true;  // cleared when its handle goes (it may go inside its own callback)
    std::function<void()> ready;
};

class PumpedMainThread::WatchHandle : public DescriptorWatch {
  public:
    WatchHandle(PumpedMainThread& owner, std::shared_ptr<Watch> watch)
        : owner_(owner), watch_(std::move(watch)) {}
    ~WatchHandle() override {
        watch_->alive = false;
        std::erase(owner_.watches_, watch_);
    }
    void setEnabled(bool enabled) override { watch_->enabled = enabled; }

  private:
    PumpedMainThread& owner_;
    std::shared_ptr<Watch> watch_;
};

PumpedMainThread::PumpedMainThread() {
#ifdef __linux__
    // Without it (out of descriptors) the queue still works, on the condition variable.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
#endif
}

PumpedMainThread::~PumpedMainThread() {
#ifdef __linux__
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
#endif
}

void PumpedMainThread::post(std::function<void()> task) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        // Only the owner waits. On the descriptor it is woken only while it sleeps there: an
        // owner that is busy (a program sending while the transmit worker reports) runs the
        // task at its next pump without a system call on either side. On the condition variable
        // a queue that held tasks already woke it.
        wake = wakeFd_ >= 0 ? ownerSleeps_ : tasks_.empty();
        ownerSleeps_ = false;
        tasks_.push_back(std::move(task));
    }
    if (!wake)
        return;
#ifdef __linux__
    if (wakeFd_ >= 0) {
        ::eventfd_write(wakeFd_, 1);
        return;
    }
#endif
    queued_.notify_one();
}

std::unique_ptr<DescriptorWatch> PumpedMainThread::watchReadable(int fd,
                                                                 std::function<void()> ready) {
#ifdef __linux__
    return addWatch(fd, POLLIN, std::move(ready));
#else
    (void)fd;
    (void)ready;
    return nullptr;
#endif
}

std::unique_ptr<DescriptorWatch> PumpedMainThread::watchWritable(int fd,
                                                                 std::function<void()> ready) {
#ifdef __linux__
    return addWatch(fd, POLLOUT, std::move(ready));
#else
    (void)fd;
    (void)ready;
    return nullptr;
#endif
}

std::unique_ptr<DescriptorWatch> PumpedMainThread::addWatch(int fd, short events,
                                                            std::function<void()> ready) {
    if (wakeFd_ < 0 || fd < 0)
        return nullptr;
    auto watch = std::make_shared<Watch>();
    watch->fd = fd;
    watch->events = events;
    watch->ready = std::move(ready);
    watches_.push_back(watch);
    return std::make_unique<WatchHandle>(*this, std::move(watch));
}

int PumpedMainThread::waitAndRunWatches(int timeoutMs) {
#ifdef __linux__
    // On the stack for the usual few watches: this runs once per batch of received bytes.
    constexpr std::size_t kOnStack = 8;
    std::array<pollfd, kOnStack + 1> fdsOnStack;
    std::array<std::shared_ptr<Watch>, kOnStack> polledOnStack;
    std::vector<pollfd> fdsOnHeap;
    std::vector<std::shared_ptr<Watch>> polledOnHeap;
    const bool onStack = watches_.size() <= kOnStack;
    if (!onStack) {
        fdsOnHeap.resize(watches_.size() + 1);
        polledOnHeap.resize(watches_.size());
    }
    pollfd* fds = onStack ? fdsOnStack.data() : fdsOnHeap.data();
    std::shared_ptr<Watch>* polled = onStack ? polledOnStack.data() : polledOnHeap.data();
    fds[0] = {wakeFd_, POLLIN, 0};
    std::size_t count = 0;
    for (const auto& watch : watches_) {
        if (watch->enabled) {
            fds[count + 1] = {watch->fd, watch->events, 0};
            polled[count++] = watch;
        }
    }
    if (timeoutMs == 0 && count == 0)
        return 0;
    if (::poll(fds, count + 1, timeoutMs) <= 0)
        return 0;
    if (fds[0].revents != 0) {
        eventfd_t value = 0;
        ::eventfd_read(wakeFd_, &value);
    }
    int ran = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // An earlier callback may have ended or paused this watch; the shared pointer keeps
        // the callback alive while it runs, even when it ends its own watch.
        const std::shared_ptr<Watch>& watch = polled[i];
        if (fds[i + 1].revents == 0 || !watch->alive || !watch->enabled)
            continue;
        watch->ready();
        ++ran;
    }
    return ran;
#else
    (void)timeoutMs;
    return 0;
#endif
}

void PumpedMainThread::report(std::exception_ptr error, const void* sender) {
    std::string text = "unknown error";
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
    }
    std::lock_guard lock(mutex_);
    reports_.push_back(text);
    senders_.push_back(sender);
}

int PumpedMainThread::pump() {
    const int ran = watches_.empty() ? 0 : waitAndRunWatches(0);
    return ran + runQueuedTasks();
}

int PumpedMainThread::runQueuedTasks() {
    std::unique_lock lock(mutex_);
    // An empty queue costs no allocation: this runs after every wait.
    if (tasks_.empty())
        return 0;
    std::deque<std::function<void()>> batch;
    batch.swap(tasks_);
    lock.unlock();
    for (auto& task : batch)
        task();
    return static_cast<int>(batch.size());
}

int PumpedMainThread::pumpFor(std::chrono::milliseconds timeout) {
    const auto timeoutMs = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(
        timeout.count(), 0, std::numeric_limits<int>::max()));
    {
        std::unique_lock lock(mutex_);
        if (wakeFd_ < 0)
            queued_.wait_for(lock, timeout, [this] { return !tasks_.empty(); });
        if (wakeFd_ < 0 || !tasks_.empty()) {
            lock.unlock();
            return pump();
        }
        // Set under the lock that post() takes: a task queued from here on wakes the wait.
        ownerSleeps_ = timeoutMs != 0;
    }
    const int ran = waitAndRunWatches(timeoutMs);
    {
        std::lock_guard lock(mutex_);
        ownerSleeps_ = false;
    }
    return ran + runQueuedTasks();
}

bool PumpedMainThread::pumpUntil(const std::function<bool()>& done,
                                 std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return done();
        // Wake at least every few milliseconds: `done` may depend on other threads' work
        // that queues nothing.
        pumpFor(std::min<std::chrono::milliseconds>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                std::chrono::milliseconds(1),
            std::chrono::milliseconds(5)));
    }
    return true;
}

std::size_t PumpedMainThread::pending() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

std::vector<std::string> PumpedMainThread::reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
}

std::vector<const void*> PumpedMainThread::reportSenders() const {
    std::lock_guard lock(mutex_);
    return senders_;
}

void PumpedMainThread::clearReports() {
    std::lock_guard lock(mutex_);
    reports_.clear();
    senders_.clear();
}

}  // namespace comm
