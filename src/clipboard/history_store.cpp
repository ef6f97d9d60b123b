#include "clipboard/history_store.h"

#include "base/atomic_file.h"
#include "clipboard/clip_hashes.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <pthread.h>

namespace orvane::clipboard {

namespace fs = std::filesystem;

namespace {

    // A file name for an entry's id: ids are ours, but a history file read
    // back may hold any text, which must never name a path elsewhere.
    std::string file_stem(std::string_view id)
    {
        const bool plain = !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](unsigned char c) {
            return std::isalnum(c) || c == '-' || c == '_';
        });
        return plain ? std::string(id) : fmt::format("h{:x}", fnv1a64(id));
    }

}

HistoryStore::HistoryStore(std::optional<fs::path> data_dir, OwnWrites& own, HistoryHooks hooks)
    : m_data_dir(std::move(data_dir))
    , m_own(own)
    , m_hooks(std::move(hooks))
{
    m_writer = std::thread([this] { write_loop(); });
}

HistoryStore::~HistoryStore()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_dirty.notify_all();
    m_writer.join();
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

std::optional<fs::path> HistoryStore::texts_dir() const
{
    if (!m_data_dir)
        return std::nullopt;
    return *m_data_dir / texts_folder_name;
}

void HistoryStore::load()
{
    auto path = history_path();
    if (!path)
        return;
    auto text = base::read_text_file(*path);
    if (!text)
        return; // no history yet
    auto clips = stored_clips_from_json(*text);
    if (!clips) {
        std::error_code ec;
        fs::path aside = path->string() + ".unreadable";
        fs::rename(*path, aside, ec);
        if (m_hooks.log)
            m_hooks.log(fmt::format("[clipboard] history file unreadable ({}); kept as {}", clips.error(), aside.string()));
        return;
    }
    std::lock_guard lock(m_mutex);
    m_entries.clear();
    for (auto& clip : *clips)
        m_entries.push_back({ std::move(clip), std::nullopt, std::nullopt });
}

void HistoryStore::save()
{
    std::lock_guard lock(m_mutex);
    changed_locked();
}

bool HistoryStore::flush(std::chrono::milliseconds bound)
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t wanted = m_revision;
    return m_clean.wait_for(lock, bound, [&] { return m_written >= wanted; });
}

void HistoryStore::changed_locked()
{
    ++m_revision;
    m_dirty.notify_one();
}

void HistoryStore::announce(const commands::ClipChange& change) const
{
    if (!m_hooks.changed)
        return;
    // The pages list previews.
    auto shown = change;
    if (shown.entry)
        shown.entry->text = preview_text(shown.entry->text);
    m_hooks.changed(shown);
}

commands::ClipChange HistoryStore::top_change_locked(std::vector<std::string> removed) const
{
    commands::ClipChange change;
    change.entry = m_entries.front().stored.item;
    change.top = true;
    change.removed = std::move(removed);
    return change;
}

void HistoryStore::note_save(const std::expected<void, std::string>& written)
{
    bool was_failing = std::exchange(m_save_failing, !written);
    // At the end nobody is left to tell, and what would tell is going.
    if (!written && !was_failing && !m_stopping && m_hooks.save_failed)
        m_hooks.save_failed(written.error());
}

void HistoryStore::write_loop()
{
    pthread_setname_np(pthread_self(), "ov-clip-store");
    std::unique_lock lock(m_mutex);
    for (;;) {
        auto due = [&] { return m_stopping || m_written != m_revision; };
        // A failed save is tried again by itself.
        if (m_save_failing && !m_stopping)
            m_dirty.wait_for(lock, m_hooks.save_retry, due);
        else
            m_dirty.wait(lock, due);
        if (m_stopping) {
            // At the end, once more whatever is not on disk, a save that
            // failed included: space may have come back since its last try.
            if (m_written != m_revision || m_save_failing)
                write_round(lock);
            return;
        }
        write_round(lock);
    }
}

