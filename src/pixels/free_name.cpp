#include "pixels/free_name.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

namespace orvane::pixels {

namespace fs = std::filesystem;

namespace {

    constexpr std::size_t temporary_digits = 8;

    std::expected<void, int> write_all(int fd, std::string_view bytes)
    {
        for (std::size_t done = 0; done < bytes.size();) {
            ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return std::unexpected(n < 0 ? errno : EIO);
            done += std::size_t(n);
        }
        return {};
    }

    // A new hidden file "{prefix}{random}" in `folder`, created exclusively
    // with 0644 less the umask; -1 with errno set on failure.
    int create_temporary(const fs::path& folder, std::string_view prefix, std::string& path)
    {
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            path = (folder / fmt::format("{}{:0{}x}", prefix, std::uint32_t(random()), temporary_digits)).string();
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
            if (fd >= 0 || errno != EEXIST)
                return fd;
        }
        errno = EEXIST;
        return -1;
    }

    void flush_folder(const fs::path& folder)
    {
        int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }

    // Renames `temporary` to `target` unless an entry of that name exists.
    int rename_no_replace(const std::string& temporary, const fs::path& target)
    {
        int renamed = ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (renamed != 0 && errno == EINVAL) {
            // File systems without the no-replace rename: a hard link fails
            // just as atomically when the name exists.
            renamed = ::link(temporary.c_str(), target.c_str());
            if (renamed == 0)
                ::unlink(temporary.c_str());
        }
        return renamed;
    }

}

bool is_claim_temporary(std::string_view name, std::string_view prefix)
{
    if (prefix.empty() || !name.starts_with(prefix) || name.size() != prefix.size() + temporary_digits)
        return false;
    name.remove_prefix(prefix.size());
    return std::ranges::all_of(name, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string claim_error_text(const ClaimError& error)
{
    const std::string path = error.path.string();
    const char* reason = std::strerror(error.error_number);
    switch (error.step) {
    case ClaimStep::create:
        return fmt::format("create a file in {}: {}", path, reason);
    case ClaimStep::write:
        return fmt::format("write {}: {}", path, reason);
    case ClaimStep::flush:
        return fmt::format("flush {}: {}", path, reason);
    case ClaimStep::close:
        return fmt::format("close {}: {}", path, reason);
    case ClaimStep::rename:
        return fmt::format("rename to {}: {}", path, reason);
    case ClaimStep::no_free_name:
        return fmt::format("{}: no free file name", path);
    case ClaimStep::none:
        break;
    }
    return reason;
}

std::expected<ClaimedName, ClaimError> claim_free_name(
    const fs::path& folder, const NameCandidates& candidates, std::string_view bytes, const ClaimOptions& options)
{
    std::string temporary;
    int fd = create_temporary(folder, options.temporary_prefix, temporary);
    if (fd < 0)
        return std::unexpected(ClaimError { ClaimStep::create, folder, errno });
    auto fail = [&](ClaimStep step, fs::path path, int code) -> std::unexpected<ClaimError> {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.c_str());
        return std::unexpected(ClaimError { step, std::move(path), code });
    };
    if (auto written = write_all(fd, bytes); !written)
        return fail(ClaimStep::write, temporary, written.error());
    if ((options.access == FileAccess::readable_by_all && ::fchmod(fd, 0644) != 0) || ::fsync(fd) != 0)
        return fail(ClaimStep::flush, temporary, errno);
    if (::close(fd) != 0) {
        fd = -1;
        return fail(ClaimStep::close, temporary, errno);
    }
    fd = -1;

    auto next = candidates;
    while (auto candidate = next()) {
        fs::path target = folder / candidate->file_name;
        if (rename_no_replace(temporary, target) == 0) {
            flush_folder(folder);
            return ClaimedName { std::move(target), std::move(*candidate) };
        }
        if (errno != EEXIST)
            return fail(ClaimStep::rename, target, errno);
    }
    ::unlink(temporary.c_str());
    return std::unexpected(ClaimError { ClaimStep::no_free_name, folder, 0 });
}

}
