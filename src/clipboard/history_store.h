#pragma once

// The clipboard history: one list of entries, newest first, behind one lock,
// loaded from `clipboard_history.json` and written back whole after every
// change, through a temporary sibling and a rename, so a crash mid-write
// leaves the previous file. Image entries keep their PNG in
// `clipboard_images/<id>.png`, written once.
//
// At most 100 entries: the trim drops the oldest unpinned entries (and their
// PNG files) and never a pinned one. Every change announces itself through
// `changed`, called after the lock is released. Any thread.

#include "clipboard/clip_item.h"
#include "clipboard/own_writes.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::clipboard {

inline constexpr std::size_t history_limit = 100;
inline constexpr std::string_view history_file_name = "clipboard_history.json";
inline constexpr std::string_view images_folder_name = "clipboard_images";
inline constexpr std::size_t png_limit_bytes = 41'943'040;

struct HistoryHooks {
    std::function<std::uint64_t()> now_ms;
    // After every change of the list (the `clipboard-changed` event).
    std::function<void()> changed;
    // After a text copy was recorded, with the newest entry's time and text
    // (the sync file update; the hook checks whether sync is on).
    std::function<void(std::uint64_t, const std::string&)> text_recorded;
    std::function<void(std::string_view)> log;
    // The history (or a picture of it) could not be written, with the
    // system's text: once when saving starts to fail, and again only after a
    // save succeeded meanwhile, so the user hears of it without a message
    // per copy. May be called under the history's lock; must not block.
    std::function<void(std::string_view error)> save_failed;
};

// A peer device's entry for the sync import.
struct PeerEntry {
    std::uint64_t time_ms = 0;
    std::string text;
};

class HistoryStore {
public:
    // `data_dir` is the local data folder; without one nothing is read or written.
    HistoryStore(std::optional<std::filesystem::path> data_dir, OwnWrites& own, HistoryHooks hooks);

    std::optional<std::filesystem::path> history_path() const;
    std::optional<std::filesystem::path> images_dir() const;

    // Fills the list from the file. A file that does not decode is moved
    // aside to "clipboard_history.json.unreadable" (and logged), so the next
    // save does not destroy what it held; the history then starts empty.
    void load();
    // Writes the whole list; failures are logged, the list stays as it is.
    void save();

    // A copied text: the newest text again changes nothing; an older one
    // moves up with a new time; a new one enters at the top. A text
    // announced as a template paste is skipped once.
    void record_text_copy(std::string_view text);
    // An image entry whose PNG is encoded: the file is written when missing
    // (nothing is recorded when that fails), the entry added or moved up.
    bool save_image(const std::string& id, std::string_view png);

    std::vector<ClipItem> items() const;
    std::optional<ClipItem> find(std::string_view id) const;
    // Each saves and announces the change in every case.
    void remove(std::string_view id);
    void toggle_pin(std::string_view id);
    // Keeps only the pinned entries; the others' PNG files are deleted.
    void clear_unpinned();

    // Adds or updates peer entries (whose keys the caller checked), re-sorts
    // by time and trims; the keys join the handled set. Whether anything
    // changed; saves and announces it then.
    bool import_peer_entries(const std::vector<std::pair<std::string, PeerEntry>>& keyed);

private:
    // Removes the oldest unpinned entries past the limit, never the newest;
    // returns the PNG files of the removed image entries.
    std::vector<std::filesystem::path> trim_locked();
    void save_locked();
    void delete_files(const std::vector<std::filesystem::path>& files) const;
    void announce() const;
    void note_save(const std::expected<void, std::string>& written);

    std::optional<std::filesystem::path> m_data_dir;
    OwnWrites& m_own;
    HistoryHooks m_hooks;
    mutable std::mutex m_mutex;
    std::vector<ClipItem> m_items;
    std::atomic<bool> m_save_failing { false };
};

}
