#include "templates/template_store.h"

#include "base/atomic_file.h"
#include "templates/vault_files.h"

#include <fmt/format.h>

#include <vector>

namespace orvane::templates {

namespace fs = std::filesystem;

namespace {

    std::optional<fs::file_time_type> modified_time(const fs::path& path)
    {
        std::error_code ec;
        auto time = fs::last_write_time(path, ec);
        if (ec)
            return std::nullopt;
        return time;
    }

    bool has_item(const TemplateGroup& group, std::string_view id)
    {
        for (const auto& item : group.items)
            if (item.id == id)
                return true;
        return false;
    }

    TemplateGroup* find_group(TemplateList& list, std::string_view id)
    {
        for (auto& group : list)
            if (group.id == id)
                return &group;
        return nullptr;
    }

}

bool is_template_conflict_copy(std::string_view name)
{
    return name.size() >= 19 && name.starts_with("clipboard_templates") && name.find("sync-conflict") != name.npos
        && name.ends_with(".json");
}

TemplateStore::TemplateStore(TemplateStoreSeams seams)
    : m_seams(std::move(seams))
{
}

std::optional<fs::path> TemplateStore::sync_dir() const
{
    auto local = m_seams.local_dir ? m_seams.local_dir() : std::nullopt;
    if (!local)
        return std::nullopt;
    return *local / sync_folder;
}

std::optional<fs::path> TemplateStore::path_for(bool sync) const
{
    auto local = m_seams.local_dir ? m_seams.local_dir() : std::nullopt;
    if (!local)
        return std::nullopt;
    if (sync) {
        std::error_code ec;
        fs::create_directories(*local / sync_folder, ec);
        return *local / sync_folder / templates_file;
    }
    return *local / templates_file;
}

std::optional<fs::path> TemplateStore::current_path() const
{
    return path_for(m_seams.sync_enabled && m_seams.sync_enabled());
}

std::optional<TemplateList> TemplateStore::read_list(const fs::path& path, bool* damaged) const
{
    std::error_code ec;
    if (!fs::exists(path, ec))
        return std::nullopt;
    auto text = base::read_text_file(path);
    std::expected<TemplateList, std::string> list = std::unexpected(std::string());
    if (text)
        list = parse_template_groups(*text);
    if (!list) {
        if (damaged)
            *damaged = true;
        return std::nullopt;
    }
    return std::move(*list);
}

void TemplateStore::record_time(const std::optional<fs::path>& path)
{
    if (!path)
        return;
    auto time = modified_time(*path);
    std::lock_guard lock(m_time_mutex);
    m_time = time;
}

void TemplateStore::load()
{
    if (m_loaded.load())
        return;
    std::lock_guard once(m_load_mutex);
    if (m_loaded.load())
        return;
    TemplateList list;
    auto path = current_path();
    bool damaged = false;
    if (path)
        list = read_list(*path, &damaged).value_or(TemplateList {});
    if (m_seams.sync_enabled && m_seams.sync_enabled())
        list = merge_conflicts(std::move(list));
    {
        std::lock_guard lock(m_mutex);
        m_list = std::move(list);
        if (damaged)
            m_damaged = path;
    }
    // A copy now, so the user learns at once why the list is empty; an
    // earlier start that kept the same bytes already told them. When no
    // copy can be made, the first write moves the file aside instead.
    if (damaged) {
        if (kept_copy_of(*path)) {
            std::lock_guard lock(m_mutex);
            m_damaged.reset();
        } else if (auto kept = copy_damaged_file_aside(*path, m_seams.now_ms ? m_seams.now_ms() : 0)) {
            std::lock_guard lock(m_mutex);
            m_damaged.reset();
            report_kept(*kept);
        }
    }
    record_time(current_path());
    m_loaded = true;
}

std::expected<void, std::string> TemplateStore::write_locked(const fs::path& path, const TemplateList& list)
{
    // The file a load could not read is kept, not written over.
    if (m_damaged) {
        std::error_code ec;
        if (fs::exists(*m_damaged, ec)) {
            auto aside = set_damaged_file_aside(*m_damaged, m_seams.now_ms ? m_seams.now_ms() : 0);
            if (!aside)
                return std::unexpected("the unreadable templates file could not be kept: " + aside.error());
            report_kept(*aside);
        }
        m_damaged.reset();
    }
    return base::write_file_replacing(path, write_template_groups(list));
}

void TemplateStore::report_kept(const fs::path& kept) const
{
    if (m_seams.stderr_line)
        m_seams.stderr_line(fmt::format("[templates] kept the unreadable file as {}", kept.string()));
    if (m_seams.kept_aside)
        m_seams.kept_aside(kept);
}

void TemplateStore::save()
{
    load();
    auto path = current_path();
    if (path) {
        std::expected<void, std::string> written;
        {
            std::lock_guard lock(m_mutex);
            written = write_locked(*path, m_list);
        }
        if (!written && m_seams.stderr_line)
            m_seams.stderr_line(fmt::format("[templates] save failed: {}", written.error()));
        record_time(path);
    }
    if (m_seams.changed)
        m_seams.changed();
}

TemplateList TemplateStore::list()
{
    load();
    std::lock_guard lock(m_mutex);
    return m_list;
}

void TemplateStore::modify(const std::function<void(TemplateList&)>& change)
{
    load();
    std::lock_guard lock(m_mutex);
    change(m_list);
}

std::optional<std::string> TemplateStore::group_kind(std::string_view id)
{
    std::lock_guard lock(m_mutex);
    for (const auto& group : m_list)
        if (group.id == id)
            return group.kind;
    return std::nullopt;
}

void TemplateStore::reload_shared()
{
    if (!m_seams.sync_enabled || !m_seams.sync_enabled())
        return;
    auto path = path_for(true);
    if (!path)
        return;
    auto time = modified_time(*path);
    if (!time)
        return;
    {
        std::lock_guard lock(m_time_mutex);
        if (m_time && *m_time == *time)
            return;
    }
    bool damaged = false;
    auto list = read_list(*path, &damaged);
    if (!list) {
        if (m_seams.stderr_line)
            m_seams.stderr_line("[templates] reload skipped: shared file unreadable/malformed (transient?)");
        return;
    }
    auto merged = merge_conflicts(std::move(*list));
    {
        std::lock_guard lock(m_mutex);
        m_list = std::move(merged);
    }
    record_time(path);
    if (m_seams.changed)
        m_seams.changed();
}

void TemplateStore::sync_setting_changed(bool was_enabled, bool enabled)
{
    if (was_enabled == enabled)
        return;
    TemplateList current;
    if (m_loaded.load()) {
        std::lock_guard lock(m_mutex);
        current = m_list;
    } else if (auto old = path_for(was_enabled)) {
        current = read_list(*old).value_or(TemplateList {});
    }
    TemplateList result = std::move(current);
    bool adopted = false;
    auto target = path_for(enabled);
    if (enabled && target) {
        if (auto shared = read_list(*target); shared && !shared->empty()) {
            result = std::move(*shared);
            adopted = true;
        }
    }
    {
        std::lock_guard lock(m_mutex);
        if (!adopted && target) {
            // The other place's file must not be lost to the list in use: a
            // damaged one there is kept aside.
            bool damaged = false;
            (void)read_list(*target, &damaged);
            if (damaged)
                m_damaged = target;
            if (auto written = write_locked(*target, result); !written && m_seams.stderr_line)
                m_seams.stderr_line(fmt::format("[templates] move failed: {}", written.error()));
        }
        m_list = std::move(result);
    }
    m_loaded = true;
    if (m_seams.changed)
        m_seams.changed();
}

std::expected<void, std::string> TemplateStore::rewrite(
    const std::function<std::expected<TemplateList, std::string>(const TemplateList&)>& change)
{
    load();
    auto path = current_path();
    if (!path)
        return std::unexpected(std::string("templates path unavailable"));
    {
        std::lock_guard lock(m_mutex);
        auto next = change(m_list);
        if (!next)
            return std::unexpected(next.error());
        if (auto written = write_locked(*path, *next); !written)
            return written;
        m_list = std::move(*next);
    }
    record_time(path);
    if (m_seams.changed)
        m_seams.changed();
    return {};
}

TemplateList TemplateStore::merge_conflicts(TemplateList list)
{
    auto dir = sync_dir();
    if (!dir)
        return list;
    std::error_code ec;
    fs::directory_iterator it(*dir, ec);
    if (ec)
        return list;
    std::vector<fs::path> copies;
    for (const auto& entry : it) {
        auto name = entry.path().filename().string();
        if (is_template_conflict_copy(name))
            copies.push_back(entry.path());
    }
    if (copies.empty())
        return list;
    bool changed = false;
    std::vector<fs::path> merged;
    for (const auto& copy : copies) {
        auto groups = read_list(copy);
        // An unreadable copy is left for a person to look at: deleting it
        // would lose whatever the other computer added.
        if (!groups)
            continue;
        for (auto& theirs : *groups) {
            if (auto* ours = find_group(list, theirs.id)) {
                for (auto& item : theirs.items)
                    if (!has_item(*ours, item.id)) {
                        ours->items.push_back(std::move(item));
                        changed = true;
                    }
            } else {
                list.push_back(std::move(theirs));
                changed = true;
            }
        }
        merged.push_back(copy);
    }
    if (changed) {
        auto shared = path_for(true);
        std::expected<void, std::string> written = std::unexpected(std::string("no shared path"));
        if (shared) {
            std::lock_guard lock(m_mutex);
            written = write_locked(*shared, list);
        }
        // The copies go only once what they added is on disk.
        if (!written) {
            if (m_seams.stderr_line)
                m_seams.stderr_line(fmt::format("[templates] conflict merge not written: {}", written.error()));
            return list;
        }
    }
    for (const auto& copy : merged)
        fs::remove(copy, ec);
    return list;
}

}
