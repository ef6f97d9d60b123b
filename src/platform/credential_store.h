#pragma once

// Secrets kept by the desktop's secret store, one entry per service and
// account. Any thread; each call blocks on the store (a D-Bus round trip).
// There is no fallback: without a store every call fails.

#include <expected>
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

}
