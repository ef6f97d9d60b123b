#include "library/trash.h"

#include "settings/face.h"

#include <set>

namespace orvane::library {

namespace fs = std::filesystem;

namespace {

    bool entry_exists(const fs::path& path)
    {
        std::error_code ec;
        return fs::exists(fs::symlink_status(path, ec));
    }

    constexpr std::size_t max_batches = 50;

}

TrashBatches::TrashBatches(platform::RecycleBin& bin, std::function<void(std::chrono::milliseconds)> sleep)
    : m_bin(bin)
    , m_sleep(std::move(sleep))
{
}

std::size_t TrashBatches::held() const
{
    std::lock_guard lock(m_mutex);
    return m_batches.size();
}

std::expected<DeleteResult, std::string> TrashBatches::delete_paths(
    Library& library, const std::vector<std::string>& paths)
{
    for (const auto& text : paths)
        if (entry_exists(text) && !library.admits(text))
            return std::unexpected(library.outside_text(text));
    DeleteResult result;
    result.requested = paths.size();
    std::vector<fs::path> existing;
    for (const auto& text : paths)
        if (entry_exists(text))
            existing.emplace_back(text);
    result.existed = existing.size();
    if (existing.empty()) {
        library.bump_rev();
        return result;
    }
    std::vector<platform::TrashItem> batch;
    std::string error;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        bool remaining = false;
        for (const auto& path : existing) {
            if (!entry_exists(path))
                continue;
            auto item = m_bin.trash(path);
            if (item)
                batch.push_back(std::move(*item));
            else
                error = item.error();
            remaining = remaining || entry_exists(path);
        }
        if (!remaining) {
            error.clear();
            break;
        }
        m_sleep(std::chrono::milliseconds(120 * attempt));
    }
    for (const auto& path : existing) {
        if (entry_exists(path))
            continue;
        ++result.count;
        library.index_forget_path(settings::path_text(path));
    }
    result.error = error;
    result.batch_id = m_next_id.fetch_add(1);
    {
        std::lock_guard lock(m_mutex);
        m_batches[result.batch_id] = std::move(batch);
        while (m_batches.size() > max_batches)
            m_batches.erase(m_batches.begin());
    }
    library.bump_rev();
    return result;
}

std::expected<void, std::string> TrashBatches::restore(Library& library, std::uint64_t id)
{
    if (id == 0)
        return {};
    std::vector<platform::TrashItem> batch;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_batches.find(id);
        if (found == m_batches.end())
            return {};
        batch = std::move(found->second);
        m_batches.erase(found);
    }
    std::set<std::string> restored;
    std::string error;
    bool done = false;
    for (int attempt = 1; attempt <= 3 && !done; ++attempt) {
        bool failed = false;
        for (const auto& item : batch) {
            if (restored.contains(item.id) || entry_exists(item.original))
                continue;
            if (auto back = m_bin.restore(item); back)
                restored.insert(item.id);
            else {
                error = back.error();
                failed = true;
            }
        }
        if (!failed)
            done = true;
        else
            m_sleep(std::chrono::milliseconds(150 * attempt));
    }
    if (!done) {
        // Items that did come back are no longer in the trash; the rest stay
        // under the id for another undo.
        std::vector<platform::TrashItem> left;
        for (auto& item : batch)
            if (!restored.contains(item.id))
                left.push_back(std::move(item));
        std::lock_guard lock(m_mutex);
        m_batches[id] = std::move(left);
        return std::unexpected(error);
    }
    for (const auto& item : batch)
        if (settings::is_image_path(item.original))
            library.spawn_index_file(settings::path_text(item.original));
    library.bump_rev();
    return {};
}

}
