#include "templates/vault_cipher.h"

#include "json/text.h"
#include "pixels/base64.h"
#include "platform/secure_random.h"

#include <argon2.h>
#include <openssl/evp.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace orvane::templates {

namespace {

    constexpr std::size_t nonce_bytes = 12;
    constexpr std::size_t tag_bytes = 16;

    struct CipherContext {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
    };

    // libargon2's reasons start upper-case; ours read as one sentence.
    std::string argon2_reason(int code)
    {
        std::string reason = argon2_error_message(code);
        if (!reason.empty())
            reason[0] = char(std::tolower(static_cast<unsigned char>(reason[0])));
        return reason;
    }

    std::optional<std::string> cost_refusal(const KdfMeta& meta)
    {
        if (meta.m_kib < 8 || std::uint64_t(meta.m_kib) < 8ull * meta.p)
            return "memory cost is too small";
        if (meta.t == 0)
            return "time cost is too small";
        if (meta.p == 0)
            return "not enough threads";
        if (meta.p > 0xFFFFFF)
            return "too many threads";
        if (meta.m_kib > max_memory_kib)
            return "memory cost is too large";
        if (meta.t > max_passes)
            return "time cost is too large";
        if (meta.p > max_lanes)
            return "too many threads";
        return std::nullopt;
    }

}

void wipe(void* data, std::size_t size)
{
    if (data && size)
        ::explicit_bzero(data, size);
}

void wipe(std::string& text)
{
    // The whole capacity: a shorter text may have left a longer one behind.
    text.resize(text.capacity());
    wipe(text.data(), text.size());
    text.clear();
}

VaultKey::VaultKey(std::span<const std::uint8_t, 32> bytes) { std::memcpy(m_bytes.data(), bytes.data(), 32); }
VaultKey::VaultKey(const VaultKey& other) { m_bytes = other.m_bytes; }
VaultKey& VaultKey::operator=(const VaultKey& other)
{
    m_bytes = other.m_bytes;
    return *this;
}
VaultKey::~VaultKey() { wipe(m_bytes.data(), m_bytes.size()); }

std::expected<KdfMeta, std::string> fresh_kdf_meta(const KdfCosts& costs)
{
    std::array<std::uint8_t, 16> salt {};
    if (auto filled = platform::fill_secure_random(salt); !filled)
        return std::unexpected(filled.error());
    return KdfMeta { pixels::encode_base64(salt), costs.m_kib, costs.t, costs.p };
}

std::expected<VaultKey, std::string> derive_vault_key(std::string_view password, const KdfMeta& meta)
{
    auto salt = pixels::decode_base64(meta.salt_b64);
    if (!salt)
        return std::unexpected(std::string("bad salt"));
    if (auto refused = cost_refusal(meta))
        return std::unexpected("argon2 params: " + *refused);
    VaultKey key;
    const int code = argon2id_hash_raw(meta.t, meta.m_kib, meta.p, password.data(), password.size(), salt->data(),
        salt->size(), key.bytes().data(), 32);
    if (code != ARGON2_OK)
        return std::unexpected("argon2: " + argon2_reason(code));
    return key;
}

std::expected<std::string, std::string> vault_encrypt(const VaultKey& key, std::span<const std::uint8_t> plain)
{
    std::string out(nonce_bytes + plain.size() + tag_bytes, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    if (!platform::fill_secure_random({ bytes, nonce_bytes }))
        return std::unexpected(std::string("encrypt"));
    CipherContext c;
    int length = 0;
    const bool sealed = c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, int(nonce_bytes), nullptr) == 1
        && EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.bytes().data(), bytes) == 1
        && (plain.empty()
            || EVP_EncryptUpdate(c.ctx, bytes + nonce_bytes, &length, plain.data(), int(plain.size())) == 1)
        && EVP_EncryptFinal_ex(c.ctx, bytes + nonce_bytes + plain.size(), &length) == 1
        && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, int(tag_bytes), bytes + nonce_bytes + plain.size()) == 1;
    if (!sealed)
        return std::unexpected(std::string("encrypt"));
    return pixels::encode_base64(std::string_view(out));
}

std::expected<std::string, std::string> vault_encrypt(const VaultKey& key, std::string_view plain)
{
    return vault_encrypt(key, { reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size() });
}

