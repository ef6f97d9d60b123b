#include "base/atomic_file.h"

#include "base/text_helpers.h"
#include "platform/os_error.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::base {

namespace {

    class FileDescriptor {
    public:
        explicit FileDescriptor(int fd)
            : m_fd(fd)
        {
        }
        ~FileDescriptor()
        {
            if (m_fd >= 0)
                ::close(m_fd);
        }
        FileDescriptor(const FileDescriptor&) = delete;
        FileDescriptor& operator=(const FileDescriptor&) = delete;
        int get() const { return m_fd; }
        // Closes now, reporting the close's own failure (a late write error).
        int close()
        {
            int result = ::close(m_fd);
            m_fd = -1;
            return result;
        }

    private:
        int m_fd;
    };

}

std::expected<void, std::string> write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(platform::os_message(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

bool metadata_readable(const std::filesystem::path& path)
{
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(path, error);
    return !error && std::filesystem::exists(status);
}

std::filesystem::path partial_sibling(const std::filesystem::path& target)
{
    return target.parent_path() / ("." + target.filename().string() + ".part");
}

std::expected<void, std::string> write_file_replacing(
    const std::filesystem::path& target, std::string_view bytes)
{
    std::filesystem::path temporary = target;
    temporary += ".tmp";
    auto fail = [&](std::string text) -> std::expected<void, std::string> {
        ::unlink(temporary.c_str());
        return std::unexpected(std::move(text));
    };
    // The record holds secrets (the VLC password): owner-only, never through a link.
    FileDescriptor file(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (file.get() < 0)
        return std::unexpected(fmt::format("{}: {}", target.string(), platform::os_message(errno)));
    if (::fchmod(file.get(), 0600) != 0)
        return fail(platform::os_message(errno));
    if (auto written = write_all(file.get(), bytes); !written)
        return fail(written.error());
    if (::fsync(file.get()) != 0)
        return fail(platform::os_message(errno));
    if (file.close() != 0)
        return fail(platform::os_message(errno));
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return fail(fmt::format("{}: {}", target.string(), platform::os_message(errno)));
    // Make the rename itself durable; a failure here loses nothing already written.
    FileDescriptor folder(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
        ::fsync(folder.get());
    return {};
}

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path)
{
    // Plain reads, so a folder fails its read with EISDIR like any other
    // unreadable file (a stream would throw there).
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return std::unexpected(platform::os_message(errno));
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(platform::os_message(errno));
        }
        if (got == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path)
{
    auto text = read_whole_file(path);
    if (text && !is_valid_utf8(*text))
        return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return text;
}

}
