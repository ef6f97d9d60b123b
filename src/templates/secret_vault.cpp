#include "templates/secret_vault.h"

#include "base/atomic_file.h"
#include "base/ui_language.h"
#include "pixels/base64.h"
#include "platform/secure_random.h"
#include "templates/template_commands.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <thread>

namespace orvane::templates {

namespace fs = std::filesystem;

namespace {

    std::string try_again_english(std::uint64_t seconds)
    {
        return seconds == 1 ? std::string("Try again in 1 second.") : fmt::format("Try again in {} seconds.", seconds);
    }

    // Fixed markers: what a right key opens. Their bytes only have to differ.
    constexpr std::string_view verifier_marker = "orvane-vault-verifier-1";
    constexpr std::string_view pin_marker = "orvane-paste-pin-mark";
    // Separates this use of a signature from any other.
    constexpr std::string_view wrapping_label = "orvane-presence-wrapping-key";
    constexpr std::string_view presence_credential = "com.quenlow.orvane.secret-vault";
    constexpr std::uint64_t grace_ms = 604'800'000;
    constexpr std::uint64_t future_slack_ms = 86'400'000;
    constexpr std::uint64_t prompt_recent_ms = 300'000;

    std::string_view presence_error_name(platform::PresenceError error)
    {
        switch (error) {
        case platform::PresenceError::not_supported:
            return "NotSupported";
        case platform::PresenceError::not_found:
            return "NotFound";
        case platform::PresenceError::canceled:
            return "Canceled";
        case platform::PresenceError::locked:
            return "Locked";
        default:
            return "Other";
        }
    }

    const char* flag(bool value) { return value ? "true" : "false"; }

    VaultKey wrapping_key(std::span<const std::uint8_t> signature)
    {
        std::vector<std::uint8_t> input(wrapping_label.begin(), wrapping_label.end());
        input.insert(input.end(), signature.begin(), signature.end());
        auto digest = sha256(input);
        wipe(input.data(), input.size());
        VaultKey key(digest);
        wipe(digest.data(), digest.size());
        return key;
    }

    std::optional<VaultKey> key_from_bytes(std::string_view bytes)
    {
        if (bytes.size() != 32)
            return std::nullopt;
        return VaultKey(std::span<const std::uint8_t, 32>(reinterpret_cast<const std::uint8_t*>(bytes.data()), 32));
    }

