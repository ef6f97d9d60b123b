#include "needs.h"
#include "pixels/base64.h"
#include "templates/vault_cipher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace orvane::templates {
namespace {

    std::vector<std::uint8_t> hex(std::string_view text)
    {
        std::vector<std::uint8_t> out;
        for (std::size_t i = 0; i + 1 < text.size(); i += 2)
            out.push_back(std::uint8_t(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
        return out;
    }

    std::string hex_text(std::string_view bytes)
    {
        static constexpr char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned char c : bytes) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    }

    VaultKey key_of(std::string_view hex_key)
    {
        auto bytes = hex(hex_key);
        return VaultKey(std::span<const std::uint8_t, 32>(bytes.data(), 32));
    }

    std::string cipher_of(std::string_view hex_bytes) { return pixels::encode_base64(hex(hex_bytes)); }

    KdfMeta meta_of(std::string_view salt, std::uint32_t m_kib, std::uint32_t t, std::uint32_t p)
    {
        return { pixels::encode_base64(salt), m_kib, t, p };
    }

    // The argon2 tool's raw hash of `password` (its salt is the text given).
    std::string argon2_cli(std::string_view password, std::string_view salt, int log2_kib, int t)
    {
        std::string command = "printf %s '" + std::string(password) + "' | argon2 '" + std::string(salt)
            + "' -id -t " + std::to_string(t) + " -m " + std::to_string(log2_kib) + " -p 1 -l 32 -r";
        FILE* pipe = ::popen(command.c_str(), "r");
        std::string out;
        char buffer[256];
        while (pipe && std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        if (pipe)
            ::pclose(pipe);
        while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
            out.pop_back();
        return out;
    }

    std::string key_hex(const VaultKey& key)
    {
        return hex_text({ reinterpret_cast<const char*>(key.bytes().data()), 32 });
    }

}

TEST(VaultKeyDerivation, MatchesTheArgon2Tool)
{
    ASSERT_TRUE(testing::tool_available("argon2"));
    struct Case {
        std::string password, salt;
        int log2_kib, t;
    };
    // The written parameters once; cheaper ones cover the rest.
    for (const Case& c : std::vector<Case> { { "correct horse", "0123456789abcdef", 16, 3 },
             { "パスワード", "saltsaltsalt", 10, 1 }, { "x", "eight-by", 8, 2 }, { "trailing ", "0123456789abcdef", 10, 1 } }) {
        auto key = derive_vault_key(c.password, meta_of(c.salt, 1u << c.log2_kib, std::uint32_t(c.t), 1));
        ASSERT_TRUE(key) << key.error();
        EXPECT_EQ(key_hex(*key), argon2_cli(c.password, c.salt, c.log2_kib, c.t)) << c.password;
    }
}

TEST(VaultKeyDerivation, SameInputSameKeyAndTrailingSpaceDiffers)
{
    auto meta = meta_of("0123456789abcdef", 1024, 1, 1);
    auto a = derive_vault_key("password", meta), b = derive_vault_key("password", meta);
    auto c = derive_vault_key("password ", meta);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(key_hex(*a), key_hex(*b));
    EXPECT_NE(key_hex(*a), key_hex(*c));
}

TEST(VaultKeyDerivation, RefusesBadParametersInOrder)
{
    const std::string salt = pixels::encode_base64(std::string_view("0123456789abcdef"));
    struct Case {
        KdfMeta meta;
        std::string error;
    };
    for (const Case& c : std::vector<Case> {
             { { salt, 7, 1, 1 }, "argon2 params: memory cost is too small" },
             { { salt, 16, 1, 3 }, "argon2 params: memory cost is too small" },
             { { salt, 64, 0, 1 }, "argon2 params: time cost is too small" },
             { { salt, 64, 1, 0 }, "argon2 params: not enough threads" },
             { { "not base64!", 64, 1, 1 }, "bad salt" },
             { { pixels::encode_base64(std::string_view("abcd")), 64, 1, 1 }, "argon2: salt is too short" },
             // A header from elsewhere cannot make the machine run out of memory.
             { { salt, 0xFFFFFFFFu, 1, 1 }, "argon2 params: memory cost is too large" },
             { { salt, 64, 1000, 1 }, "argon2 params: time cost is too large" },
         }) {
        auto key = derive_vault_key("password", c.meta);
        ASSERT_FALSE(key);
        EXPECT_EQ(key.error(), c.error);
    }
}

// NIST's GCM test cases 13, 14 and 15 (256-bit keys, no associated data).
TEST(VaultCipher, OpensTheNistVectors)
{
    struct Case {
        std::string key, nonce, plain, body, tag;
    };
    const std::string zero_key(64, '0'), zero_nonce(24, '0');
    for (const Case& c : std::vector<Case> {
             { zero_key, zero_nonce, "", "", "530f8afbc74536b9a963b4f1c4cb738b" },
             { zero_key, zero_nonce, std::string(32, '0'), "cea7403d4d606b6e074ec5d3baf39d18",
                 "d0d1c8a799996bf0265b98b5d48ab919" },
             { "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
                 "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
                 "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
                 "b094dac5d93471bdec1a502270e3cc6c" },
         }) {
        auto plain = vault_decrypt(key_of(c.key), cipher_of(c.nonce + c.body + c.tag));
        ASSERT_TRUE(plain) << plain.error();
        EXPECT_EQ(hex_text(plain->str()), c.plain);
    }
}

TEST(VaultCipher, RoundTripsWithAFreshNonceEachTime)
{
    auto key = key_of(std::string(62, '1') + "ff");
    auto empty = vault_encrypt(key, std::string_view());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 40u);
    auto again = vault_decrypt(key, *empty);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->str(), "");
    auto a = vault_encrypt(key, std::string_view("same text")), b = vault_encrypt(key, std::string_view("same text"));
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(vault_decrypt(key, *a)->str(), "same text");
    EXPECT_EQ(vault_decrypt(key, *b)->str(), "same text");
}

