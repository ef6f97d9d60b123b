#include "image/save/file_writes.h"

#include "library/face.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::image::save {

EntryKind entry_kind(const fs::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? EntryKind::none : EntryKind::unreadable;
    if (S_ISLNK(info.st_mode))
        return EntryKind::link;
    if (S_ISDIR(info.st_mode))
        return EntryKind::folder;
    return S_ISREG(info.st_mode) ? EntryKind::regular : EntryKind::other;
}

std::expected<void, std::string> replace_file(const fs::path& target, std::string_view bytes)
{
    struct stat info {};
    mode_t mode = 0644;
    if (::lstat(target.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode) || S_ISDIR(info.st_mode) || !S_ISREG(info.st_mode))
            return std::unexpected(fmt::format("{}: not a regular file", target.string()));
        mode = info.st_mode & 07777;
    } else if (errno != ENOENT) {
        return std::unexpected(os_error_text(errno));
    }
    fs::path folder = target.parent_path();
    std::string temporary = (folder / fmt::format("{}XXXXXX", partial_replace_prefix)).string();
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(os_error_text(errno));
    auto fail = [&](int code) -> std::unexpected<std::string> {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.c_str());
        return std::unexpected(os_error_text(code));
    };
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : EIO);
        done += std::size_t(n);
    }
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)
        return fail(errno);
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        return fail(errno);
    // A link put at the target since the check is replaced by the rename
    // itself, never written through.
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return fail(errno);
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

std::expected<void, std::string> ensure_folder(const fs::path& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return std::unexpected(os_error_text(error.value()));
    return {};
}

std::string announce_new_file(const LibraryNotices& notices, const fs::path& path)
{
    std::string text = settings::path_text(path);
    if (notices.refresh_thumbnail)
        notices.refresh_thumbnail(text);
    if (notices.add_to_library)
        notices.add_to_library(text);
    return text;
}

pixels::NameCandidates numbered_names(
    std::string stem, std::string extension, bool with_plain, std::optional<std::uint64_t> last)
{
    std::uint64_t next = with_plain ? 0 : 1;
    return [stem = std::move(stem), extension = std::move(extension), last, next]() mutable
               -> std::optional<pixels::NameCandidate> {
        if (last && next > *last)
            return std::nullopt;
        std::uint64_t i = next++;
        std::string name = i == 0 ? stem : fmt::format("{} ({})", stem, i);
        if (!extension.empty())
            name += "." + extension;
        return pixels::NameCandidate { name, false };
    };
}

std::expected<fs::path, std::string> write_new_file(
    const fs::path& folder, const pixels::NameCandidates& candidates, std::string_view bytes)
{
    // New pictures are ordinary documents, readable like the user's other files.
    auto claimed = pixels::claim_free_name(
        folder, candidates, bytes, { partial_replace_prefix, pixels::FileAccess::readable_by_all });
    if (!claimed)
        return std::unexpected(pixels::claim_error_text(claimed.error()));
    return std::move(claimed->path);
}

}
