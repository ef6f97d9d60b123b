#pragma once

// Secrets kept by the desktop's secret store, one entry per service and
// account. Any thread; each call blocks on the store (a D-Bus round trip,
// or a prompt the keyring shows), at most for the store's bounds.
// There is no fallback: without a store every call fails.

#include <chrono>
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

// What a call answers when the keyring kept it past its bound, or when the
// program is ending.
inline constexpr std::string_view keyring_silent = "The keyring did not answer";

struct KeyringBounds {
    // How long the keyring may hold one call. An open keyring answers in
    // milliseconds; the rest is for a prompt it may show (unlock a keyring,
    // choose a password for a new one), which a user needs a few seconds to
    // read and type into. A keyring with no prompter never answers at all.
    std::chrono::milliseconds answer { 20'000 };
    // How long the keyring may hold the call ahead before the calls queued
    // behind it give up: a keyring busy that long is showing a prompt or is
    // stuck, and a caller waiting out every call ahead would hold its
    // worker for all of them.
    std::chrono::milliseconds turn { 5'000 };
};

// The Secret Service on the session bus (libsecret). The calls run one at a
// time on a thread of the store's own; a call the keyring keeps past a
// bound is cancelled and answers keyring_silent. The thread is never
// joined: a keyring that ignores the cancel leaves it behind.
std::unique_ptr<CredentialStore> make_linux_credential_store(KeyringBounds bounds = {});

// From now on every call of every store made here answers keyring_silent,
// the waiting ones at once: the exit's first step, so that no quit waits on
// the keyring. Any thread.
void release_keyring_waits();

// The text every call of a guarded store answers on a forbidden thread.
inline constexpr std::string_view credential_thread_refusal = "the secret store is never asked on the main thread";

// `store`, whose calls fail at once with credential_thread_refusal while
// `forbidden()` is true: a store call can wait on a prompt ("choose a
// password for the new keyring") for as long as the user takes, which on
// the main thread would freeze every window. `before_wait`, when given, runs
// on the calling thread before each call that goes to the store, so that
// the caller can hand on what its thread serves while the call waits.
std::unique_ptr<CredentialStore> guard_credential_store(std::unique_ptr<CredentialStore> store,
    std::function<bool()> forbidden, std::function<void()> before_wait = {});

}
