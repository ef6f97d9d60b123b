#pragma once

// The secret vault: the master password that opens it (set up, unlock,
// change, reset while only an older remembered key opens it), the status
// the pages draw from, the start-up pass over that older key and the
// user-presence wrap, the paste gate and the paste PIN, the user-presence
// unlock, and the one lock that closes it for every reason (manual, idle,
// sleep, session lock, quit). Internal failures reach the user only as the
// generic text; the technical text goes to the diagnostic log. Secrets never
// reach a log line or a refusal.
//
// Threads: every call may block (key derivation, files, the secret store,
// the signer) and runs on a command worker or a thread of its own, never on
// the main thread. The key slot, the header, the attempts and the paste
// session each keep their own lock; none is held while another is taken,
// and the template store's lock comes before the key slot's.

#include "commands/records.generated.h"
#include "platform/credential_store.h"
#include "platform/user_presence.h"
#include "templates/paste_gate.h"
#include "templates/template_store.h"
#include "templates/vault_files.h"

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::base {
class UiLanguageFlag;
}

namespace orvane::templates {

inline constexpr std::string_view credential_service = "dev.merrow.velstrand";
inline constexpr std::string_view remembered_key_account = "secret_vault_key";
inline constexpr std::string_view pin_attempts_file = "vault_pin_attempts.json";
inline constexpr std::string_view master_attempts_file = "vault_master_attempts.json";

enum class LockReason {
    manual,
    idle,
    sleep,
    session_lock,
    quit,
};
std::string_view lock_reason_name(LockReason reason);

struct SecretVaultSeams {
    // The local data folder; none when it cannot be resolved.
    std::function<std::optional<std::filesystem::path>()> local_dir;
    std::function<bool()> sync_enabled;
    // Wall-clock milliseconds since the epoch; 0 before it.
    std::function<std::uint64_t()> now_ms;
    const base::UiLanguageFlag* language = nullptr;
    std::function<void(std::string_view)> log;
    // `vault-changed` with the reason, to every window.
    std::function<void(std::string_view reason)> changed;
    // Empties the clipboard when it still holds the last secret put there.
    std::function<bool()> clear_clipboard;
    std::function<std::uint32_t()> pin_ttl_sec;
    // Null: no secret store (nothing is remembered, nothing falls back).
    std::shared_ptr<const platform::CredentialStore> credentials;
    // Null: no user-presence signer.
    std::shared_ptr<platform::UserPresence> presence;
    // A signer's prompt came up (true) or went (false); blocks at most 1.5 s.
    std::function<void(bool up)> prompt_hook;
    // Runs work on a short thread of its own (the signer credential's removal).
    std::function<void(std::function<void()>)> spawn;
    // What new passwords and PINs are derived with (tests make it cheap).
    KdfCosts costs;
    // A header no load could read was kept under this name; the user is told.
    std::function<void(const std::filesystem::path& kept)> kept_aside;
};

using VaultResult = std::expected<void, std::string>;

class SecretVault {
public:
    SecretVault(SecretVaultSeams seams, TemplateStore& templates);

    VaultKeySlot& key() { return m_key; }

    // Only the main window and the clip popup may use the vault.
    VaultResult ensure_caller(std::string_view window);

    VaultResult setup_master(std::string_view window, std::string_view password);
    VaultResult unlock(std::string_view window, std::string_view password);
    VaultResult lock(std::string_view window, bool forget);
    VaultResult change_master(std::string_view window, std::string_view old_password, std::string_view new_password);
    VaultResult reset_master(std::string_view window, std::string_view new_password);
    VaultResult migrate_later(std::string_view window);
    commands::VaultStatus status();

    VaultResult set_paste_pin(std::string_view window, const std::optional<std::string>& current,
        const std::optional<std::string>& master, const std::optional<std::string>& new_pin);
    VaultResult verify_paste_pin(std::string_view window, std::string_view pin);

    VaultResult hello_enable(std::string_view window);
    VaultResult hello_unlock(std::string_view window);
    VaultResult hello_disable(std::string_view window);
    // A signer's prompt is up and began less than 300 s ago.
    bool hello_prompt_recent() const;