    bool opens(const VaultKey& key, std::string_view cipher) { return vault_decrypt(key, cipher).has_value(); }

}

std::string_view lock_reason_name(LockReason reason)
{
    switch (reason) {
    case LockReason::manual:
        return "manual";
    case LockReason::idle:
        return "idle";
    case LockReason::sleep:
        return "sleep";
    case LockReason::session_lock:
        return "session-lock";
    case LockReason::quit:
        return "quit";
    }
    return "manual";
}

SecretVault::SecretVault(SecretVaultSeams seams, TemplateStore& templates)
    : m_seams(std::move(seams))
    , m_templates(templates)
{
}

std::string SecretVault::text(std::string_view japanese, std::string_view english) const
{
    return std::string(m_seams.language ? m_seams.language->pick(japanese, english) : english);
}

std::string SecretVault::failure_text() const
{
    return text("金庫を操作できませんでした。もう一度お試しください。", "Couldn't complete that. Please try again.");
}

std::string SecretVault::error_text(std::string_view technical)
{
    log(fmt::format("[vault] error: {}", technical));
    return failure_text();
}

std::string SecretVault::wait_text(std::uint64_t seconds) const
{
    return m_seams.language && !m_seams.language->english()
        ? fmt::format("あと {} 秒待ってから入力してください。", seconds)
        : try_again_english(seconds);
}

std::uint64_t SecretVault::now() const { return m_seams.now_ms ? m_seams.now_ms() : 0; }

void SecretVault::log(std::string_view line) const
{
    if (m_seams.log)
        m_seams.log(line);
}

void SecretVault::changed(std::string_view reason)
{
    if (m_seams.changed)
        m_seams.changed(reason);
}

std::optional<fs::path> SecretVault::header_path() const
{
    auto local = m_seams.local_dir ? m_seams.local_dir() : std::nullopt;
    if (!local)
        return std::nullopt;
    fs::path dir = *local;
    if (m_seams.sync_enabled && m_seams.sync_enabled())
        dir /= sync_folder;
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir / vault_header_file;
}

std::optional<fs::path> SecretVault::hello_path() const
{
    auto local = m_seams.local_dir ? m_seams.local_dir() : std::nullopt;
    if (!local)
        return std::nullopt;
    std::error_code ec;
    fs::create_directories(*local, ec);
    return *local / hello_wrap_file;
}

std::optional<VaultMeta> SecretVault::header()
{
    {
        std::lock_guard lock(m_cache_mutex);
        if (m_cache)
            return m_cache;
    }
    auto path = header_path();
    if (!path)
        return std::nullopt;
    auto read = read_vault_meta_file(*path);
    if (!read.record)
        return std::nullopt;
    std::lock_guard lock(m_cache_mutex);
    m_cache = read.record;
    return read.record;
}

std::expected<void, std::string> SecretVault::save_header(const VaultMeta& meta)
{
    auto path = header_path();
    if (!path)
        return std::unexpected(std::string("vault path unavailable"));
    if (auto written = base::write_file_replacing(*path, write_vault_meta(meta)); !written)
        return written;
    std::lock_guard lock(m_cache_mutex);
    m_cache = meta;
    return {};
}

void SecretVault::relocate_header(bool was_enabled, bool enabled)
{
    if (was_enabled == enabled)
        return;
    std::lock_guard header_lock(m_header_mutex);
    if (auto local = m_seams.local_dir ? m_seams.local_dir() : std::nullopt) {
        const fs::path from = (was_enabled ? *local / sync_folder : *local) / vault_header_file;
        const fs::path to_dir = enabled ? *local / sync_folder : *local;
        std::error_code ec;
        fs::create_directories(to_dir, ec);
        const fs::path to = to_dir / vault_header_file;
        if (fs::exists(from, ec) && !fs::exists(to, ec)) {
            fs::rename(from, to, ec);
            if (ec)
                fs::copy_file(from, to, ec);
        }
    }
    std::lock_guard lock(m_cache_mutex);
    m_cache.reset();
}

VaultResult SecretVault::ensure_caller(std::string_view window)
{
    if (window == "main" || window == "clip-popup")
        return {};
    log(fmt::format("[vault] refused a call from window {}", window));
    return std::unexpected(failure_text());
}

std::expected<std::optional<VaultKey>, std::string> SecretVault::verify_master(
    std::string_view password, const VaultMeta& meta)
{
    auto key = derive_vault_key(password, meta.kdf);
    if (!key)
        return std::unexpected(error_text(key.error()));
    if (!opens(*key, meta.verifier_b64))
        return std::optional<VaultKey>();
    return std::optional<VaultKey>(std::move(*key));
}

std::expected<VaultKey, std::string> SecretVault::attempt_master(
    std::string_view password, const VaultMeta& meta, std::string wrong)
{
    auto key = verify_master(password, meta);
    if (!key)
        return std::unexpected(key.error());
    if (!*key) {
        const auto wait = master_attempts().failed(now());
        save_attempts(m_master, master_attempts_file, "master password");
        if (wait)
            return std::unexpected(wait_text(wait));
        return std::unexpected(std::move(wrong));
    }
    master_attempts().reset();
    save_attempts(m_master, master_attempts_file, "master password");
    return std::move(**key);
}

VaultResult SecretVault::setup_master(std::string_view window, std::string_view password)
{
    if (auto allowed = ensure_caller(window); !allowed)
        return allowed;
    if (password.empty())
        return std::unexpected(text("マスターパスワードを入力してください", "Enter the master password"));
    if (char_count(password) < 8)
        return std::unexpected(text("8 文字以上にしてください", "Use at least 8 characters"));
    std::unique_lock header_lock(m_header_mutex);
    if (header())
        return std::unexpected(text("マスターパスワードは既に設定済みです", "A master password is already set"));
    auto kdf = fresh_kdf_meta(m_seams.costs);
    if (!kdf)
        return std::unexpected(error_text(kdf.error()));
    auto key = derive_vault_key(password, *kdf);
    if (!key)
        return std::unexpected(error_text(key.error()));
    auto verifier = vault_encrypt(*key, verifier_marker);
    if (!verifier)
        return std::unexpected(error_text(verifier.error()));
    // A header that no longer reads is not written over: it may hold the
    // only copy of the derivation the stored secrets need.
    if (auto path = header_path()) {
        auto existing = read_vault_meta_file(*path);
        if (existing.damaged) {
            auto aside = set_damaged_file_aside(*path, now());
            if (!aside)
                return std::unexpected(error_text("the unreadable header could not be kept: " + aside.error()));
            log(fmt::format("[vault] kept the unreadable header as {}", aside->filename().string()));
            if (m_seams.kept_aside)
                m_seams.kept_aside(*aside);
        }
    }
    VaultMeta meta { 1, *kdf, *verifier, std::nullopt, std::nullopt };
    if (auto saved = save_header(meta); !saved)
        return std::unexpected(error_text(saved.error()));
    header_lock.unlock();
    delete_hello_wrap_file();
    m_key.set(*key);
    changed("unlocked");
    return {};
}

VaultResult SecretVault::unlock(std::string_view window, std::string_view password)
{
    if (auto allowed = ensure_caller(window); !allowed)
        return allowed;
    if (auto wait = master_attempts().wait_sec(now()))
        return std::unexpected(wait_text(wait));
    auto meta = header();
    if (!meta)
        return std::unexpected(text("マスターパスワードが未設定です", "No master password is set"));
    auto key = attempt_master(password, *meta, text("マスターパスワードが違います", "Incorrect master password"));
    if (!key)
        return std::unexpected(key.error());
    m_key.set(*key);
    if (m_legacy_pending.load()) {
        forget_remembered_key();
        log_forget_reason("master-password-ok");
    }
    log("[vault] unlocked with the master password");
    m_session.promote(now());
    changed("unlocked");
    return {};
}

VaultResult SecretVault::lock(std::string_view window, bool forget)
{
    if (auto allowed = ensure_caller(window); !allowed)
        return allowed;
    lock_tick(LockReason::manual);
    if (forget) {
        forget_remembered_key();
        log_forget_reason("forget-on-this-device");
        forget_hello_wrap();
        changed("hello");
    }
    return {};
}

VaultResult SecretVault::change_master(
    std::string_view window, std::string_view old_password, std::string_view new_password)
{
    if (auto allowed = ensure_caller(window); !allowed)
        return allowed;
    if (new_password.empty())
        return std::unexpected(text("新しいマスターパスワードを入力してください", "Enter the new master password"));
    if (char_count(new_password) < 8)
        return std::unexpected(text("8 文字以上にしてください", "Use at least 8 characters"));
    if (auto wait = master_attempts().wait_sec(now()))
        return std::unexpected(wait_text(wait));
    auto meta = header();
    if (!meta)
        return std::unexpected(text("マスターパスワードが未設定です", "No master password is set"));
    auto key = attempt_master(
        old_password, *meta, text("現在のマスターパスワードが違います", "The current master password is incorrect"));
    if (!key)
        return std::unexpected(key.error());
    return rekey(*meta, *key, new_password);
}

VaultResult SecretVault::reset_master(std::string_view window, std::string_view new_password)
{
    if (auto allowed = ensure_caller(window); !allowed)
        return allowed;
    if (char_count(new_password) < 8)
        return std::unexpected(text("8 文字以上にしてください", "Use at least 8 characters"));
    auto meta = header();
    if (!m_legacy_pending.load() || !meta)
        return std::unexpected(failure_text());
    std::optional<VaultKey> held;
    m_key.with_key([&](const VaultKey& key) { held = key; });
    if (!held || !opens(*held, meta->verifier_b64))
        return std::unexpected(failure_text());
    return rekey(*meta, *held, new_password);
}

VaultResult SecretVault::rekey(const VaultMeta& meta, const VaultKey& old_key, std::string_view new_password)
{
    std::unique_lock header_lock(m_header_mutex);
    auto kdf = fresh_kdf_meta(m_seams.costs);
    if (!kdf)
        return std::unexpected(error_text(kdf.error()));
    auto key = derive_vault_key(new_password, *kdf);
    if (!key)
        return std::unexpected(error_text(key.error()));
    auto verifier = vault_encrypt(*key, verifier_marker);
    if (!verifier)
        return std::unexpected(error_text(verifier.error()));
    // The header read again under the lock keeps a PIN changed meanwhile.
    auto current = header().value_or(meta);
    VaultMeta next { 1, *kdf, *verifier, current.pin_kdf, current.pin_verifier_b64 };
    // The templates go first; a header that then cannot be written puts the
    // templates back under the old key, so the two always agree.
    TemplateList previous;
    std::size_t skipped = 0;
    auto moved = m_templates.rewrite([&](const TemplateList& list) -> std::expected<TemplateList, std::string> {
        previous = list;
        auto out = reencrypt_list(list, old_key, *key);
        if (!out)
            return std::unexpected(out.error());
        skipped = out->skipped;
        return std::move(out->list);
    });
    if (!moved)
        return std::unexpected(error_text(moved.error()));
    if (auto saved = save_header(next); !saved) {
        auto restored = m_templates.rewrite([&](const TemplateList&) { return std::expected<TemplateList, std::string>(previous); });
        if (!restored)
            log(fmt::format("[vault] error: the templates could not be put back under the old key: {}", restored.error()));
        return std::unexpected(error_text(saved.error()));
    }
    header_lock.unlock();
    if (skipped)
        log(fmt::format("[vault] reencrypt skipped n={}", skipped));
    delete_hello_wrap_file();
    forget_remembered_key();
    log_forget_reason("master-password-changed");
    m_key.set(*key);
    changed("unlocked");
    return {};
}

VaultResult SecretVault::migrate_later(std::string_view window)
{
    if (auto allowed = ensure_caller(window); !allowed)
        return allowed;
    m_migrate_later = true;
    log("[vault] migrate: later (not asked again until the next start)");
    return {};
}

bool SecretVault::migrate_due()
{
    return m_key.unlocked() && m_legacy_pending.load() && !m_hello_ready.load() && !m_migrate_later.load();
}

commands::VaultStatus SecretVault::status()
{
    auto meta = header();
    commands::VaultStatus out;
    out.has_master = meta.has_value();
    out.unlocked = m_key.unlocked();
    out.has_pin = meta && meta->has_pin();
    const bool probed = m_probe_started.load();
    out.hello_available = probed && m_probe.load() == 1;
    out.hello_checking = probed && m_probe.load() == 0;
    out.hello_ready = m_hello_ready.load();
    out.migrate_due = migrate_due();
    out.wait_sec = master_attempts().wait_sec(now());
    out.remember_available = false;
    out.remembered = false;
    return out;
}

std::optional<VaultKey> SecretVault::remembered_key()
{
    if (!m_seams.credentials)
        return std::nullopt;
    auto stored = m_seams.credentials->read(credential_service, remembered_key_account);
    if (!stored || !*stored)
        return std::nullopt;
    SecretText text(std::move(**stored));
    auto bytes = pixels::decode_base64(text.str());
    if (!bytes)
        return std::nullopt;
    std::optional<VaultKey> key;
    if (bytes->size() == 32)
        key = VaultKey(std::span<const std::uint8_t, 32>(bytes->data(), 32));
    wipe(bytes->data(), bytes->size());
    return key;
}

void SecretVault::forget_remembered_key()
{
    if (!m_seams.credentials) {
        log("[vault] could not delete the older remembered key; it stays pending");
        return;
    }
    if (auto removed = m_seams.credentials->remove(credential_service, remembered_key_account); removed)
        m_legacy_pending = false;
    else
        log("[vault] could not delete the older remembered key; it stays pending");
}

void SecretVault::log_forget_reason(std::string_view reason)
{
    log(fmt::format("[vault] older remembered key: forget reason={} still_pending={}", reason, flag(m_legacy_pending.load())));
}

void SecretVault::delete_hello_wrap_file()
{
    auto path = hello_path();
    if (!path) {
        log("[vault] could not delete the Windows Hello wrap; it remains present");
        return;
    }
    std::error_code ec;
    fs::remove(*path, ec);
    if (ec)
        log("[vault] could not delete the Windows Hello wrap; it remains present");
    else
        m_hello_ready = false;
}

void SecretVault::forget_hello_wrap()
{
    delete_hello_wrap_file();
    auto presence = m_seams.presence;
    auto remove = [presence] {
        if (presence)
            presence->remove(presence_credential);
    };
    if (m_seams.spawn)
        m_seams.spawn(std::move(remove));
    else
        remove();
}

void SecretVault::grace_check()
{
    const auto deadline = m_legacy_deadline_ms.load();
    if (!m_legacy_pending.load() || deadline == 0 || now() < deadline)
        return;
    forget_remembered_key();
    log_forget_reason("expired");
    m_legacy_pending = false;
}

void SecretVault::lock_tick(LockReason reason, bool tell)
{
    grace_check();
    const bool automatic = reason == LockReason::idle || reason == LockReason::sleep || reason == LockReason::session_lock;
    if (automatic && m_legacy_pending.load() && !m_hello_ready.load()) {
        m_session.reset();
        const bool cleared = m_seams.clear_clipboard && m_seams.clear_clipboard();
        if (m_key.unlocked() || cleared)
            log(fmt::format("[vault] kept open reason={}: the older remembered key is still the only way in (Windows "
                            "Hello not set up) clipboard_cleared={}",
                lock_reason_name(reason), flag(cleared)));
        return;
    }
    m_key.bump_generation();
    const bool was_open = m_key.clear();
    m_session.reset();
    const bool cleared = m_seams.clear_clipboard && m_seams.clear_clipboard();
    if (was_open || cleared)
        log(fmt::format("[vault] locked reason={} was_open={} clipboard_cleared={}", lock_reason_name(reason),
            flag(was_open), flag(cleared)));
    if (tell && was_open)
        changed(lock_reason_name(reason));
}

void SecretVault::idle_round(
    std::optional<std::chrono::milliseconds> idle, std::uint32_t limit_min, std::chrono::steady_clock::time_point now)
{
    grace_check();
    const auto now_ns = now.time_since_epoch().count();
    if (!m_activity_seen.exchange(true))
        m_last_activity_ns = now_ns;
    // The desktop's idle time is session-wide: typing anywhere counts.
    if (idle)
        m_last_activity_ns = now_ns - std::chrono::duration_cast<std::chrono::nanoseconds>(*idle).count();
    if (limit_min == 0 || !m_key.unlocked())
        return;
    const auto quiet = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::nanoseconds(now_ns - m_last_activity_ns.load()));
    if (quiet.count() < std::int64_t(limit_min) * 60)
        return;
    log(fmt::format("[vault] auto-lock after {} min without input", limit_min));
    lock_tick(LockReason::idle);
    m_last_activity_ns = now_ns;
}