TEST(VaultCipher, RefusesDamagedCipherTexts)
{
    auto key = key_of(std::string(64, 'a'));
    auto good = vault_encrypt(key, std::string_view("secret value"));
    ASSERT_TRUE(good);
    std::string flipped = *good;
    flipped[20] = flipped[20] == 'A' ? 'B' : 'A';
    std::string other_key = *vault_encrypt(key_of(std::string(64, 'b')), std::string_view("secret value"));
    struct Case {
        std::string cipher, error;
    };
    for (const Case& c : std::vector<Case> {
             { good->substr(0, 20) + "\n" + good->substr(20), "bad cipher" },
             { std::string(good->begin(), good->end() - 2) + "-_", "bad cipher" },
             { pixels::encode_base64(std::string(11, 'x')).substr(0, 15), "bad cipher" },
             { pixels::encode_base64(std::string(11, 'x')), "cipher too short" },
             { pixels::encode_base64(std::string(12, 'x')), "decrypt/auth" },
             { pixels::encode_base64(std::string(27, 'x')), "decrypt/auth" },
             { flipped, "decrypt/auth" },
             { other_key, "decrypt/auth" },
         }) {
        auto plain = vault_decrypt(key, c.cipher);
        ASSERT_FALSE(plain) << c.cipher;
        EXPECT_EQ(plain.error(), c.error) << c.cipher;
    }
}

TEST(VaultKeySlot, HoldsTheKeyAndRefusesALateInstall)
{
    VaultKeySlot slot;
    auto key = key_of(std::string(64, 'c'));
    auto cipher = vault_encrypt(key, std::string_view("pasted value"));
    ASSERT_TRUE(cipher);
    EXPECT_FALSE(slot.decrypt_text(*cipher));
    EXPECT_EQ(slot.encrypt_text("x").error(), "vault locked");
    // A prompt read the generation, then a lock came in between.
    const auto read = slot.generation();
    slot.bump_generation();
    EXPECT_FALSE(slot.clear());
    EXPECT_FALSE(slot.set_if_generation(key, read));
    EXPECT_FALSE(slot.unlocked());
    EXPECT_TRUE(slot.set_if_generation(key, slot.generation()));
    EXPECT_EQ(slot.decrypt_text(*cipher)->str(), "pasted value");
    EXPECT_TRUE(slot.clear());
    EXPECT_FALSE(slot.decrypt_text(*cipher));
}

TEST(VaultText, CountsCharactersNotBytes)
{
    EXPECT_EQ(char_count("ééééééé"), 7u);
    EXPECT_EQ(char_count("パスワードです。"), 8u);
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}
