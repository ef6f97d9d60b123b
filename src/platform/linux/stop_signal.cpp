#include "platform/linux/stop_signal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace orvane::platform {

StopSignal::StopSignal()
    : m_fd(::eventfd(0, EFD_CLOEXEC))
{
}

StopSignal::~StopSignal()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void StopSignal::raise()
{
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m_fd, &one, sizeof one);
}

bool StopSignal::wait_readable(int fd) const
{
    while (true) {
        pollfd fds[2] = { { fd, POLLIN, 0 }, { m_fd, POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (fds[1].revents)
            return false;
        return true;
    }
}

}
