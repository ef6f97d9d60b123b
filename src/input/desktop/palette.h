#pragma once

// The saved palette: the image editor's ordered list of favourite colours,
// kept in "saved_colors.json" in the local data folder, or, while palette
// sync is on, in the folder sync shares with the user's other computers,
// where the sync engine's conflict copies are folded in.
//
// Files are written through a temporary sibling and a rename, so a crash
// mid-write leaves the last good palette; a missing folder of the file is
// made first. A write that fails is answered as an error (the change stays
// in memory for this run); a conflict copy is
// deleted only once its colours were read and the merged palette written.
// While sync is on, a replacement keeps the colours another computer added
// since this one last read the shared file.
//
// Threads: the commands may overlap on the command workers; the list lock
// orders every write of the file. No threads of its own; every call returns
// after at most a few small file reads and one write.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::input {

inline constexpr std::string_view palette_file_name = "saved_colors.json";

// "#" and six lower-case hex digits, from "abc", "#ABC", "##aabbcc" and
// the like (white space trimmed); none for anything else.
std::optional<std::string> normalize_hex(std::string_view text);
// Each valid colour once, first occurrence first.
std::vector<std::string> normalize_palette(const std::vector<std::string>& texts);
// Appends the colours of `source` that `destination` lacks, in order;
// whether any was appended.
bool merge_colors(std::vector<std::string>& destination, const std::vector<std::string>& source);
// The file's bytes: a two-space-indented JSON array without a final line
// end; "[]" for none.
std::string palette_file_text(const std::vector<std::string>& colors);
// A JSON array of strings (a byte-order mark or anything else refused),
// normalised; none when missing or unreadable.
std::optional<std::vector<std::string>> read_palette_file(const std::filesystem::path& path);
// A sync engine's conflict copy of the palette file, by name.
bool is_palette_conflict_copy(std::string_view file_name);

// Where the palette lives, its sync setting, and who hears of its changes.
// Called on the commands' threads and the settings effect's.
class PaletteHost {
public:
    virtual ~PaletteHost() = default;
    // The local data folder; none when it cannot be found.
    virtual std::optional<std::filesystem::path> local_data() = 0;
    // The palette sync setting now; false when the settings cannot be read.
    virtual bool sync_enabled() = 0;
    // Tells the pages the palette changed; must not block.
    virtual void changed() = 0;
};

struct PaletteSeams {
    std::shared_ptr<PaletteHost> host; // required
    // A diagnostic line.
    std::function<void(std::string_view)> log;
};

class Palette {
public:
    explicit Palette(PaletteSeams seams);

    std::expected<std::vector<std::string>, std::string> get();
    // The palette after the call and whether `hex` was appended.
    std::expected<std::pair<std::vector<std::string>, bool>, std::string> add(std::string_view hex);
    // Replaces the palette with `colors` normalised, answering what it stored.
    std::expected<std::vector<std::string>, std::string> set(const std::vector<std::string>& colors);
    // The sync setting changed from `was_enabled` to `enabled`.
    void switch_sync(bool was_enabled, bool enabled);

    std::optional<std::filesystem::path> path_for(bool sync) const;

private:
    using Stamp = std::optional<std::filesystem::file_time_type>;
    void load();
    void refresh_from_sync();
    std::vector<std::string> merge_conflicts(std::vector<std::string> colors);
    std::expected<void, std::string> write(const std::filesystem::path& path, const std::vector<std::string>& colors);
    std::expected<void, std::string> save();
    void record_stamp(bool sync);
    // The shared file was written since this process last read or wrote it.
    bool shared_changed();
    Stamp stamp_now(bool sync) const;
    std::optional<std::filesystem::path> sync_folder() const;
    std::vector<std::string> copy_list();

    PaletteSeams m_seams;
    std::mutex m_list_mutex;
    std::vector<std::string> m_colors;
    bool m_loaded = false;
    std::mutex m_load_mutex;
    std::mutex m_stamp_mutex;
    Stamp m_stamp;
    // The shared file's colours as this process last read or wrote them, to
    // tell a colour another computer added from one removed here.
    std::vector<std::string> m_last_shared;
};

}
