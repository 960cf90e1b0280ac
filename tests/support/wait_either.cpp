/*
 * Blocks in one system call per platform and drops its result, so a caller cannot tell from the
 * return whether an event or the timeout ended the wait.
 */
#include "wait_either.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#endif

namespace testsupport {

void waitForEither(const comm::WaitEvent& wake, const comm::WaitEvent* stop,
                   std::uint32_t timeoutMs) {
#ifdef _WIN32
    const HANDLE handles[2] = {wake.handle(), stop != nullptr ? stop->handle() : nullptr};
    ::WaitForMultipleObjects(stop != nullptr ? 2 : 1, handles, FALSE, timeoutMs);
#else
    // poll ignores a negative descriptor, so -1 stands in for a null stop.
    pollfd fds[2] = {{wake.fd(), POLLIN, 0}, {stop != nullptr ? stop->fd() : -1, POLLIN, 0}};
    ::poll(fds, 2,
           timeoutMs == comm::WaitEvent::kInfinite
               ? -1
               : static_cast<int>(std::min<std::uint32_t>(timeoutMs, 0x7FFFFFFF)));
#endif
}

}  // namespace testsupport
