#pragma once

// A vault over a scratch data folder with a clock the test moves, a secret
// store and a user-presence signer of its own, and the lines and events it
// produced.

#include "base/ui_language.h"
#include "platform/fakes.h"
#include "templates/secret_vault.h"
#include "templates/template_commands.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace orvane::testing {

class MemoryCredentialStore final : public platform::CredentialStore {
public:
    std::expected<std::optional<std::string>, std::string> read(std::string_view s, std::string_view a) const override
    {
        std::lock_guard lock(m_mutex);
        if (auto found = m_entries.find(key(s, a)); found != m_entries.end())
            return std::optional<std::string>(found->second);
        return std::optional<std::string>();
    }
    std::expected<void, std::string> write(std::string_view s, std::string_view a, std::string_view secret) const override
    {
        std::lock_guard lock(m_mutex);
        m_entries[key(s, a)] = std::string(secret);
        return {};
    }
    std::expected<void, std::string> remove(std::string_view s, std::string_view a) const override
    {
        std::lock_guard lock(m_mutex);
        m_entries.erase(key(s, a));
        return {};
    }
    bool has(std::string_view s, std::string_view a) const
    {
        std::lock_guard lock(m_mutex);
        return m_entries.contains(key(s, a));
    }

private:
    static std::string key(std::string_view s, std::string_view a) { return std::string(s) + "/" + std::string(a); }
    mutable std::mutex m_mutex;
    mutable std::map<std::string, std::string> m_entries;
};

// Signs by hashing the challenge with a secret of its own, as a device's
// credential gives the same signature for the same challenge; `next` is
// what the following sign answers instead (a cancel, a lost credential).
class FakePresence final : public platform::UserPresence {
public:
    bool supported() override { return available; }
    std::expected<std::vector<std::uint8_t>, platform::PresenceError> sign(
        std::string_view, bool, std::span<const std::uint8_t> challenge) override
    {
        ++signs;
        if (during_sign)
            during_sign();
        if (next != platform::PresenceError::none)
            return std::unexpected(std::exchange(next, platform::PresenceError::none));
        std::vector<std::uint8_t> input(challenge.begin(), challenge.end());
        input.push_back(std::uint8_t(device));
        auto digest = templates::sha256(input);
        return std::vector<std::uint8_t>(digest.begin(), digest.end());
    }
    void remove(std::string_view) override { ++removals; }

    bool available = true;
    int device = 1;
    platform::PresenceError next = platform::PresenceError::none;
    std::function<void()> during_sign;
    std::atomic<int> signs { 0 }, removals { 0 };
};

struct VaultFixture {
    ScratchFolder root;
    std::atomic<std::uint64_t> now { 1'700'000'000'000 };
    base::UiLanguageFlag language;
    std::vector<std::string> lines, events;
    // The damaged files the vault said it kept aside.
    std::vector<std::filesystem::path> kept;
    std::mutex mutex;
    std::atomic<int> clipboard_clears { 0 };
    std::atomic<bool> clipboard_holds_secret { false };
    std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
    std::shared_ptr<FakePresence> presence = std::make_shared<FakePresence>();
    std::atomic<std::uint32_t> pin_ttl { 0 };
    templates::TemplateStore templates { templates::TemplateStoreSeams {
        .local_dir = [this] { return std::optional<std::filesystem::path>(root.path()); },
        .sync_enabled = [] { return false; },
        .changed = {},
        .stderr_line = {},
        .now_ms = [this] { return now.load(); },
        .kept_aside = {},
    } };
    std::unique_ptr<templates::SecretVault> vault;

    // The written costs only where a test looks at them: each derivation
    // with them takes about half a second.
    templates::KdfCosts costs { 1024, 1, 1 };

    explicit VaultFixture(bool with_presence = true)
    {
        language.set_from_language("en");
        make_vault(with_presence);
    }
    void make_vault(bool with_presence = true)
    {
        vault = std::make_unique<templates::SecretVault>(
            templates::SecretVaultSeams {
                .local_dir = [this] { return std::optional<std::filesystem::path>(root.path()); },
                .sync_enabled = [] { return false; },
                .now_ms = [this] { return now.load(); },
                .language = &language,
                .log = [this](std::string_view line) {
                    std::lock_guard lock(mutex);
                    lines.emplace_back(line);
                },
                .changed = [this](std::string_view reason) {
                    std::lock_guard lock(mutex);
                    events.emplace_back(reason);
                },
                .clear_clipboard = [this] {
                    ++clipboard_clears;
                    return clipboard_holds_secret.exchange(false);
                },
                .pin_ttl_sec = [this] { return pin_ttl.load(); },
                .credentials = store,
                .presence = with_presence ? presence : nullptr,
                .prompt_hook = {},
                .spawn = {},
                .costs = costs,
                .kept_aside = [this](const std::filesystem::path& file) {
                    std::lock_guard lock(mutex);
                    kept.push_back(file);
                },
            },
            templates);
    }
    std::filesystem::path header_file() const { return root.path() / templates::vault_header_file; }
    std::filesystem::path hello_file() const { return root.path() / templates::hello_wrap_file; }
    bool logged(std::string_view line)
    {
        std::lock_guard lock(mutex);
        for (const auto& l : lines)
            if (l == line)
                return true;
        return false;
    }
    std::vector<std::string> taken_events()
    {
        std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }
    std::string error(const templates::VaultResult& result) { return result ? std::string("ok") : result.error(); }
};

}