// One write of the list as it is now: the files it names that are not on
// disk yet, then the list, then the files no list names any more. Runs
// under `lock`, released while writing.
bool HistoryStore::write_round(std::unique_lock<std::mutex>& lock)
{
    const std::uint64_t revision = m_revision;
    std::vector<StoredClip> clips;
    clips.reserve(m_entries.size());
    for (const auto& entry : m_entries)
        clips.push_back(entry.stored);
    const auto files = m_pending;
    const auto doomed = std::exchange(m_doomed, {});
    lock.unlock();

    std::expected<void, std::string> outcome;
    std::vector<fs::path> written;
    std::set<std::string> missing;
    for (const auto& [path, bytes] : files) {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        auto done = base::write_file_replacing(path, *bytes);
        if (done) {
            written.push_back(path);
            continue;
        }
        if (m_hooks.log)
            m_hooks.log(fmt::format("[clipboard] {} not kept: {}", path.filename().string(), done.error()));
        missing.insert(path.string());
        outcome = std::move(done);
    }
    // The file names only what is on disk; the entries left out stay in
    // memory and are written with their files once those are.
    std::erase_if(clips, [&](const StoredClip& s) {
        return std::ranges::any_of(std::array { s.item.image_path, s.text_file, s.html_file },
            [&](const std::optional<std::string>& file) { return file && missing.contains(*file); });
    });
    bool list_written = false;
    if (auto path = history_path()) {
        std::error_code ec;
        fs::create_directories(path->parent_path(), ec);
        auto done = base::write_file_replacing(*path, stored_clips_to_json(clips));
        list_written = done.has_value();
        if (!done) {
            if (m_hooks.log)
                m_hooks.log(fmt::format("[clipboard] history not saved: {}", done.error()));
            outcome = std::move(done);
        }
    }

    lock.lock();
    note_save(outcome);
    if (!list_written) {
        // The file on disk still names them: they go once a list without
        // them is written.
        m_doomed.insert(doomed.begin(), doomed.end());
        m_written = revision;
        m_clean.notify_all();
        for (const auto& path : written)
            if (auto at = m_pending.find(path); at != m_pending.end() && at->second == files.at(path))
                m_pending.erase(at);
        return false;
    }
    for (const auto& path : written) {
        // A newer version of the same file waits for the next round.
        if (auto at = m_pending.find(path); at != m_pending.end() && at->second == files.at(path))
            m_pending.erase(at);
    }
    auto named = [&](const fs::path& path) {
        return m_pending.contains(path) || std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
            const auto& s = entry.stored;
            return s.item.image_path == path.string() || s.text_file == path.string() || s.html_file == path.string();
        });
    };
    for (const auto& path : doomed) {
        std::error_code ec;
        if (!named(path))
            fs::remove(path, ec);
    }
    m_written = revision;
    m_clean.notify_all();
    return outcome.has_value();
}

void HistoryStore::forget_files_locked(const Entry& entry)
{
    auto forget = [&](const fs::path& path) {
        m_pending.erase(path);
        m_doomed.insert(path);
    };
    const auto& s = entry.stored;
    if (is_image_entry(s.item))
        forget(*s.item.image_path);
    // Files of large texts and markup are deleted only inside their folder,
    // whatever a history file read back says.
    const auto dir = texts_dir();
    for (const auto& file : { s.text_file, s.html_file })
        if (file && dir && fs::path(*file).parent_path() == *dir)
            forget(*file);
}

std::vector<std::string> HistoryStore::trim_locked()
{
    std::vector<std::string> dropped;
    while (m_entries.size() > history_limit) {
        // The newest entry is the copy just made: with every older one
        // pinned it stays, and the list grows past the limit.
        auto last = std::prev(m_entries.rend());
        auto oldest = std::find_if(m_entries.rbegin(), last, [](const Entry& entry) { return !entry.stored.item.pinned; });
        if (oldest == last)
            break;
        forget_files_locked(*oldest);
        dropped.push_back(oldest->stored.item.id);
        m_entries.erase(std::next(oldest).base());
    }
    return dropped;
}

std::vector<HistoryStore::Entry>::iterator HistoryStore::find_locked(std::string_view id)
{
    return std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return entry.stored.item.id == id; });
}

std::expected<std::string, std::string> HistoryStore::bytes_locked(
    const fs::path& path, std::unique_lock<std::mutex>& lock) const
{
    if (auto at = m_pending.find(path); at != m_pending.end())
        return *at->second;
    // Written already: read without holding up the list.
    lock.unlock();
    auto bytes = base::read_whole_file(path);
    lock.lock();
    return bytes;
}

bool HistoryStore::text_equals_locked(Entry& entry, std::string_view text) const
{
    const auto& s = entry.stored;
    if (!s.text_file)
        return s.item.text == text;
    if (auto at = m_pending.find(*s.text_file); at != m_pending.end())
        return *at->second == text;
    if (!entry.text_bytes) {
        std::error_code ec;
        auto size = fs::file_size(*s.text_file, ec);
        if (ec)
            return false;
        entry.text_bytes = size;
    }
    // Mostly the lengths differ; an equal one is compared byte for byte.
    if (*entry.text_bytes != text.size())
        return false;
    auto whole = base::read_whole_file(*s.text_file);
    return whole && *whole == text;
}

