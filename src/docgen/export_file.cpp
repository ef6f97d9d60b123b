#include "docgen/export_file.h"

#include "base/atomic_file.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace orvane::docgen {

namespace fs = std::filesystem;

namespace {

    std::unexpected<ExportError> failed(ExportStep step, int error_number)
    {
        return std::unexpected(ExportError { step, std::strerror(error_number) });
    }

    // ".<name>.<random>.tmp" beside the target, created exclusively.
    int create_sibling(const fs::path& target, mode_t mode, std::string& path)
    {
        std::random_device random;
        const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
        for (int attempt = 0; attempt < 100; ++attempt) {
            path = (folder / fmt::format(".{}.{:08x}.tmp", target.filename().string(), random())).string();
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
            if (fd >= 0 || errno != EEXIST)
                return fd;
        }
        errno = EEXIST;
        return -1;
    }

}

std::expected<void, ExportError> write_export(const fs::path& target, std::string_view bytes)
{
    struct stat existing {};
    const bool replaces = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    std::string temporary;
    int fd = create_sibling(target, 0666, temporary);
    if (fd < 0)
        return failed(ExportStep::create, errno);
    // Every way out from here on leaves no temporary file.
    std::string reason;
    if (replaces && ::fchmod(fd, existing.st_mode & 07777) != 0)
        reason = std::strerror(errno);
    else if (auto written = base::write_all(fd, bytes); !written)
        reason = written.error();
    else if (::fsync(fd) != 0)
        reason = std::strerror(errno);
    if (::close(fd) != 0 && reason.empty())
        reason = std::strerror(errno);
    if (reason.empty() && ::rename(temporary.c_str(), target.c_str()) != 0)
        reason = std::strerror(errno);
    if (reason.empty())
        return {};
    ::unlink(temporary.c_str());
    return std::unexpected(ExportError { ExportStep::write, std::move(reason) });
}

}
