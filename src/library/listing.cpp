#include "library/listing.h"

#include "library/save_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace orvane::library {

namespace {

    std::uint64_t ms_of(const struct statx_timestamp& time)
    {
        return std::uint64_t(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
    }

    bool folder_exists(const fs::path& folder)
    {
        std::error_code ec;
        return fs::exists(folder, ec) && !ec;
    }

}

std::optional<CaptureEntry> capture_entry(const fs::path& path, const platform::ImageCodec& codec)
{
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_SIZE | STATX_MTIME | STATX_BTIME, &info) != 0)
        return std::nullopt;
    CaptureEntry entry;
    entry.path = path_text(path);
    entry.file_name = path_text(path.filename());
    entry.size_bytes = info.stx_size;
    entry.modified_unix_ms = info.stx_mtime.tv_sec < 0 ? 0 : ms_of(info.stx_mtime);
    // Without a birth time (or one before the epoch) the creation time is
    // the last-write time.
    if ((info.stx_mask & STATX_BTIME) && info.stx_btime.tv_sec >= 0)
        entry.created_unix_ms = ms_of(info.stx_btime);
    else
        entry.created_unix_ms = entry.modified_unix_ms;
    if (is_image_path(path)) {
        if (auto size = codec.dimensions(path)) {
            entry.width = size->width;
            entry.height = size->height;
        }
    }
    return entry;
}

std::expected<std::vector<CaptureEntry>, std::string> list_capture_folder(
    const fs::path& folder, const platform::ImageCodec& codec)
{
    std::vector<CaptureEntry> entries;
    if (!folder_exists(folder))
        return entries;
    auto listed = for_each_entry(folder, [&entries, &codec](const fs::directory_entry& item) {
        if (!is_library_path(item.path()))
            return;
        if (auto entry = capture_entry(item.path(), codec))
            entries.push_back(std::move(*entry));
    });
    if (!listed)
        return std::unexpected(listed.error());
    std::sort(entries.begin(), entries.end(), [](const CaptureEntry& a, const CaptureEntry& b) {
        if (a.created_unix_ms != b.created_unix_ms)
            return a.created_unix_ms > b.created_unix_ms;
        return a.file_name > b.file_name;
    });
    return entries;
}

std::expected<std::vector<CaptureEntry>, std::string> list_captures(
    const fs::path& save_dir, const std::optional<std::string>& subdir, const platform::ImageCodec& codec)
{
    auto name = sanitize_subdir(subdir);
    return list_capture_folder(name ? save_dir / *name : save_dir, codec);
}

std::expected<std::vector<std::string>, std::string> list_library_subfolders(const fs::path& save_dir)
{
    std::vector<std::string> names;
    if (!folder_exists(save_dir))
        return names;
    std::error_code ec;
    fs::directory_iterator it(save_dir, ec);
    if (ec)
        return std::unexpected(ec.message());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        std::error_code kind_ec;
        if (!it->is_directory(kind_ec))
            continue;
        auto name = it->path().filename().string();
        if (name.starts_with('.') || path_text(name) != name)
            continue;
        std::error_code inner_ec;
        fs::directory_iterator inner(it->path(), inner_ec);
        if (inner_ec)
            continue;
        for (; inner != fs::directory_iterator(); inner.increment(inner_ec)) {
            if (inner_ec)
                break;
            if (is_library_path(inner->path())) {
                names.push_back(name);
                break;
            }
        }
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        bool a_first = ascii_lower(a) == "processed";
        bool b_first = ascii_lower(b) == "processed";
        if (a_first != b_first)
            return a_first;
        return a < b;
    });
    return names;
}

}