void HistoryStore::set_formats_locked(Entry& entry, const TextCopy& copy)
{
    auto& s = entry.stored;
    s.item.kind = std::string(copy.kind);
    auto dir = texts_dir();
    if (copy.html && dir) {
        const std::uint64_t hash = fnv1a64(*copy.html);
        if (entry.html_hash != hash || !s.html_file) {
            fs::path file = *dir / (file_stem(s.item.id) + ".html");
            m_pending[file] = std::make_shared<const std::string>(*copy.html);
            m_doomed.erase(file);
            s.html_file = file.string();
            entry.html_hash = hash;
        }
    } else if (s.html_file) {
        m_pending.erase(*s.html_file);
        m_doomed.insert(*s.html_file);
        s.html_file.reset();
        entry.html_hash.reset();
    }
}

HistoryStore::Entry HistoryStore::text_entry_locked(const std::string& id, std::string_view text, std::uint64_t created_ms)
{
    Entry entry;
    auto& item = entry.stored.item;
    item.id = id;
    item.kind = std::string(text_kind);
    item.created_ms = created_ms;
    auto dir = texts_dir();
    if (!dir || text.size() <= text_file_threshold_bytes) {
        item.text = std::string(text);
        return entry;
    }
    fs::path file = *dir / (file_stem(id) + ".txt");
    m_pending[file] = std::make_shared<const std::string>(text);
    m_doomed.erase(file);
    entry.stored.text_file = file.string();
    entry.text_bytes = text.size();
    item.text = preview_text(std::string(text));
    return entry;
}

void HistoryStore::record_text_copy(std::string_view text) { record_copy({ .text = text }); }

void HistoryStore::record_copy(const TextCopy& copy)
{
    if (m_own.take_template_paste(copy.text))
        return;
    const std::uint64_t now = m_hooks.now_ms();
    std::uint64_t created = 0;
    commands::ClipChange change;
    {
        std::unique_lock lock(m_mutex);
        auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](Entry& entry) { return text_equals_locked(entry, copy.text); });
        if (found == m_entries.begin() && found != m_entries.end()) {
            // The newest text again: only a change of its formats counts.
            auto& s = found->stored;
            const bool same = s.item.kind == copy.kind
                && (copy.html ? found->html_hash == fnv1a64(*copy.html) && s.html_file : !s.html_file);
            if (same)
                return;
            set_formats_locked(*found, copy);
            changed_locked();
            change.entry = s.item;
            lock.unlock();
            announce(change);
            return;
        }
        if (found != m_entries.end()) {
            Entry moved = std::move(*found);
            m_entries.erase(found);
            moved.stored.item.created_ms = now;
            m_entries.insert(m_entries.begin(), std::move(moved));
        } else {
            m_entries.insert(m_entries.begin(), text_entry_locked(text_entry_id(now, copy.text), copy.text, now));
        }
        set_formats_locked(m_entries.front(), copy);
        change = top_change_locked(trim_locked());
        created = m_entries.front().stored.item.created_ms;
        changed_locked();
    }
    announce(change);
    if (m_hooks.text_recorded)
        m_hooks.text_recorded(created, std::string(copy.text));
}

bool HistoryStore::save_image(const std::string& id, std::string_view png)
{
    // The writer makes the folder: one that cannot be made yet (a full
    // disk) keeps the picture in memory until it can.
    auto dir = images_dir();
    if (!dir)
        return false;
    const fs::path file = *dir / (file_stem(id) + ".png");
    const std::uint64_t now = m_hooks.now_ms();
    commands::ClipChange change;
    {
        std::lock_guard lock(m_mutex);
        auto found = find_locked(id);
        Entry entry;
        if (found != m_entries.end()) {
            entry = std::move(*found);
            m_entries.erase(found);
        } else {
            entry.stored.item.id = id;
            entry.stored.item.kind = std::string(image_kind);
            entry.stored.item.image_path = file.string();
        }
        // Written once: a file already there (or on its way) stays as it is.
        if (entry.stored.item.image_path == file.string()) {
            m_doomed.erase(file);
            if (!m_pending.contains(file) && !base::metadata_readable(file))
                m_pending[file] = std::make_shared<const std::string>(png);
        }
        entry.stored.item.created_ms = now;
        m_entries.insert(m_entries.begin(), std::move(entry));
        change = top_change_locked(trim_locked());
        changed_locked();
    }
    announce(change);
    return true;
}

