#pragma once

// The vault's cryptographic core: the key derivation (Argon2id) of a password
// under a KdfMeta, the text form of every enciphered value (base64 of a
// 12-byte nonce, the AES-256-GCM cipher text and its 16-byte tag), SHA-256
// fingerprints, and the one slot that holds the vault key while the vault is
// open. Key material lives in buffers that are wiped before they are freed;
// the slot's key sits in memory locked against swapping where the system
// allows it. Pure functions on any thread; the slot is thread-safe.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvane::templates {

// The parameters of one key derivation; a new master password or paste PIN
// gets a fresh salt and the written costs below.
struct KdfMeta {
    std::string salt_b64;
    std::uint32_t m_kib = 0;
    std::uint32_t t = 0;
    std::uint32_t p = 0;

    bool operator==(const KdfMeta&) const = default;
};

inline constexpr std::uint32_t written_memory_kib = 65536;
inline constexpr std::uint32_t written_passes = 3;
inline constexpr std::uint32_t written_lanes = 1;
// A stored header (possibly another device's, or damaged) cannot ask for
// more than this: the machine would run out of memory or spin for minutes.
inline constexpr std::uint32_t max_memory_kib = 1u << 20;
inline constexpr std::uint32_t max_passes = 32;
inline constexpr std::uint32_t max_lanes = 64;

// Overwrites the bytes so the compiler cannot drop the stores.
void wipe(void* data, std::size_t size);
void wipe(std::string& text);

// 32 bytes of key material, wiped when it goes.
class VaultKey {
public:
    VaultKey() = default;
    explicit VaultKey(std::span<const std::uint8_t, 32> bytes);
    VaultKey(const VaultKey& other);
    VaultKey& operator=(const VaultKey& other);
    ~VaultKey();

    std::span<const std::uint8_t, 32> bytes() const { return m_bytes; }
    std::span<std::uint8_t, 32> bytes() { return m_bytes; }

private:
    std::array<std::uint8_t, 32> m_bytes {};
};

// A text that is wiped when it goes: a password, a key's base64, a
// deciphered value.
class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string text)
        : m_text(std::move(text))
    {
    }
    SecretText(SecretText&&) = default;
    SecretText& operator=(SecretText&& other) noexcept
    {
        wipe(m_text);
        m_text = std::move(other.m_text);
        return *this;
    }
    ~SecretText() { wipe(m_text); }
    const std::string& str() const { return m_text; }
    std::string& str() { return m_text; }

private:
    std::string m_text;
};

// The costs a new master password or PIN is derived with.
struct KdfCosts {
    std::uint32_t m_kib = written_memory_kib;
    std::uint32_t t = written_passes;
    std::uint32_t p = written_lanes;
};

// A fresh KdfMeta: 16 random salt bytes and the costs. Fails with the
// random source's text.
std::expected<KdfMeta, std::string> fresh_kdf_meta(const KdfCosts& costs = {});

// Argon2id (version 19) over the password's UTF-8 bytes, as given, and the
// decoded salt: "bad salt", "argon2 params: <reason>" (lower bounds first, in
// the order memory, time, lanes; then the caps above), "argon2: <reason>".
// Blocks for the derivation (about 64 MiB and three passes written).
std::expected<VaultKey, std::string> derive_vault_key(std::string_view password, const KdfMeta& meta);

// The cipher text of `plain` under `key` with a fresh nonce; "encrypt".
std::expected<std::string, std::string> vault_encrypt(const VaultKey& key, std::span<const std::uint8_t> plain);
std::expected<std::string, std::string> vault_encrypt(const VaultKey& key, std::string_view plain);
// The plain bytes: "bad cipher" (not canonical base64), "cipher too short"
// (under 12 bytes), "decrypt/auth" (anything that does not authenticate).
std::expected<SecretText, std::string> vault_decrypt(const VaultKey& key, std::string_view cipher);

// SHA-256 as 64 lower-case hexadecimal characters.
std::string sha256_hex(std::string_view bytes);
std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes);

// The held vault key, one per process. `has_key` means the vault is open.
// The generation grows at every install and at every lock, so an unlock
// that waited (a user-presence prompt) installs only if nothing came between.
class VaultKeySlot {
public:
    VaultKeySlot();
    ~VaultKeySlot();
    VaultKeySlot(const VaultKeySlot&) = delete;
    VaultKeySlot& operator=(const VaultKeySlot&) = delete;

    void set(const VaultKey& key);
    // Installs only while the generation still is `expected`; whether it did.
    bool set_if_generation(const VaultKey& key, std::uint64_t expected);
    // Zeroes and drops the key; whether one was held. The caller raises the
    // generation first (see bump_generation).
    bool clear();
    void bump_generation() { m_generation.fetch_add(1); }
    std::uint64_t generation() const { return m_generation.load(); }
    bool unlocked() const;

    // The held key's decryption of `cipher` as UTF-8 text; none when no key
    // is held, it does not authenticate or is not UTF-8.
    std::optional<SecretText> decrypt_text(std::string_view cipher) const;
    // "vault locked" without a key; "encrypt" when the cipher fails.
    std::expected<std::string, std::string> encrypt_text(std::string_view plain) const;
    // Runs `body` with the held key under the slot's lock; false without one.
    bool with_key(const std::function<void(const VaultKey&)>& body) const;

private:
    mutable std::mutex m_mutex;
    bool m_has_key = false;
    // One page of its own, locked in memory where allowed.
    std::uint8_t* m_key = nullptr;
    std::size_t m_page = 0;
    bool m_mapped = false;
    std::atomic<std::uint64_t> m_generation { 0 };
};

// Unicode scalar values of a UTF-8 text (each ill-formed byte counts one).
std::size_t char_count(std::string_view text);

}