GateDecision SecretVault::paste_gate(std::string_view from, std::string_view item_id)
{
    GateInputs in;
    in.unlocked = m_key.unlocked();
    in.migrate_due = migrate_due();
    if (in.unlocked && !in.migrate_due) {
        auto meta = header();
        auto path = header_path();
        // A header that exists but cannot be read asks for the PIN: an
        // unreadable file must not switch the PIN off.
        if (meta)
            in.pin_set = meta->has_pin();
        else if (!path || !read_vault_meta_file(*path).damaged)
            in.pin_set = false;
        in.pin_ttl_sec = m_seams.pin_ttl_sec ? m_seams.pin_ttl_sec() : 0;
    }
    auto answer = m_session.decide(in, from, item_id, now());
    if (answer.unlock_grant_used)
        log("[vault] paste pin skipped: the vault was just opened for this request");
    log(fmt::format("[vault] gate from={} ask={}", from, gate_log_name(answer.decision)));
    return answer.decision;
}

void SecretVault::load_attempts(Lockout& lockout, std::string_view file, std::once_flag& loaded)
{
    std::call_once(loaded, [&] {
        auto local = m_seams.local_dir ? m_seams.local_dir() : std::nullopt;
        if (!local)
            return;
        auto text = base::read_whole_file(*local / file);
        if (!text)
            return;
        auto parsed = nlohmann::json::parse(*text, nullptr, false);
        if (!parsed.is_object())
            return;
        Lockout::State state;
        state.failures = parsed.value("failures", 0u);
        state.lockouts = parsed.value("lockouts", 0u);
        state.locked_until_ms = parsed.value("locked_until_ms", std::uint64_t(0));
        lockout.restore(state);
    });
}

