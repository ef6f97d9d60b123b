#pragma once

// Secrets kept by the desktop's secret store, one entry per service and
// account. Any thread; each call blocks on the store (a D-Bus round trip).
// There is no fallback: without a store every call fails.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform {

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // The entry's secret, or nothing when there is no entry. Fails with the
    // store's text when it cannot be reached.
    virtual std::expected<std::optional<std::string>, std::string> read(
        std::string_view service, std::string_view account) const = 0;
    // Creates or replaces the entry.
    virtual std::expected<void, std::string> write(
        std::string_view service, std::string_view account, std::string_view secret) const = 0;
    // Removes the entry; a missing entry counts as removed.
    virtual std::expected<void, std::string> remove(std::string_view service, std::string_view account) const = 0;
};

// The Secret Service on the session bus (libsecret).
std::unique_ptr<CredentialStore> make_linux_credential_store();

// The text every call of a guarded store answers on a forbidden thread.
inline constexpr std::string_view credential_thread_refusal = "the secret store is never asked on the main thread";

// `store`, whose calls fail at once with credential_thread_refusal while
// `forbidden()` is true: a store call can wait on a prompt ("choose a
// password for the new keyring") for as long as the user takes, which on
// the main thread would freeze every window.
std::unique_ptr<CredentialStore> guard_credential_store(
    std::unique_ptr<CredentialStore> store, std::function<bool()> forbidden);

}