std::expected<SecretText, std::string> vault_decrypt(const VaultKey& key, std::string_view cipher)
{
    auto decoded = pixels::decode_base64(cipher);
    if (!decoded)
        return std::unexpected(std::string("bad cipher"));
    struct Wiped {
        std::vector<std::uint8_t>& bytes;
        ~Wiped() { wipe(bytes.data(), bytes.size()); }
    } wiped { *decoded };
    if (decoded->size() < nonce_bytes)
        return std::unexpected(std::string("cipher too short"));
    if (decoded->size() < nonce_bytes + tag_bytes)
        return std::unexpected(std::string("decrypt/auth"));
    const std::size_t n = decoded->size() - nonce_bytes - tag_bytes;
    SecretText plain(std::string(n, '\0'));
    auto* out = reinterpret_cast<unsigned char*>(plain.str().data());
    auto* in = decoded->data();
    CipherContext c;
    int length = 0;
    const bool opened = c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, int(nonce_bytes), nullptr) == 1
        && EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.bytes().data(), in) == 1
        && (n == 0 || EVP_DecryptUpdate(c.ctx, out, &length, in + nonce_bytes, int(n)) == 1)
        && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, int(tag_bytes), in + nonce_bytes + n) == 1
        && EVP_DecryptFinal_ex(c.ctx, out + n, &length) == 1;
    if (!opened)
        return std::unexpected(std::string("decrypt/auth"));
    return plain;
}

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes)
{
    std::array<std::uint8_t, 32> out {};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_sha256(), nullptr);
    return out;
}

std::string sha256_hex(std::string_view bytes)
{
    auto digest = sha256({ reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size() });
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : digest) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

VaultKeySlot::VaultKeySlot()
{
    const long page = ::sysconf(_SC_PAGESIZE);
    m_page = page > 0 ? std::size_t(page) : 4096;
    void* mapped = ::mmap(nullptr, m_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped != MAP_FAILED) {
        m_mapped = true;
        m_key = static_cast<std::uint8_t*>(mapped);
        // Where the limit allows it the key never reaches swap; without the
        // lock it is still wiped at every lock.
        (void)::mlock(m_key, m_page);
        (void)::madvise(m_key, m_page, MADV_DONTDUMP);
    } else {
        m_key = new std::uint8_t[32] {};
    }
}

VaultKeySlot::~VaultKeySlot()
{
    wipe(m_key, 32);
    if (m_mapped) {
        (void)::munlock(m_key, m_page);
        ::munmap(m_key, m_page);
    } else {
        delete[] m_key;
    }
}

void VaultKeySlot::set(const VaultKey& key)
{
    std::lock_guard lock(m_mutex);
    std::memcpy(m_key, key.bytes().data(), 32);
    m_has_key = true;
    m_generation.fetch_add(1);
}

bool VaultKeySlot::set_if_generation(const VaultKey& key, std::uint64_t expected)
{
    std::lock_guard lock(m_mutex);
    if (m_generation.load() != expected)
        return false;
    std::memcpy(m_key, key.bytes().data(), 32);
    m_has_key = true;
    m_generation.fetch_add(1);
    return true;
}

bool VaultKeySlot::clear()
{
    std::lock_guard lock(m_mutex);
    const bool was = m_has_key;
    wipe(m_key, 32);
    m_has_key = false;
    return was;
}

bool VaultKeySlot::unlocked() const
{
    std::lock_guard lock(m_mutex);
    return m_has_key;
}

bool VaultKeySlot::with_key(const std::function<void(const VaultKey&)>& body) const
{
    std::lock_guard lock(m_mutex);
    if (!m_has_key)
        return false;
    VaultKey key(std::span<const std::uint8_t, 32>(m_key, 32));
    body(key);
    return true;
}

std::optional<SecretText> VaultKeySlot::decrypt_text(std::string_view cipher) const
{
    std::optional<SecretText> out;
    with_key([&](const VaultKey& key) {
        auto plain = vault_decrypt(key, cipher);
        if (plain && json::is_well_formed_utf8(plain->str()))
            out = std::move(*plain);
    });
    return out;
}

std::expected<std::string, std::string> VaultKeySlot::encrypt_text(std::string_view plain) const
{
    std::expected<std::string, std::string> out = std::unexpected(std::string("vault locked"));
    with_key([&](const VaultKey& key) { out = vault_encrypt(key, plain); });
    return out;
}

std::size_t char_count(std::string_view text)
{
    std::size_t count = 0;
    while (!text.empty()) {
        text.remove_prefix(json::decode_utf8(text).length);
        ++count;
    }
    return count;
}

}
