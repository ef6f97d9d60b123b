#include "library/listing.h"

#include "base/text_helpers.h"
#include "settings/face.h"

#include "decode/face.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace orvane::library {

namespace fs = std::filesystem;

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

namespace {

    // The entry without its dimensions: one metadata read, no header read.
    std::optional<CaptureEntry> entry_metadata(const fs::path& path)
    {
        struct statx info {};
        if (::statx(AT_FDCWD, path.c_str(), 0, STATX_SIZE | STATX_MTIME | STATX_BTIME, &info) != 0)
            return std::nullopt;
        CaptureEntry entry;
        entry.path = settings::path_text(path);
        entry.file_name = settings::path_text(path.filename());
        entry.size_bytes = info.stx_size;
        entry.modified_unix_ms = info.stx_mtime.tv_sec < 0 ? 0 : ms_of(info.stx_mtime);
        // Without a birth time (or one before the epoch) the creation time is
        // the last-write time.
        if ((info.stx_mask & STATX_BTIME) && info.stx_btime.tv_sec >= 0)
            entry.created_unix_ms = ms_of(info.stx_btime);
        else
            entry.created_unix_ms = entry.modified_unix_ms;
        return entry;
    }

    void read_dimensions(CaptureEntry& entry, const fs::path& path)
    {
        if (!settings::is_image_path(path))
            return;
        if (auto size = decode::image_dimensions(path)) {
            entry.width = size->width;
            entry.height = size->height;
        }
    }

    // The listing's order: newest creation first, equal times by name descending.
    bool listed_before(const CaptureEntry& a, const CaptureEntry& b)
    {
        if (a.created_unix_ms != b.created_unix_ms)
            return a.created_unix_ms > b.created_unix_ms;
        return a.file_name > b.file_name;
    }

}

std::optional<CaptureEntry> capture_entry(const fs::path& path)
{
    auto entry = entry_metadata(path);
    if (entry)
        read_dimensions(*entry, path);
    return entry;
}

std::expected<std::vector<CaptureEntry>, std::string> list_capture_folder(
    const fs::path& folder, const fs::path& root, std::optional<std::uint32_t> limit)
{
    std::vector<CaptureEntry> entries;
    if (!folder_exists(folder) || !settings::lies_within(folder, root))
        return entries;
    // The order needs only the metadata; the headers are read afterwards and
    // only for the entries kept, so a first page costs few file opens.
    std::vector<fs::path> paths;
    auto listed
        = settings::for_each_entry(folder, [&entries, &paths, &root](const fs::directory_entry& item) {
              if (!settings::is_capture_path(item.path()) || !settings::stays_within(item, root))
                  return;
              // An empty file is a name reserved for a save still being written:
              // it shows once it holds the capture.
              if (auto entry = entry_metadata(item.path()); entry && entry->size_bytes > 0) {
                  entries.push_back(std::move(*entry));
                  paths.push_back(item.path());
              }
          });
    if (!listed)
        return std::unexpected(listed.error());
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    auto const newer = [&entries](std::size_t ia, std::size_t ib) { return listed_before(entries[ia], entries[ib]); };
    std::size_t const kept = limit ? std::min<std::size_t>(*limit, order.size()) : order.size();
    std::partial_sort(order.begin(), order.begin() + std::ptrdiff_t(kept), order.end(), newer);
    std::vector<CaptureEntry> sorted;
    sorted.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        sorted.push_back(std::move(entries[order[i]]));
        read_dimensions(sorted.back(), paths[order[i]]);
    }
    return sorted;
}

std::optional<fs::path> newest_image_capture(const fs::path& folder)
{
    if (!folder_exists(folder))
        return std::nullopt;
    std::optional<CaptureEntry> newest;
    std::optional<fs::path> found;
    auto listed = settings::for_each_entry(folder, [&](const fs::directory_entry& item) {
        if (!settings::is_capture_path(item.path()) || settings::is_video_path(item.path())
            || !settings::stays_within(item, folder))
            return;
        auto entry = entry_metadata(item.path());
        if (!entry || entry->size_bytes == 0)
            return;
        if (!newest || listed_before(*entry, *newest)) {
            newest = std::move(*entry);
            found = item.path();
        }
    });
    if (!listed)
        return std::nullopt;
    return found;
}

std::expected<std::vector<CaptureEntry>, std::string> list_captures(const fs::path& save_dir,
    const std::optional<std::string>& subdir, std::optional<std::uint32_t> limit)
{
    auto name = settings::sanitize_subdir(subdir);
    return list_capture_folder(name ? save_dir / *name : save_dir, save_dir, limit);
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
        if (!it->is_directory(kind_ec) || !settings::stays_within(*it, save_dir))
            continue;
        auto name = it->path().filename().string();
        if (name.starts_with('.') || settings::path_text(name) != name)
            continue;
        std::error_code inner_ec;
        fs::directory_iterator inner(it->path(), inner_ec);
        if (inner_ec)
            continue;
        for (; inner != fs::directory_iterator(); inner.increment(inner_ec)) {
            if (inner_ec)
                break;
            if (settings::is_capture_path(inner->path()) && settings::stays_within(*inner, save_dir)) {
                names.push_back(name);
                break;
            }
        }
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        bool a_first = base::ascii_lower(a) == "processed";
        bool b_first = base::ascii_lower(b) == "processed";
        if (a_first != b_first)
            return a_first;
        return a < b;
    });
    return names;
}

}