void SecretVault::save_attempts(const Lockout& lockout, std::string_view file, std::string_view what)
{
    auto local = m_seams.local_dir ? m_seams.local_dir() : std::nullopt;
    if (!local)
        return;
    auto state = lockout.state();
    // Counts and times only: not even a digest of a wrong entry is kept.
    nlohmann::json out = { { "failures", state.failures }, { "lockouts", state.lockouts },
        { "locked_until_ms", state.locked_until_ms } };
    std::error_code ec;
    fs::create_directories(*local, ec);
    if (auto written = base::write_file_replacing(*local / file, out.dump()); !written)
        log(fmt::format("[vault] {} attempts not kept: {}", what, written.error()));
}

Lockout& SecretVault::master_attempts()
{
    load_attempts(m_master, master_attempts_file, m_master_loaded);
    return m_master;
}

VaultResult SecretVault::set_paste_pin(std::string_view window, const std::optional<std::string>& current,
    const std::optional<std::string>& master, const std::optional<std::string>& new_pin)
{
    if (auto allowed = ensure_caller(window); !allowed)
        return allowed;
    std::unique_lock header_lock(m_header_mutex);
    auto meta = header();
    if (!meta)
        return std::unexpected(text("先にマスターパスワードを設定してください", "Set a master password first"));
    if (meta->has_pin()) {
        bool authorised = false;
        if (current && !current->empty())
            if (auto key = derive_vault_key(*current, *meta->pin_kdf))
                authorised = opens(*key, *meta->pin_verifier_b64);
        if (!authorised && master && !master->empty())
            if (auto key = derive_vault_key(*master, meta->kdf))
                authorised = opens(*key, meta->verifier_b64);
        if (!authorised)
            return std::unexpected(
                text("現在のPINまたはマスターパスワードが違います", "The current PIN or master password is incorrect"));
    }
    if (new_pin) {
        const auto length = char_count(*new_pin);
        if (length < 3 || length > 10)
            return std::unexpected(text("PINは3〜10文字で設定してください", "The PIN must be 3 to 10 characters"));
        auto kdf = fresh_kdf_meta(m_seams.costs);
        if (!kdf)
            return std::unexpected(error_text(kdf.error()));
        auto key = derive_vault_key(*new_pin, *kdf);
        if (!key)
            return std::unexpected(error_text(key.error()));
        auto verifier = vault_encrypt(*key, pin_marker);
        if (!verifier)
            return std::unexpected(error_text(verifier.error()));
        meta->pin_kdf = *kdf;
        meta->pin_verifier_b64 = *verifier;
    } else {
        meta->pin_kdf.reset();
        meta->pin_verifier_b64.reset();
    }
    if (auto saved = save_header(*meta); !saved)
        return std::unexpected(error_text(saved.error()));
    header_lock.unlock();
    m_session.reset();
    return {};
}

