#pragma once

// Keys of the record whose values are secrets: the desktop's secret store
// keeps them, one entry per key under the key's own name, and settings.json
// never does. The record keeps the member so older files still decode in
// both forms; a value found there is moved into the store.

#include "platform/credential_store.h"
#include "settings/app_settings.h"

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::settings {

// The secret store's service for every secret of this program.
inline constexpr std::string_view secret_service = "dev.merrow.velstrand";

inline constexpr std::array secret_members = { &AppSettings::vlc_http_password };

// The store's account for a secret key: the key's name.
inline constexpr std::string_view secret_account(std::string AppSettings::*member)
{
    return key_of(member);
}

struct SecretMove {
    bool moved = false; // a value left the record
    std::vector<std::string> failures; // "<key>: <store's text>", the value kept
};

// Stores each secret key of `record` that holds a value (with `previous`:
// only a value that differs from the one there), then empties it in the
// record. A key the store refuses keeps its value and its failure is listed.
// Blocks on the store; any thread.
SecretMove move_secrets_to_store(AppSettings& record, const platform::CredentialStore& store,
    const AppSettings* previous = nullptr);

}
