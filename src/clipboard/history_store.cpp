#include "clipboard/history_store.h"

#include "base/atomic_file.h"
#include "clipboard/clip_hashes.h"

#include <fmt/format.h>

#include <algorithm>

namespace orvane::clipboard {

namespace fs = std::filesystem;

HistoryStore::HistoryStore(std::optional<fs::path> data_dir, OwnWrites& own, HistoryHooks hooks)
    : m_data_dir(std::move(data_dir))
    , m_own(own)
    , m_hooks(std::move(hooks))
{
}

std::optional<fs::path> HistoryStore::history_path() const
{
    if (!m_data_dir)
        return std::nullopt;
    return *m_data_dir / history_file_name;
}

std::optional<fs::path> HistoryStore::images_dir() const
{
    if (!m_data_dir)
        return std::nullopt;
    return *m_data_dir / images_folder_name;
}

void HistoryStore::load()
{
    auto path = history_path();
    if (!path)
        return;
    auto text = base::read_text_file(*path);
    if (!text)
        return; // no history yet
    auto items = clip_items_from_json(*text);
    if (!items) {
        std::error_code ec;
        fs::path aside = path->string() + ".unreadable";
        fs::rename(*path, aside, ec);
        if (m_hooks.log)
            m_hooks.log(fmt::format("[clipboard] history file unreadable ({}); kept as {}", items.error(), aside.string()));
        return;
    }
    std::lock_guard lock(m_mutex);
    m_items = std::move(*items);
}

void HistoryStore::save_locked()
{
    auto path = history_path();
    if (!path)
        return;
    std::error_code ec;
    fs::create_directories(path->parent_path(), ec);
    auto written = base::write_file_replacing(*path, clip_items_to_json(m_items));
    if (!written && m_hooks.log)
        m_hooks.log(fmt::format("[clipboard] history not saved: {}", written.error()));
    note_save(written);
}

void HistoryStore::note_save(const std::expected<void, std::string>& written)
{
    bool was_failing = m_save_failing.exchange(!written);
    if (!written && !was_failing && m_hooks.save_failed)
        m_hooks.save_failed(written.error());
}

void HistoryStore::save()
{
    std::lock_guard lock(m_mutex);
    save_locked();
}

void HistoryStore::announce() const
{
    if (m_hooks.changed)
        m_hooks.changed();
}

void HistoryStore::delete_files(const std::vector<fs::path>& files) const
{
    for (const auto& file : files) {
        std::error_code ec;
        fs::remove(file, ec);
    }
}

std::vector<fs::path> HistoryStore::trim_locked()
{
    std::vector<fs::path> dropped;
    while (m_items.size() > history_limit) {
        // The newest entry is the copy just made: with every older one
        // pinned it stays, and the list grows past the limit.
        auto last = std::prev(m_items.rend());
        auto oldest = std::find_if(m_items.rbegin(), last, [](const ClipItem& item) { return !item.pinned; });
        if (oldest == last)
            break;
        if (is_image_entry(*oldest))
            dropped.push_back(*oldest->image_path);
        m_items.erase(std::next(oldest).base());
    }
    return dropped;
}

void HistoryStore::record_text_copy(std::string_view text)
{
    if (m_own.take_template_paste(text))
        return;
    const std::uint64_t now = m_hooks.now_ms();
    std::uint64_t created = 0;
    std::string newest;
    std::vector<fs::path> dropped;
    {
        std::lock_guard lock(m_mutex);
        auto found = std::find_if(m_items.begin(), m_items.end(), [&](const ClipItem& item) { return item.text == text; });
        if (found == m_items.begin() && found != m_items.end())
            return;
        if (found != m_items.end()) {
            ClipItem moved = std::move(*found);
            m_items.erase(found);
            moved.created_ms = now;
            m_items.insert(m_items.begin(), std::move(moved));
        } else {
            ClipItem item;
            item.id = text_entry_id(now, text);
            item.text = std::string(text);
            item.kind = std::string(text_kind);
            item.created_ms = now;
            m_items.insert(m_items.begin(), std::move(item));
        }
        dropped = trim_locked();
        created = m_items.front().created_ms;
        newest = m_items.front().text;
        save_locked();
    }
    delete_files(dropped);
    announce();
    if (m_hooks.text_recorded)
        m_hooks.text_recorded(created, newest);
}

bool HistoryStore::save_image(const std::string& id, std::string_view png)
{
    auto dir = images_dir();
    if (!dir)
        return false;
    std::error_code ec;
    fs::create_directories(*dir, ec);
    if (ec) {
        note_save(std::unexpected(fmt::format("{}: {}", dir->string(), ec.message())));
        return false;
    }
    const fs::path file = *dir / (id + ".png");
    if (!base::metadata_readable(file)) {
        if (auto written = base::write_file_replacing(file, png); !written) {
            if (m_hooks.log)
                m_hooks.log(fmt::format("[clipboard] image not kept: {}", written.error()));
            note_save(written);
            return false;
        }
    }
    const std::uint64_t now = m_hooks.now_ms();
    std::vector<fs::path> dropped;
    {
        std::lock_guard lock(m_mutex);
        auto found = std::find_if(m_items.begin(), m_items.end(), [&](const ClipItem& item) { return item.id == id; });
        ClipItem item;
        if (found != m_items.end()) {
            item = std::move(*found);
            m_items.erase(found);
        } else {
            item.id = id;
            item.kind = std::string(image_kind);
            item.image_path = file.string();
        }
        item.created_ms = now;
        m_items.insert(m_items.begin(), std::move(item));
        dropped = trim_locked();
        save_locked();
    }
    delete_files(dropped);
    announce();
    return true;
}

std::vector<ClipItem> HistoryStore::items() const
{
    std::lock_guard lock(m_mutex);
    return m_items;
}

std::optional<ClipItem> HistoryStore::find(std::string_view id) const
{
    std::lock_guard lock(m_mutex);
    auto found = std::find_if(m_items.begin(), m_items.end(), [&](const ClipItem& item) { return item.id == id; });
    if (found == m_items.end())
        return std::nullopt;
    return *found;
}

void HistoryStore::remove(std::string_view id)
{
    std::vector<fs::path> dropped;
    {
        std::lock_guard lock(m_mutex);
        auto found = std::find_if(m_items.begin(), m_items.end(), [&](const ClipItem& item) { return item.id == id; });
        if (found != m_items.end()) {
            if (is_image_entry(*found))
                dropped.push_back(*found->image_path);
            m_items.erase(found);
        }
    }
    delete_files(dropped);
    // An entry imported from a peer must not come back with the next import.
    m_own.remember_handled_sync_key(std::string(id));
    save();
    announce();
}

void HistoryStore::toggle_pin(std::string_view id)
{
    {
        std::lock_guard lock(m_mutex);
        auto found = std::find_if(m_items.begin(), m_items.end(), [&](const ClipItem& item) { return item.id == id; });
        if (found != m_items.end())
            found->pinned = !found->pinned;
        save_locked();
    }
    announce();
}

void HistoryStore::clear_unpinned()
{
    std::vector<fs::path> dropped;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& item : m_items)
            if (!item.pinned && is_image_entry(item))
                dropped.push_back(*item.image_path);
        std::erase_if(m_items, [](const ClipItem& item) { return !item.pinned; });
        save_locked();
    }
    delete_files(dropped);
    announce();
}

bool HistoryStore::import_peer_entries(const std::vector<std::pair<std::string, PeerEntry>>& keyed)
{
    if (keyed.empty())
        return false;
    std::vector<fs::path> dropped;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [key, entry] : keyed) {
            auto found = std::find_if(m_items.begin(), m_items.end(),
                [&](const ClipItem& item) { return item.id == key || item.text == entry.text; });
            if (found != m_items.end()) {
                found->created_ms = std::max(found->created_ms, entry.time_ms);
            } else {
                ClipItem item;
                item.id = key;
                item.text = entry.text;
                item.kind = std::string(text_kind);
                item.created_ms = entry.time_ms;
                m_items.push_back(std::move(item));
            }
            std::stable_sort(m_items.begin(), m_items.end(),
                [](const ClipItem& a, const ClipItem& b) { return a.created_ms > b.created_ms; });
            auto more = trim_locked();
            dropped.insert(dropped.end(), more.begin(), more.end());
            m_own.remember_handled_sync_key(key);
        }
        save_locked();
    }
    // The trim of an import deletes the dropped pictures' files like any
    // other trim, so none is left behind unlisted.
    delete_files(dropped);
    announce();
    return true;
}

}
