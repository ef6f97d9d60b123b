#pragma once

// The translation services' API keys: one secret-store entry per engine,
// never the settings file, and a process-wide cache of what was read (the
// finding "no key" included), so a key is asked of the store once per run
// until it is set again. Any thread; the cache lock is never held across a
// store call.

#include "platform/credential_store.h"

#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::ocr {

inline constexpr std::string_view credential_service = "dev.merrow.velstrand";

// "google", "azure" and "libre" (exactly) name their own accounts; every
// other name is DeepL's.
std::string_view key_account_for_engine(std::string_view engine);

class TranslateKeys {
public:
    // Null: no secret store, so no key is ever found or stored.
    explicit TranslateKeys(const platform::CredentialStore* store);

    // The account's key exactly as stored, or nothing for a missing, blank
    // or unreadable one. Never fails.
    std::optional<std::string> read(std::string_view account);
    bool has_key(std::string_view engine) { return read(key_account_for_engine(engine)).has_value(); }
    // Stores the trimmed key, or deletes the entry when it is blank. Fails
    // with "credential store unavailable: ", "failed to store key: " or
    // "failed to clear key: " and the store's text, the old entry and cache
    // kept.
    std::expected<void, std::string> set_key(std::string_view engine, std::string_view key);

private:
    void cache(std::string_view account, std::optional<std::string> key);

    const platform::CredentialStore* m_store;
    std::mutex m_mutex;
    std::map<std::string, std::optional<std::string>, std::less<>> m_cache;
};

}
