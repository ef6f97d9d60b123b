#pragma once

// The one template list of the process and its file `clipboard_templates.json`:
// in the local data folder, or in its `clipboard_sync` folder while templates
// sync is on (another computer may then replace the file at any time, and a
// changed file is taken over at the next read of the list; the sync engine's
// conflict copies beside it are merged in by id). Loaded once on first use;
// every change is written at once, through a temporary sibling and a rename,
// so a killed save leaves the last good file. A file that exists but does not
// read is never written over: the first save sets it aside beside itself.
// Thread-safe; the list's lock is held for copies, changes and the write of
// a save, never across a settings read or a merge.

#include "templates/template_records.h"

#include <atomic>
#include <expected>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::templates {

inline constexpr std::string_view templates_file = "clipboard_templates.json";
inline constexpr std::string_view sync_folder = "clipboard_sync";

struct TemplateStoreSeams {
    // The local data folder; none when it cannot be resolved.
    std::function<std::optional<std::filesystem::path>()> local_dir;
    std::function<bool()> sync_enabled;
    // `templates-changed` to every page.
    std::function<void()> changed;
    std::function<void(std::string_view)> stderr_line;
    std::function<std::uint64_t()> now_ms;
    // A file no load could read was kept under this name; the user is told.
    std::function<void(const std::filesystem::path& kept)> kept_aside;
};

// Whether a directory entry's name is a sync engine's conflict copy of the
// templates file.
bool is_template_conflict_copy(std::string_view name);

class TemplateStore {
public:
    explicit TemplateStore(TemplateStoreSeams seams);

    // The file for a sync flag; none without a local data folder. The sync
    // folder is made when the flag is on.
    std::optional<std::filesystem::path> path_for(bool sync) const;
    std::optional<std::filesystem::path> sync_dir() const;

    // Loads the list once (later calls return at once; a caller meeting the
    // first load waits for it).
    void load();
    // Writes the whole list and tells the pages; a failed write is logged
    // and the list kept.
    void save();
    // A copy of the list (loaded first).
    TemplateList list();
    // Runs `change` on the list under its lock (loaded first); no save.
    void modify(const std::function<void(TemplateList&)>& change);
    // The kind of the first group with `id`; none without one. Does not load.
    std::optional<std::string> group_kind(std::string_view id);
    // While sync is on: a shared file changed since the last load, save or
    // reload replaces the list (merged with its conflict copies); an
    // unreadable one is skipped with a line on the standard error stream.
    void reload_shared();
    // The setting changed (old and new value): the list moves to the new
    // place, or a non-empty shared list there is adopted.
    void sync_setting_changed(bool was_enabled, bool enabled);
    // Makes the new list from the current one and writes it, the lock held
    // from the copy to the write so no edit comes between (the
    // re-encipherment under a new key). Nothing changes when `change` or the
    // write fails.
    std::expected<void, std::string> rewrite(
        const std::function<std::expected<TemplateList, std::string>(const TemplateList&)>& change);
    // Folds every conflict copy in the sync folder into `list` (ids the list
    // has win), rewrites the shared file when something was added and deletes
    // the copies it read; an unreadable copy and any copy whose merge could
    // not be written stay for the next time.
    TemplateList merge_conflicts(TemplateList list);

private:
    std::optional<std::filesystem::path> current_path() const;
    void record_time(const std::optional<std::filesystem::path>& path);
    std::expected<void, std::string> write_locked(const std::filesystem::path& path, const TemplateList& list);
    // Logs the kept copy's name and tells the user.
    void report_kept(const std::filesystem::path& kept) const;
    std::optional<TemplateList> read_list(const std::filesystem::path& path, bool* damaged = nullptr) const;

    TemplateStoreSeams m_seams;
    std::mutex m_load_mutex;
    std::atomic<bool> m_loaded { false };
    std::mutex m_mutex;
    TemplateList m_list;
    // A file found unreadable at load, set aside before the first write.
    std::optional<std::filesystem::path> m_damaged;
    std::mutex m_time_mutex;
    std::optional<std::filesystem::file_time_type> m_time;
};

}