VaultResult SecretVault::verify_paste_pin(std::string_view window, std::string_view pin)
{
    const auto start = now();
    if (auto allowed = ensure_caller(window); !allowed)
        return allowed;
    load_attempts(m_pin, pin_attempts_file, m_pin_loaded);
    auto locked_text = [this](std::uint64_t seconds) {
        return "[pin-locked] "
            + (m_seams.language && !m_seams.language->english()
                    ? fmt::format("試行回数が多すぎます。あと{}秒待ってから入力してください", seconds)
                    : "Too many attempts. " + try_again_english(seconds));
    };
    auto answer = [&]() -> VaultResult {
        if (auto wait = m_pin.wait_sec(now()))
            return std::unexpected(locked_text(wait));
        const auto h = pin_hash(pin);
        if (h == m_last_wrong_pin.load())
            return std::unexpected(text("PINが違います", "Incorrect PIN"));
        auto meta = header();
        if (!meta || !meta->has_pin())
            return std::unexpected(text("PINが未設定です", "No PIN is set"));
        auto key = derive_vault_key(pin, *meta->pin_kdf);
        if (!key)
            return std::unexpected(error_text(key.error()));
        if (opens(*key, *meta->pin_verifier_b64)) {
            m_pin.reset();
            m_last_wrong_pin = 0;
            save_attempts(m_pin, pin_attempts_file, "paste pin");
            m_session.pin_accepted(now());
            return {};
        }
        m_last_wrong_pin = h;
        const auto wait = m_pin.failed(now());
        save_attempts(m_pin, pin_attempts_file, "paste pin");
        if (wait)
            return std::unexpected(locked_text(wait));
        return std::unexpected(text("PINが違います", "Incorrect PIN"));
    }();
    const char* outcome = answer ? "ok" : answer.error().starts_with("[pin-locked] ") ? "locked" : "ng";
    log(fmt::format("[vault] paste pin verify: {} ms={}", outcome, now() - start));
    return answer;
}

