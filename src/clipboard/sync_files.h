#pragma once

// The clipboard sync files: every device writes its own recent copies to
// "clipboard_sync/clipboard-<device id>.txt" (newest first, at most 200, a
// form a person can read) and reads the other devices' files. This holds the
// device id, this device's entries and file, the parser every device's file
// goes through, and the folder's clean-up. Any thread; the own entries have
// their own lock.

#include "clipboard/history_store.h"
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

inline constexpr std::size_t own_sync_limit = 200;
inline constexpr std::string_view sync_folder_name = "clipboard_sync";
inline constexpr std::string_view device_id_file_name = "clipboard_device.id";
inline constexpr std::string_view sync_file_prefix = "clipboard-";

struct SyncHooks {
    std::function<std::uint64_t()> now_ms;
    // An environment variable; none when unset.
    std::function<std::optional<std::string>(std::string_view)> env;
    std::function<bool()> english;
    std::function<void(std::string_view)> log;
};

// The host name as a slug: ASCII letters and digits kept, anything else one
// "-", "-" trimmed from both ends, at most 24 bytes, "device" when empty.
std::string device_slug(std::string_view host);
// "<slug>-<4 hex>" from FNV-1a-64 over the slug and the 8 little-endian bytes of `now_ms`.
std::string new_device_id(std::string_view host, std::uint64_t now_ms);

// The entries of a sync file in file order: a line "⟦ts=<ms>⟧ ..." opens an
// entry, the following lines are its text (trailing line ends removed).
std::vector<PeerEntry> parse_clipboard_sync_text(std::string_view text);
// The whole file: two header lines in the UI language, an empty line, then
// per entry its marker with the local time, its text and an empty line.
std::string clipboard_sync_file_text(const std::vector<PeerEntry>& entries, bool english);

// Deletes the ".txt" files whose names do not begin with "clipboard-";
// errors are ignored.
void prune_clipboard_sync_folder(const std::filesystem::path& folder);

class SyncFiles {
public:
    SyncFiles(std::optional<std::filesystem::path> data_dir, OwnWrites& own, SyncHooks hooks);

    std::optional<std::filesystem::path> sync_dir() const;
    // The id kept in "clipboard_device.id", made and written on first use;
    // "device" without a data folder.
    std::string device_id() const;
    std::string own_file_name() const { return std::string(sync_file_prefix) + device_id() + ".txt"; }
    std::string own_image_name() const { return std::string(sync_file_prefix) + device_id() + ".png"; }

    // Once per process: this device's entries from its own file.
    void load_own_entries();
    // A recorded copy: its entry moves to the front (one per text), the own
    // file is rewritten whole through a temporary sibling.
    void update_own_file(std::uint64_t time_ms, const std::string& text);
    // Deletes every device's clipboard sync text file (only those: other
    // files in the shared folder are the user's) and forgets this device's
    // entries. Fails when the folder cannot be resolved.
    std::expected<void, std::string> clear();

    std::vector<PeerEntry> own_entries() const;

private:
    std::optional<std::filesystem::path> m_data_dir;
    OwnWrites& m_own;
    SyncHooks m_hooks;
    std::atomic<bool> m_loaded { false };
    mutable std::mutex m_mutex;
    std::vector<PeerEntry> m_entries;
};

}
