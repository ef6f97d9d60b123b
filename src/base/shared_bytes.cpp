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

    std::expected<MemoryFile, std::string> new_file(std::string_view name)
    {
        int fd = memfd_create(std::string(name).c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (fd < 0)
            return std::unexpected(platform::os_step_text("memfd_create", errno));
        return MemoryFile(fd);
    }

}

MemoryFile::MemoryFile(MemoryFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

MemoryFile& MemoryFile::operator=(MemoryFile&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

MemoryFile::~MemoryFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::expected<SharedBytesSpace, std::string> SharedBytesSpace::make(std::string_view name, std::size_t size)
{
    auto file = new_file(name);
    if (!file)
        return std::unexpected(file.error());
    int failed = size > 0 ? ::posix_fallocate(file->fd(), 0, off_t(size)) : 0;
    if (failed != 0)
        return std::unexpected(platform::os_step_text("fallocate", failed));
    return SharedBytesSpace(std::move(*file), size);
}

std::expected<SharedBytes, std::string> SharedBytes::make(std::string_view name, const void* data, std::size_t size)
{
    auto file = new_file(name);
    if (!file)
        return std::unexpected(file.error());
    return make(SharedBytesSpace(std::move(*file), size), data, size);
}

std::expected<SharedBytes, std::string> SharedBytes::make(SharedBytesSpace space, const void* data, std::size_t size)
{
    if (space.size() != size)
        return std::unexpected("space for " + std::to_string(space.size()) + " bytes, not " + std::to_string(size));
    SharedBytes bytes(std::move(space.m_file), size);
    int fd = bytes.fd();
    // Written through the descriptor, not a mapping: no shared writable
    // mapping may exist when the write seal goes on, and the kernel fills
    // the pages without faulting them in one by one.
    auto const* at = static_cast<const char*>(data);
    std::size_t left = size;
    while (left > 0) {
        auto wrote = ::pwrite(fd, at, left, off_t(size - left));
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

}
