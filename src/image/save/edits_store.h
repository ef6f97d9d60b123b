#pragma once

// The editor's memory of each edited file, kept in the "edits" folder of the
// local data folder under a key made from the file's path: the original
// backup (the picture before the editor first saved over it) and the editor
// project (base picture and the page's document). Each carries the signature
// the file had when it was stored; once something else changes the file the
// items are no longer offered.
//
// Every file goes through a temporary sibling and a rename, so a reader never
// sees half of one; the commands of one key are serialised, so the halves of
// a project never come from two saves. A signature that this process failed
// to renew never costs the user the backup: the key is held and its backup
// stays offered and kept. Thread-safe; blocks on file work.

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

namespace orvane::image::save {

namespace fs = std::filesystem;

// 16 lower-case hex digits of SipHash-1-3 (zero keys) over the path text's
// bytes as the page sent them, then one 0xFF byte. Not normalised.
std::string edit_key(std::string_view path_text);

// "<modified ms since the epoch>:<size>"; none when the metadata cannot be
// read or the time lies before the epoch.
std::optional<std::string> file_signature(const fs::path& path);

// None as "None", else Some("<text>") with quotes, backslashes and control
// characters escaped, as the diagnostic lines write them.
std::string signature_note(const std::optional<std::string>& signature);

struct EditProjectFiles {
    std::string base_url; // "data:image/png;base64,…"
    std::string project;
    bool operator==(const EditProjectFiles&) const = default;
};

class EditsStore {
public:
    // `edits_dir` resolves (and the store creates) the folder; `log` takes
    // the diagnostic lines.
    EditsStore(std::function<std::expected<fs::path, std::string>()> edits_dir, std::function<void(std::string_view)> log);

    std::expected<std::optional<std::string>, std::string> get_original(const std::string& image_path);
    std::expected<void, std::string> ensure_original_backup(const std::string& image_path, std::string_view original_png);
    std::expected<void, std::string> validate_original_backup(const std::string& image_path);
    std::expected<std::optional<EditProjectFiles>, std::string> load_edit_project(const std::string& image_path);
    std::expected<void, std::string> save_edit_project(
        const std::string& image_path, std::string_view base_png, std::string_view project);
    std::expected<void, std::string> delete_edit_project(const std::string& image_path);

    // After the editor replaced the file at `image_path`: a backup whose
    // signature was `before` (the file's signature just before the write) is
    // moved to the file's new signature, so the editor's own save never
    // orphans it, even when the page never gets to renew it.
    void follow_own_write(const std::string& image_path, const std::optional<std::string>& before);

private:
    struct Place {
        fs::path folder;
        std::string key;
        std::shared_ptr<std::mutex> lock;
    };
    std::expected<Place, std::string> place_of(const std::string& image_path);
    bool held(const std::string& key) const;
    void hold(const std::string& key);

    std::function<std::expected<fs::path, std::string>()> m_edits_dir;
    std::function<void(std::string_view)> m_log;
    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<std::mutex>> m_key_locks;
    std::set<std::string> m_held;
};

// The payload of a data URL ("…,<base64>", up to a second comma) or bare
// base64, white space trimmed, decoded strictly.
std::expected<std::string, std::string> image_payload_bytes(std::string_view text);

}
