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
    Fd out { ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, info.st_mode & 07777) };
    if (out.fd < 0)
        return std::unexpected(error_of(errno));
    auto fail = [&](int code) -> std::expected<void, FileError> {
        ::unlink(to.c_str());
        return std::unexpected(error_of(code));
    };
    off_t left = info.st_size;
    while (left > 0) {
        ssize_t sent = ::copy_file_range(in.fd, nullptr, out.fd, nullptr, std::size_t(left), 0);
        if (sent < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL))
            sent = ::sendfile(out.fd, in.fd, nullptr, std::size_t(left));
        if (sent < 0)
            return fail(errno);
        if (sent == 0)
            break;
        left -= sent;
    }
    ::fchmod(out.fd, info.st_mode & 07777);
    struct timespec times[2] = { info.st_atim, info.st_mtim };
    ::futimens(out.fd, times);
    if (::fsync(out.fd) != 0)
        return fail(errno);
    return {};
}

bool same_file_system(const std::filesystem::path& a, const std::filesystem::path& b)
{
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

}