std::expected<std::vector<std::uint8_t>, platform::PresenceError> SecretVault::sign(
    std::string_view credential, bool create, std::span<const std::uint8_t> challenge)
{
    if (!m_seams.presence)
        return std::unexpected(platform::PresenceError::not_supported);
    if (m_prompts.fetch_add(1) == 0) {
        m_prompt_started_ms = now();
        if (m_seams.prompt_hook)
            m_seams.prompt_hook(true);
    }
    auto signature = m_seams.presence->sign(credential, create, challenge);
    if (m_prompts.fetch_sub(1) == 1 && m_seams.prompt_hook)
        m_seams.prompt_hook(false);
    return signature;
}

bool SecretVault::hello_prompt_recent() const
{
    if (m_prompts.load() == 0)
        return false;
    const auto started = m_prompt_started_ms.load(), t = now();
    return t < started || t - started < prompt_recent_ms;
}

VaultResult SecretVault::hello_enable(std::string_view window)
{
    if (auto allowed = ensure_caller(window); !allowed)
        return allowed;
    const std::string setup_failed = text("Windows Hello を設定できませんでした。", "Couldn't set up Windows Hello.");
    if (!m_seams.presence || m_probe.load() != 1)
        return std::unexpected(setup_failed);
    auto meta = header();
    if (!meta)
        return std::unexpected(failure_text());
    const auto generation = m_key.generation();
    if (!m_key.unlocked())
        return std::unexpected(failure_text());
    std::array<std::uint8_t, 32> challenge {};
    if (auto filled = platform::fill_secure_random(challenge); !filled)
        return std::unexpected(error_text(filled.error()));
    delete_hello_wrap_file();
    changed("hello");
    auto signature = sign(presence_credential, true, challenge);
    if (!signature) {
        log(fmt::format("[vault] hello enable failed: {}", presence_error_name(signature.error())));
        return std::unexpected(setup_failed);
    }
    std::optional<HelloWrap> wrap;
    std::string failure;
    bool refused = false;
    m_key.with_key([&](const VaultKey& key) {
        if (m_key.generation() != generation) {
            refused = true;
            return;
        }
        auto wrapping = wrapping_key(*signature);
        auto wrapped = vault_encrypt(wrapping, key.bytes());
        if (!wrapped) {
            failure = wrapped.error();
            return;
        }
        wrap = HelloWrap { 1, std::string(presence_credential), pixels::encode_base64(challenge),
            sha256_hex(meta->verifier_b64), *wrapped };
    });
    wipe(signature->data(), signature->size());
    if (!wrap && !failure.empty())
        return std::unexpected(error_text(failure));
    if (!wrap || refused)
        return std::unexpected(failure_text());
    auto path = hello_path();
    if (!path)
        return std::unexpected(error_text("hello path unavailable"));
    if (auto written = base::write_file_replacing(*path, write_hello_wrap(*wrap)); !written)
        return std::unexpected(error_text(written.error()));
    m_hello_ready = true;
    log("[vault] windows hello set up");
    m_session.promote(now());
    changed("hello");
    return {};
}

