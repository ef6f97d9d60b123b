#pragma once

// The clipboard history: one list of entries, newest first, behind one lock,
// loaded from `clipboard_history.json` and written back whole after every
// change by a writer thread of its own ("ov-clip-store"), so no copy waits on
// the disk. Writes are coalesced: changes made while one is written are
// written together next, the last state winning; each goes through a
// temporary sibling, fsync and a rename, so a crash mid-write leaves the
// previous file. A failed write keeps the list in memory and deletes no file
// that the file on disk still names, and the writer tries again until it
// holds; an entry whose own file could not be written is left out of the
// list written meanwhile, so the file never names what is not on disk.
//
// What is large stays out of that file, written once beside it: pictures in
// `clipboard_images/<id>.png`, texts over 16 KiB and the markup of rich
// copies in `clipboard_texts/` (the record keeps a large text's preview).
// Until the writer has put such a file on disk its bytes stay in memory, and
// reads of an entry find them there. A file is written before the list that
// names it, and deleted only once a written list no longer names it.
//
// At most 100 entries: the trim drops the oldest unpinned entries (and their
// files) and never a pinned one. Every change announces itself through
// `changed`, called after the lock is released. Any thread.

#include "clipboard/clip_item.h"
#include "clipboard/own_writes.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvane::clipboard {

inline constexpr std::size_t history_limit = 100;
inline constexpr std::string_view history_file_name = "clipboard_history.json";
inline constexpr std::string_view images_folder_name = "clipboard_images";
inline constexpr std::string_view texts_folder_name = "clipboard_texts";
inline constexpr std::size_t png_limit_bytes = 41'943'040;
// A text longer than this is kept in a file of its own.
inline constexpr std::size_t text_file_threshold_bytes = 16 * 1024;

struct HistoryHooks {
    std::function<std::uint64_t()> now_ms;
    // After every change of the list, with what changed (the
    // `clipboard-changed` event).
    std::function<void(const commands::ClipChange&)> changed;
    // After a text copy was recorded, with the newest entry's time and text
    // (the sync file update; the hook checks whether sync is on).
    std::function<void(std::uint64_t, const std::string&)> text_recorded;
    std::function<void(std::string_view)> log;
    // The history (or a file of it) could not be written, with the system's
    // text: once when saving starts to fail, and again only after a save
    // succeeded meanwhile, so the user hears of it without a message per
    // copy. Called on the writer's thread; must not block; not called once
    // the store is being destroyed.
    std::function<void(std::string_view error)> save_failed;
    // While saving fails (a full disk), the writer tries again this often by
    // itself, so what was copied meanwhile is kept once space comes back.
    std::chrono::milliseconds save_retry = std::chrono::seconds(10);
};

// A peer device's entry for the sync import.
struct PeerEntry {
    std::uint64_t time_ms = 0;
    std::string text;
};

// A copy to record: its plain text and kind, and a rich copy's markup.
struct TextCopy {
    std::string_view text;
    std::string_view kind = text_kind;
    std::optional<std::string_view> html;
};

// One entry whole, as it goes back on the clipboard.
struct EntryContent {
    // `text` is the whole text.
    ClipItem item;
    std::optional<std::string> html;
};

class HistoryStore {
public:
    // `data_dir` is the local data folder; without one nothing is read or written.
    HistoryStore(std::optional<std::filesystem::path> data_dir, OwnWrites& own, HistoryHooks hooks);
    // Writes what is not written yet, trying a save that failed once more,
    // then ends the writer.
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    std::optional<std::filesystem::path> history_path() const;
    std::optional<std::filesystem::path> images_dir() const;

    // Fills the list from the file, on the calling thread. A file that does
    // not decode is moved aside to "clipboard_history.json.unreadable" (and
    // logged), so the next save does not destroy what it held; the history
    // then starts empty.
    void load();
    // Has the whole list written; returns at once.
    void save();
    // Waits until the files hold the list as it is now (failed writes count
    // as done), at most `bound`; whether they do.
    bool flush(std::chrono::milliseconds bound);

    // A copied text: the newest text again changes nothing; an older one
    // moves up with a new time (taking the copy's kind and markup); a new
    // one enters at the top. A text announced as a template paste is
    // skipped once.
    void record_text_copy(std::string_view text);
    void record_copy(const TextCopy& copy);
    // An image entry whose PNG is encoded: the file is kept when it exists
    // and written otherwise, the entry added or moved up. False (nothing
    // recorded) without a data folder; a folder that cannot be made yet is
    // made by the writer, which keeps the picture in memory until then.
    bool save_image(const std::string& id, std::string_view png);

    // The list, large texts as their previews.
    std::vector<ClipItem> items() const;
    std::optional<ClipItem> find(std::string_view id) const;
    // The list with every text whole; reads the files of large texts.
    std::expected<std::vector<ClipItem>, std::string> whole_items() const;
    // One entry whole (none: no such id); fails with the system's text when
    // a file of it cannot be read.
    std::expected<std::optional<EntryContent>, std::string> content(std::string_view id) const;
    // The bytes of one of the history's files, from memory while the writer
    // has not written it yet.
    std::expected<std::string, std::string> file_bytes(const std::filesystem::path& path) const;
    // Each saves and announces the change in every case.
    void remove(std::string_view id);
    void toggle_pin(std::string_view id);
    // Keeps only the pinned entries; the others' files are deleted.
    void clear_unpinned();

    // Adds or updates peer entries (whose keys the caller checked), re-sorts
    // by time and trims; the keys join the handled set. Whether anything
    // changed; saves and announces it then.
    bool import_peer_entries(const std::vector<std::pair<std::string, PeerEntry>>& keyed);

private:
    struct Entry {
        StoredClip stored;
        // The whole text's length, once known, for a text in a file.
        std::optional<std::uint64_t> text_bytes;
        // The markup's hash, for markup recorded in this run.
        std::optional<std::uint64_t> html_hash;
    };
    using Bytes = std::shared_ptr<const std::string>;

    std::optional<std::filesystem::path> texts_dir() const;
    std::vector<Entry>::iterator find_locked(std::string_view id);
    // A new text entry; a large text goes to a file of its own.
    Entry text_entry_locked(const std::string& id, std::string_view text, std::uint64_t created_ms);
    bool text_equals_locked(Entry& entry, std::string_view text) const;
    std::expected<std::string, std::string> bytes_locked(const std::filesystem::path& path, std::unique_lock<std::mutex>& lock) const;
    void set_formats_locked(Entry& entry, const TextCopy& copy);
    void forget_files_locked(const Entry& entry);
    // Drops the oldest unpinned entries past the limit; their ids.
    std::vector<std::string> trim_locked();
    void changed_locked();
    void announce(const commands::ClipChange& change) const;
    // The front entry as the pages see it, moved to the top.
    commands::ClipChange top_change_locked(std::vector<std::string> removed) const;
    void write_loop();
    bool write_round(std::unique_lock<std::mutex>& lock);
    void note_save(const std::expected<void, std::string>& written);

    std::optional<std::filesystem::path> m_data_dir;
    OwnWrites& m_own;
    HistoryHooks m_hooks;
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    // Files to write, and files no written list names any more.
    std::map<std::filesystem::path, Bytes> m_pending;
    std::set<std::filesystem::path> m_doomed;
    std::uint64_t m_revision = 0;
    std::uint64_t m_written = 0;
    bool m_stopping = false;
    std::condition_variable m_dirty;
    std::condition_variable m_clean;
    bool m_save_failing = false;
    std::thread m_writer;
};

}
