#include "platform/file_ops.h"

#include "platform/os_error.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvane::platform {

namespace {

    FileError error_of(int code)
    {
        FileError error;
        error.kind = code == EEXIST ? FileError::Kind::exists
            : code == EXDEV         ? FileError::Kind::cross_device
                                    : FileError::Kind::other;
        error.text = os_message(code);
        return error;
    }

    struct Fd {
        int fd = -1;
        Fd() = default;
        explicit Fd(int value)
            : fd(value)
        {
        }
        Fd(const Fd&) = delete;
        Fd& operator=(const Fd&) = delete;
        ~Fd()
        {
            if (fd >= 0)
                ::close(fd);
        }
    };

}

std::expected<void, FileError> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        return std::unexpected(error_of(errno));
    return {};
}

namespace {

    enum class CopyName {
        none,
        unnamed, // named only once whole
        final, // created under the destination's name
    };

    // The copy's file into `out`: unnamed in the destination's folder where
    // the file system allows it, so a process killed midway leaves nothing
    // behind, else created exclusively under the destination's name.
    std::expected<CopyName, FileError> open_copy_target(const std::filesystem::path& to, mode_t mode, Fd& out)
    {
        auto folder = to.parent_path().empty() ? std::filesystem::path(".") : to.parent_path();
        out.fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (out.fd >= 0)
            return CopyName::unnamed;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return std::unexpected(error_of(errno));
        out.fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (out.fd < 0)
            return std::unexpected(error_of(errno));
        return CopyName::final;
    }

    // Gives an unnamed copy its name; never replaces what is there.
    std::expected<void, FileError> name_copy(int fd, const std::filesystem::path& to)
    {
        std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) != 0)
            return std::unexpected(error_of(errno));
        return {};
    }

}

std::expected<void, FileError> copy_file_new(const std::filesystem::path& from, const std::filesystem::path& to)
{
    Fd in { ::open(from.c_str(), O_RDONLY | O_CLOEXEC) };
    if (in.fd < 0)
        return std::unexpected(error_of(errno));
    struct stat info {};
    if (::fstat(in.fd, &info) != 0)
        return std::unexpected(error_of(errno));
    if (!S_ISREG(info.st_mode))
        return std::unexpected(error_of(EINVAL));
    // A taken name is told before the whole file is copied for nothing.
    struct stat there {};
    if (::lstat(to.c_str(), &there) == 0)
        return std::unexpected(error_of(EEXIST));
    Fd target;
    auto name = open_copy_target(to, info.st_mode & 07777, target);
    if (!name)
        return std::unexpected(name.error());
    int out = target.fd;
    auto fail = [&](int code) -> std::expected<void, FileError> {
        if (*name == CopyName::final)
            ::unlink(to.c_str());
        return std::unexpected(error_of(code));
    };
    off_t left = info.st_size;
    while (left > 0) {
        ssize_t sent = ::copy_file_range(in.fd, nullptr, out, nullptr, std::size_t(left), 0);
        if (sent < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL))
            sent = ::sendfile(out, in.fd, nullptr, std::size_t(left));
        if (sent < 0)
            return fail(errno);
        if (sent == 0)
            break;
        left -= sent;
    }
    ::fchmod(out, info.st_mode & 07777);
    struct timespec times[2] = { info.st_atim, info.st_mtim };
    ::futimens(out, times);
    if (::fsync(out) != 0)
        return fail(errno);
    if (*name == CopyName::unnamed)
        return name_copy(out, to);
    return {};
}

bool same_file_system(const std::filesystem::path& a, const std::filesystem::path& b)
{
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

}