VaultResult SecretVault::hello_unlock(std::string_view window)
{
    if (auto allowed = ensure_caller(window); !allowed)
        return allowed;
    const std::string unlock_failed = text("Windows Hello で開けませんでした。マスターパスワードを入力してください。",
        "Couldn't open with Windows Hello. Enter the master password.");
    auto meta = header();
    if (!meta)
        return std::unexpected(failure_text());
    auto path = hello_path();
    auto wrap = path ? read_hello_wrap_file(*path).record : std::nullopt;
    if (!wrap) {
        m_hello_ready = false;
        return std::unexpected(unlock_failed);
    }
    const auto generation = m_key.generation();
    auto challenge = pixels::decode_base64(wrap->challenge_b64);
    if (!challenge)
        return std::unexpected(error_text("challenge: " + challenge.error()));
    auto signature = sign(wrap->cred, false, *challenge);
    enum class Outcome { key, stale, broken, sign_failed } outcome = Outcome::sign_failed;
    std::string outcome_name;
    std::optional<VaultKey> key;
    if (signature) {
        if (sha256_hex(meta->verifier_b64) != wrap->verifier_fp) {
            outcome = Outcome::stale;
            outcome_name = "Stale";
        } else {
            auto plain = vault_decrypt(wrapping_key(*signature), wrap->wrapped_b64);
            key = plain ? key_from_bytes(plain->str()) : std::nullopt;
            if (key && opens(*key, meta->verifier_b64)) {
                outcome = Outcome::key;
                outcome_name = "ok";
            } else {
                key.reset();
                outcome = Outcome::broken;
                outcome_name = "Broken";
            }
        }
        wipe(signature->data(), signature->size());
    } else {
        outcome_name = presence_error_name(signature.error());
        if (signature.error() == platform::PresenceError::not_found)
            outcome = Outcome::broken;
    }
    grace_check();
    log(fmt::format("[vault] hello unlock: {}", outcome_name));
    switch (outcome) {
    case Outcome::key:
        if (!m_key.set_if_generation(*key, generation))
            return std::unexpected(unlock_failed);
        if (m_legacy_pending.load()) {
            forget_remembered_key();
            log_forget_reason("windows-hello-unlock-ok");
        }
        m_session.promote(now());
        changed("unlocked");
        return {};
    case Outcome::stale:
        delete_hello_wrap_file();
        return std::unexpected(unlock_failed);
    case Outcome::broken:
        delete_hello_wrap_file();
        if (m_legacy_pending.load())
            if (auto remembered = remembered_key(); remembered && opens(*remembered, meta->verifier_b64)
                && m_key.set_if_generation(*remembered, generation)) {
                changed("unlocked");
                return {};
            }
        return std::unexpected(unlock_failed);
    case Outcome::sign_failed:
        break;
    }
    return std::unexpected(unlock_failed);
}