std::vector<ClipItem> HistoryStore::items() const
{
    std::lock_guard lock(m_mutex);
    std::vector<ClipItem> out;
    out.reserve(m_entries.size());
    for (const auto& entry : m_entries)
        out.push_back(entry.stored.item);
    return out;
}

std::optional<ClipItem> HistoryStore::find(std::string_view id) const
{
    std::lock_guard lock(m_mutex);
    auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return entry.stored.item.id == id; });
    if (found == m_entries.end())
        return std::nullopt;
    return found->stored.item;
}

std::expected<std::vector<ClipItem>, std::string> HistoryStore::whole_items() const
{
    std::unique_lock lock(m_mutex);
    std::vector<StoredClip> clips;
    for (const auto& entry : m_entries)
        clips.push_back(entry.stored);
    std::vector<ClipItem> out;
    for (auto& clip : clips) {
        if (clip.text_file) {
            auto whole = bytes_locked(*clip.text_file, lock);
            if (!whole)
                return std::unexpected(whole.error());
            clip.item.text = std::move(*whole);
        }
        out.push_back(std::move(clip.item));
    }
    return out;
}

std::expected<std::optional<EntryContent>, std::string> HistoryStore::content(std::string_view id) const
{
    std::unique_lock lock(m_mutex);
    auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return entry.stored.item.id == id; });
    if (found == m_entries.end())
        return std::optional<EntryContent>();
    const StoredClip clip = found->stored;
    EntryContent out { clip.item, std::nullopt };
    if (clip.text_file) {
        auto whole = bytes_locked(*clip.text_file, lock);
        if (!whole)
            return std::unexpected(whole.error());
        out.item.text = std::move(*whole);
    }
    if (clip.html_file) {
        // Markup that cannot be read leaves the plain text to paste.
        if (auto markup = bytes_locked(*clip.html_file, lock))
            out.html = std::move(*markup);
    }
    return std::optional(std::move(out));
}

std::expected<std::string, std::string> HistoryStore::file_bytes(const fs::path& path) const
{
    std::unique_lock lock(m_mutex);
    return bytes_locked(path, lock);
}

void HistoryStore::remove(std::string_view id)
{
    commands::ClipChange change;
    change.removed.emplace_back(id);
    {
        std::lock_guard lock(m_mutex);
        if (auto found = find_locked(id); found != m_entries.end()) {
            forget_files_locked(*found);
            m_entries.erase(found);
        }
        changed_locked();
    }
    // An entry imported from a peer must not come back with the next import.
    m_own.remember_handled_sync_key(std::string(id));
    announce(change);
}

void HistoryStore::toggle_pin(std::string_view id)
{
    commands::ClipChange change;
    {
        std::lock_guard lock(m_mutex);
        if (auto found = find_locked(id); found != m_entries.end()) {
            found->stored.item.pinned = !found->stored.item.pinned;
            change.entry = found->stored.item;
        }
        changed_locked();
    }
    announce(change);
}

void HistoryStore::clear_unpinned()
{
    commands::ClipChange change;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& entry : m_entries)
            if (!entry.stored.item.pinned) {
                forget_files_locked(entry);
                change.removed.push_back(entry.stored.item.id);
            }
        std::erase_if(m_entries, [](const Entry& entry) { return !entry.stored.item.pinned; });
        changed_locked();
    }
    announce(change);
}

bool HistoryStore::import_peer_entries(const std::vector<std::pair<std::string, PeerEntry>>& keyed)
{
    if (keyed.empty())
        return false;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [key, peer] : keyed) {
            auto found = std::find_if(m_entries.begin(), m_entries.end(),
                [&](Entry& entry) { return entry.stored.item.id == key || text_equals_locked(entry, peer.text); });
            if (found != m_entries.end()) {
                found->stored.item.created_ms = std::max(found->stored.item.created_ms, peer.time_ms);
            } else {
                m_entries.push_back(text_entry_locked(key, peer.text, peer.time_ms));
            }
            std::stable_sort(m_entries.begin(), m_entries.end(),
                [](const Entry& a, const Entry& b) { return a.stored.item.created_ms > b.stored.item.created_ms; });
            // The trim of an import deletes the dropped entries' files like
            // any other trim, so none is left behind unlisted.
            trim_locked();
            m_own.remember_handled_sync_key(key);
        }
        changed_locked();
    }
    // Several entries moved: the pages read the list again.
    commands::ClipChange change;
    change.reload = true;
    announce(change);
    return true;
}

}