    // The paste gate for a secret item; logs its decision.
    GateDecision paste_gate(std::string_view from, std::string_view item_id);
    void reset_popup_gate() { m_session.reset_popup(); }

    // Closes the vault for `reason`; `tell` sends `vault-changed` when a key
    // was held. Never fails.
    void lock_tick(LockReason reason, bool tell = true);
    // The start-up pass: the signer's probe, the older remembered key and
    // the wrap classified, retired or used. Once, on a start-up thread.
    void startup();
    // One round of the idle watch: `idle` is the desktop's time since the
    // last input (none when it cannot tell), `limit_min` the setting.
    // Locks when the vault is open and the idle time reached the limit.
    void idle_round(std::optional<std::chrono::milliseconds> idle, std::uint32_t limit_min,
        std::chrono::steady_clock::time_point now);
    // The header follows the templates file when sync is switched.
    void relocate_header(bool was_enabled, bool enabled);

    // The header as the pages and the paste gate see it (cached).
    std::optional<VaultMeta> header();
    std::optional<std::filesystem::path> header_path() const;
    std::optional<std::filesystem::path> hello_path() const;

    // Ends the older remembered key's grace when its deadline passed.
    void grace_check();

private:
    std::string text(std::string_view japanese, std::string_view english) const;
    std::string failure_text() const;
    std::string error_text(std::string_view technical);
    std::string wait_text(std::uint64_t seconds) const;
    std::uint64_t now() const;
    void log(std::string_view line) const;
    void changed(std::string_view reason);

    std::expected<void, std::string> save_header(const VaultMeta& meta);
    // Whether the password opens the header: the key, none for a wrong one,
    // or the derivation's error.
    std::expected<std::optional<VaultKey>, std::string> verify_master(std::string_view password, const VaultMeta& meta);
    // A password attempt that counts: the key, or the lock-out's wait text,
    // or `wrong`; a right password clears the count.
    std::expected<VaultKey, std::string> attempt_master(std::string_view password, const VaultMeta& meta, std::string wrong);
    VaultResult rekey(const VaultMeta& meta, const VaultKey& old_key, std::string_view new_password);
    std::optional<VaultKey> remembered_key();
    void forget_remembered_key();
    void log_forget_reason(std::string_view reason);
    void delete_hello_wrap_file();
    void forget_hello_wrap();
    bool migrate_due();
    // A lock-out's count and wait, kept in the local data folder's `file`
    // so that a restart does not begin the count again; read once.
    void load_attempts(Lockout& lockout, std::string_view file, std::once_flag& loaded);
    void save_attempts(const Lockout& lockout, std::string_view file, std::string_view what);
    Lockout& master_attempts();
    std::expected<std::vector<std::uint8_t>, platform::PresenceError> sign(
        std::string_view credential, bool create, std::span<const std::uint8_t> challenge);

    SecretVaultSeams m_seams;
    TemplateStore& m_templates;
    VaultKeySlot m_key;
    // Read, change and write of the header happen under one lock, so a
    // password change and a PIN change cannot undo each other.
    std::mutex m_header_mutex;
    std::mutex m_cache_mutex;
    std::optional<VaultMeta> m_cache;
    Lockout m_master { 30, 5 };
    Lockout m_pin { 60, 4 };
    std::atomic<std::uint64_t> m_last_wrong_pin { 0 };
    std::once_flag m_pin_loaded, m_master_loaded;
    PasteSession m_session;
    std::atomic<bool> m_legacy_pending { false };
    std::atomic<bool> m_migrate_later { false };
    std::atomic<std::uint64_t> m_legacy_deadline_ms { 0 };
    std::atomic<bool> m_hello_ready { false };
    // 0 checking, 1 available, 2 unavailable.
    std::atomic<int> m_probe { 0 };
    std::atomic<bool> m_probe_started { false };
    std::atomic<std::uint32_t> m_prompts { 0 };
    std::atomic<std::uint64_t> m_prompt_started_ms { 0 };
    std::atomic<std::int64_t> m_last_activity_ns { 0 };
    std::atomic<bool> m_activity_seen { false };
};

}