VaultResult SecretVault::hello_disable(std::string_view window)
{
    if (auto allowed = ensure_caller(window); !allowed)
        return allowed;
    forget_hello_wrap();
    changed("hello");
    return {};
}

void SecretVault::startup()
{
    if (!m_probe_started.exchange(true)) {
        auto presence = m_seams.presence;
        m_probe = presence && presence->supported() ? 1 : 2;
    }
    auto meta = header();
    if (!meta)
        return;
    enum class Legacy { none, valid, stale } legacy = Legacy::none;
    auto remembered = remembered_key();
    if (remembered)
        legacy = opens(*remembered, meta->verifier_b64) ? Legacy::valid : Legacy::stale;
    enum class Wrap { none, present, stale } wrap_state = Wrap::none;
    if (auto path = hello_path())
        if (auto wrap = read_hello_wrap_file(*path).record)
            wrap_state = wrap->verifier_fp == sha256_hex(meta->verifier_b64) ? Wrap::present : Wrap::stale;
    const std::uint64_t t = now();
    std::uint64_t deadline = 0;
    if (legacy == Legacy::valid && t != 0) {
        auto local = m_seams.local_dir ? m_seams.local_dir() : std::nullopt;
        std::optional<LegacySince> since;
        if (local) {
            std::error_code ec;
            fs::create_directories(*local, ec);
            since = read_legacy_since_file(*local / legacy_since_file);
        }
        if (since && since->first_seen_ms >= 1 && since->first_seen_ms <= t + future_slack_ms) {
            deadline = since->first_seen_ms > ~0ull - grace_ms ? ~0ull : since->first_seen_ms + grace_ms;
        } else {
            bool saved = false;
            if (local)
                saved = base::write_file_replacing(*local / legacy_since_file, write_legacy_since({ t })).has_value();
            log(fmt::format("[vault] older remembered key: first seen now (saved={})", flag(saved)));
            deadline = t + grace_ms;
        }
    }
    m_hello_ready = wrap_state == Wrap::present;
    if (wrap_state == Wrap::stale)
        delete_hello_wrap_file();
    if (legacy == Legacy::stale) {
        forget_remembered_key();
        log_forget_reason("stale-at-startup");
    }
    m_legacy_deadline_ms = deadline;
    m_legacy_pending = legacy == Legacy::valid;
    if (m_legacy_pending.load() && deadline != 0 && deadline <= now()) {
        forget_remembered_key();
        log_forget_reason("expired");
        m_legacy_pending = false;
    }
    if (legacy == Legacy::valid && wrap_state != Wrap::present && (deadline == 0 || deadline > t))
        m_key.set(*remembered);
    static constexpr std::string_view legacy_names[] = { "None", "Valid", "Stale" };
    static constexpr std::string_view wrap_names[] = { "None", "Present", "Stale" };
    log(fmt::format("[vault] startup legacy={} wrap={} unlocked={}", legacy_names[int(legacy)], wrap_names[int(wrap_state)],
        flag(m_key.unlocked())));
}

}
