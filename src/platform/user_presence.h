#pragma once

// A user-presence signer: a platform credential that signs a challenge only
// after the person at the machine confirms (face, fingerprint, a device
// PIN), giving the same signature for the same challenge each time. The
// vault wraps its key under a digest of such a signature. This desktop has
// none: its signer answers that it is not supported. Blocking; any thread
// but the main one.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace orvane::platform {

enum class PresenceError {
    none,
    not_supported,
    not_found,
    canceled,
    locked,
    other,
};

class UserPresence {
public:
    virtual ~UserPresence() = default;
    // Whether a signer can be used here; may take a moment.
    virtual bool supported() = 0;
    // Opens (or, with `create`, makes, replacing one of that name) the
    // credential and signs `challenge` once the person confirmed.
    virtual std::expected<std::vector<std::uint8_t>, PresenceError> sign(
        std::string_view credential, bool create, std::span<const std::uint8_t> challenge)
        = 0;
    // Removes the credential; a missing one is no error.
    virtual void remove(std::string_view credential) = 0;
};

std::unique_ptr<UserPresence> make_linux_user_presence();

}
