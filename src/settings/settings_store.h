#pragma once

// settings.json and the one settings record in memory. Every change of the
// stored record goes through SettingsState::commit: one writer at a time takes
// the current record, changes a copy, writes it through settings.json.tmp
// (fsync, rename) and only then makes it current, so the file never holds an
// older record than memory and a failed write changes nothing.

#include "base/atomic_file.h"
#include "base/ui_language.h"
#include "platform/clock.h"
#include "platform/credential_store.h"
#include "platform/folders.h"
#include "settings/app_settings.h"
#include "settings/secret_settings.h"

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace orvane::settings {

inline constexpr std::string_view settings_file_name = "settings.json";

// A folder of the record counts as set when present and not the empty text.
inline bool folder_is_set(const OptionalFolder& folder)
{
    return folder && !folder->empty();
}

// The local data folder joined with "settings.json". Fails with
// "Failed to resolve app local data dir: {}" when the folder is unknown.
std::expected<std::filesystem::path, std::string> settings_path(const platform::Folders& folders);

// Reads settings.json and applies the one-time fix-ups; writes nothing. A
// missing file gives the defaults; an unreadable file, bytes that are not
// UTF-8 or a record the decoder rejects give the error text. Any thread.
std::expected<AppSettings, std::string> load_settings(const platform::Folders& folders);

// The one-time hotkey backfills, in place. Pure.
void apply_settings_fixups(AppSettings& record);
// Everything a decoded record gets, from settings.json or from an imported
// file: the hotkey backfills, manual start once, vault hardening once and the
// segment length clamp. Pure.
void normalize_decoded_settings(AppSettings& record);
// 0 minutes becomes 10 and more than 600 becomes 600. Pure.
std::uint32_t clamp_segment_minutes(std::uint32_t minutes);

// Writes a record to settings.json, creating the data folder. Only for use
// before a SettingsState exists (the first-run set-up); afterwards every write
// goes through SettingsState::commit, which orders them.
std::expected<void, std::string> write_settings(const platform::Folders& folders, const AppSettings& record);

// The shared settings record. Reads take a copy under a short lock and never
// wait for a file write. Writes are serialised with each other.
class SettingsState {
public:
    // `folders` must outlive the state. Sets the UI language from `initial`.
    // `secrets` keeps the secret keys' values; null keeps them in the record
    // like any other key (a state that only reads and writes the file). The
    // program always passes one: on a desktop without a secret service its
    // writes fail, and so does a commit that brings a new secret.
    SettingsState(const platform::Folders& folders, AppSettings initial,
        std::shared_ptr<const platform::CredentialStore> secrets = nullptr);

    // A full copy of the current record (current_settings). Never fails.
    AppSettings current() const;
    // The current record in compact JSON (the reply of get_settings); fails
    // only on a folder path that is not valid UTF-8.
    std::expected<std::string, std::string> current_json() const;

    const base::UiLanguageFlag& ui_language_flag() const { return m_ui_language; }
    const platform::Folders& folders() const { return m_folders; }

    struct Committed {
        AppSettings previous;
        AppSettings current;
    };
    // `change` gets a copy of the current record to change, or returns an
    // error text to leave everything as it is. The changed record is written
    // to settings.json; when that succeeds it becomes the current record and
    // the UI language follows it. On a write failure the record in memory, the
    // file and the language stay as they were. A secret key given a new value
    // goes to the secret store and is written empty; when the store refuses
    // it, the commit fails and nothing changes. Any thread;
    // blocks while another commit writes and on the store.
    using Change = std::function<std::expected<void, std::string>(AppSettings& next)>;
    std::expected<Committed, std::string> commit(const Change& change);

    // commit for a change that cannot refuse.
    std::expected<void, std::string> update(const std::function<void(AppSettings&)>& change);

    // Moves every secret value the record holds (an older settings.json's)
    // into the secret store and writes settings.json without it; a value the
    // store refuses stays where it was, and nothing is written when nothing
    // moved. Without a store it does nothing. Any thread; blocks as commit.
    SecretMove move_secrets_out();

private:
    std::expected<void, std::string> keep_new_secrets(AppSettings& next, const AppSettings& previous);

    const platform::Folders& m_folders;
    mutable std::mutex m_record_mutex;
    AppSettings m_record;
    std::mutex m_write_mutex;
    base::UiLanguageFlag m_ui_language;
    std::shared_ptr<const platform::CredentialStore> m_secrets;
};

// A full copy of the current record, for any reader of the back end. Never
// fails; any thread.
inline AppSettings current_settings(const SettingsState& state)
{
    return state.current();
}

// What the start-up sequence needs of the settings.
struct StartupSettings {
    AppSettings record;
    // No settings.json existed (an unresolvable path is not a first run).
    bool first_run = false;
};

// The record to start with: loads settings.json; when that fails, keeps a
// copy of the file as "settings.json.bad-<UTC time>", reports both on
// standard error and in the diagnostic log, and starts on the defaults. On a
// first run without a save folder it creates Pictures/Orvane, stores it as
// save_dir and writes settings.json ("[settings] first-run save_dir init
// failed: {}" on standard error when that fails; the start goes on).
StartupSettings load_settings_at_start(
    const platform::Folders& folders, const platform::Clock& clock);

}
