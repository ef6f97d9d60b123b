#include "base/shared_bytes.h"

#include "platform/os_error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace orvane::base {

namespace {


}

std::expected<SharedBytes, std::string> SharedBytes::make(std::string_view name, const void* data, std::size_t size)
{
    int fd = memfd_create(std::string(name).c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return std::unexpected(platform::os_step_text("memfd_create", errno));
    SharedBytes bytes(fd, size);
    // Written through the descriptor, not a mapping: no shared writable
    // mapping may exist when the write seal goes on, and the kernel fills
    // the pages without faulting them in one by one.
    auto const* at = static_cast<const char*>(data);
    std::size_t left = size;
    while (left > 0) {
        auto wrote = ::write(fd, at, left);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return std::unexpected(platform::os_step_text("write", errno));
        at += wrote;
        left -= std::size_t(wrote);
    }
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        return std::unexpected(platform::os_step_text("seal", errno));
    return bytes;
}

SharedBytes::SharedBytes(SharedBytes&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_size(std::exchange(other.m_size, 0))
{
}

SharedBytes& SharedBytes::operator=(SharedBytes&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

SharedBytes::~SharedBytes()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

}
