#include "image/output_file.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::image {

namespace {

    std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes)
    {
        std::size_t at = 0;
        while (at < bytes.size()) {
            ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return std::unexpected(os_error_text(errno));
            }
            at += std::size_t(n);
        }
        return {};
    }

}

std::string os_error_text(int error) { return fmt::format("{} (os error {})", std::strerror(error), error); }

std::expected<ClaimedFile, std::string> ClaimedFile::claim(
    const std::filesystem::path& folder, const std::function<std::string(std::uint64_t)>& name)
{
    for (std::uint64_t n = 0;; ++n) {
        auto candidate = folder / name(n);
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            ::close(fd);
            return ClaimedFile(std::move(candidate));
        }
        if (errno != EEXIST)
            return std::unexpected(os_error_text(errno));
    }
}

ClaimedFile::ClaimedFile(ClaimedFile&& other) noexcept
    : m_path(std::move(other.m_path))
    , m_kept(other.m_kept)
{
    other.m_kept = true;
}

ClaimedFile::~ClaimedFile()
{
    if (!m_kept && !m_path.empty())
        ::unlink(m_path.c_str());
}

std::expected<void, std::string> ClaimedFile::write(std::span<const std::uint8_t> bytes)
{
    // The temporary sibling is hidden and claimed exclusively as well.
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = m_path.parent_path()
            / fmt::format(".{}.{}-{}.tmp", m_path.filename().string(), ::getpid(), attempt);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0 && errno != EEXIST)
            return std::unexpected(os_error_text(errno));
    }
    if (fd < 0)
        return std::unexpected(os_error_text(EEXIST));
    auto written = write_all(fd, bytes);
    if (written && ::fsync(fd) != 0)
        written = std::unexpected(os_error_text(errno));
    if (::close(fd) != 0 && written)
        written = std::unexpected(os_error_text(errno));
    if (written && ::rename(temporary.c_str(), m_path.c_str()) != 0)
        written = std::unexpected(os_error_text(errno));
    if (!written) {
        ::unlink(temporary.c_str());
        return written;
    }
    m_kept = true;
    return {};
}

}
