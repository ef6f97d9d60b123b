#pragma once

// The temporary outputs of the re-encoding saves: a file
// ".orvane-video-tmp-{uuid}.mp4" beside the output, moved into place only
// when the save succeeds. Two records keep them from piling up: a registry in
// this process (output path -> temporary file, which also lets the save's
// watchdog count the temporary file's growth as progress), and one entry
// file per temporary file in an index folder of the temporary folder
// ("{uuid}.{pid}.path", holding the temporary file's path), so that a later
// sweep, in this process or the next, removes what a dead owner left.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::video {

namespace fs = std::filesystem;

inline constexpr std::string_view temp_index_folder_name = "orvane-video-temp-index";
inline constexpr std::string_view temp_name_prefix = ".orvane-video-tmp-";
// An entry older than this goes even when its process id is taken again.
inline constexpr std::int64_t temp_entry_age_limit_s = 604'800;

// Whether `text` is a UUID written canonically: 8-4-4-4-12 lower-case
// hexadecimal digits joined by hyphens.
bool canonical_uuid(std::string_view text);
// A fresh random version-4 UUID in canonical form; fails with the random
// source's text.
std::expected<std::string, std::string> random_uuid();

class TempOutputs;

// A temporary file owned by one save: when the guard goes, the file (if it
// is still there), then its index entry, then its registry record go.
class TempOutput {
public:
    TempOutput() = default;
    TempOutput(TempOutputs* owner, fs::path output, fs::path temp, fs::path entry);
    TempOutput(TempOutput&& other) noexcept;
    TempOutput& operator=(TempOutput&& other) noexcept;
    TempOutput(const TempOutput&) = delete;
    TempOutput& operator=(const TempOutput&) = delete;
    ~TempOutput();

    const fs::path& path() const { return m_temp; }

private:
    void release();
    TempOutputs* m_owner = nullptr;
    fs::path m_output;
    fs::path m_temp;
    fs::path m_entry;
};

// Shared by every save of the process; any thread. One lock orders the
// sweep, the lookups and the creation of a temporary file, so a sweep never
// finds a file between its creation and its registration.
class TempOutputs {
public:
    // `index_folder`: the folder of the entries; `pid`: this process's id.
    TempOutputs(fs::path index_folder, std::uint32_t pid);

    const fs::path& index_folder() const { return m_index_folder; }

    // The entry path this process gives the temporary file `temp`; none when
    // its name is not ".orvane-video-tmp-" + canonical UUID + ".mp4".
    std::optional<fs::path> entry_path(const fs::path& temp) const;

    // Removes the temporary files (and their entries) whose owner is gone:
    // an entry without a process id, of this process but not registered, of
    // a process that has ended, or older than seven days. Entries not
    // written exactly as this layer writes them are left alone; an entry
    // whose file cannot be removed stays for a later sweep. Never fails.
    void sweep();

    // The size of the temporary file registered for `output`; 0 when there
    // is none or it cannot be read.
    std::uint64_t registered_len(const fs::path& output) const;

    // A new temporary file beside `output` with its entry and record. Fails
    // with "missing output folder" or the file system's text; nothing is
    // left behind then. A name already taken (as a file or an entry) is
    // drawn again.
    std::expected<TempOutput, std::string> create(const fs::path& output);

private:
    friend class TempOutput;
    void forget(const fs::path& output, const fs::path& temp);
    bool registered(const fs::path& temp) const;

    fs::path m_index_folder;
    std::uint32_t m_pid;
    mutable std::mutex m_mutex;
    std::map<fs::path, fs::path> m_registry;
};

}
