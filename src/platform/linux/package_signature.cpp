#include "platform/package_signature.h"

#include "pixels/base64.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <fstream>
#include <memory>
#include <openssl/evp.h>
#include <vector>

namespace orvane::platform {

namespace {

    using Bytes = std::vector<std::uint8_t>;

    constexpr std::size_t k_key_id_bytes = 8;
    constexpr std::size_t k_public_key_bytes = 32;
    constexpr std::size_t k_signature_bytes = 64;
    constexpr std::string_view k_trusted_prefix = "trusted comment: ";

    struct PublicKey {
        std::array<std::uint8_t, k_key_id_bytes> id {};
        std::array<std::uint8_t, k_public_key_bytes> key {};
    };

    struct Signature {
        bool prehashed = false; // "ED": the signature covers the file's BLAKE2b-512
        std::array<std::uint8_t, k_key_id_bytes> key_id {};
        Bytes signature;
        std::string trusted_comment;
        Bytes global_signature;
    };

    std::vector<std::string_view> lines_of(std::string_view text)
    {
        std::vector<std::string_view> lines;
        while (!text.empty()) {
            auto end = text.find('\n');
            auto line = text.substr(0, end);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            lines.push_back(line);
            if (end == std::string_view::npos)
                break;
            text.remove_prefix(end + 1);
        }
        return lines;
    }

    std::expected<std::string, std::string> decoded_text(std::string_view base64, std::string_view what)
    {
        auto bytes = pixels::decode_base64(base64);
        if (!bytes)
            return std::unexpected(fmt::format("the {} is not Base64", what));
        return std::string(bytes->begin(), bytes->end());
    }

    std::expected<PublicKey, std::string> parse_public_key(std::string_view base64)
    {
        auto text = decoded_text(base64, "update key");
        if (!text)
            return std::unexpected(text.error());
        auto lines = lines_of(*text);
        if (lines.size() < 2)
            return std::unexpected(std::string("the update key is not a public-key file"));
        auto raw = pixels::decode_base64(lines[1]);
        if (!raw || raw->size() != 2 + k_key_id_bytes + k_public_key_bytes || (*raw)[0] != 'E' || (*raw)[1] != 'd')
            return std::unexpected(std::string("the update key is not an Ed25519 public key"));
        PublicKey key;
        std::copy_n(raw->begin() + 2, k_key_id_bytes, key.id.begin());
        std::copy_n(raw->begin() + 2 + k_key_id_bytes, k_public_key_bytes, key.key.begin());
        return key;
    }

    std::expected<Signature, std::string> parse_signature(std::string_view base64)
    {
        auto text = decoded_text(base64, "package signature");
        if (!text)
            return std::unexpected(text.error());
        auto lines = lines_of(*text);
        auto malformed = std::unexpected(std::string("the package signature is malformed"));
        if (lines.size() < 4 || !lines[2].starts_with(k_trusted_prefix))
            return malformed;
        auto raw = pixels::decode_base64(lines[1]);
        if (!raw || raw->size() != 2 + k_key_id_bytes + k_signature_bytes || (*raw)[0] != 'E')
            return malformed;
        Signature signature;
        if ((*raw)[1] == 'D')
            signature.prehashed = true;
        else if ((*raw)[1] != 'd')
            return malformed;
        std::copy_n(raw->begin() + 2, k_key_id_bytes, signature.key_id.begin());
        signature.signature.assign(raw->begin() + 2 + k_key_id_bytes, raw->end());
        signature.trusted_comment = std::string(lines[2].substr(k_trusted_prefix.size()));
        auto global = pixels::decode_base64(lines[3]);
        if (!global || global->size() != k_signature_bytes)
            return malformed;
        signature.global_signature = std::move(*global);
        return signature;
    }

    bool ed25519_verifies(const PublicKey& key, const Bytes& signature, const Bytes& message)
    {
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
            EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()), &EVP_PKEY_free);
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        if (!pkey || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
            return false;
        return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
    }

    std::expected<Bytes, std::string> read_file(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return std::unexpected(fmt::format("cannot read {}", path.string()));
        Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad())
            return std::unexpected(fmt::format("cannot read {}", path.string()));
        return bytes;
    }

    std::expected<Bytes, std::string> blake2b_512(const Bytes& data)
    {
        Bytes digest(EVP_MAX_MD_SIZE);
        unsigned int length = 0;
        if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_blake2b512(), nullptr) != 1)
            return std::unexpected(std::string("cannot hash the package"));
        digest.resize(length);
        return digest;
    }

}

std::expected<void, std::string> verify_package_signature(
    std::string_view public_key_base64, std::string_view signature_base64, const std::filesystem::path& path)
{
    auto key = parse_public_key(public_key_base64);
    if (!key)
        return std::unexpected(key.error());
    auto signature = parse_signature(signature_base64);
    if (!signature)
        return std::unexpected(signature.error());
    if (signature->key_id != key->id)
        return std::unexpected(std::string("the package is signed with another key"));
    auto content = read_file(path);
    if (!content)
        return std::unexpected(content.error());
    auto message = signature->prehashed ? blake2b_512(*content) : std::expected<Bytes, std::string>(*content);
    if (!message)
        return std::unexpected(message.error());
    if (!ed25519_verifies(*key, signature->signature, *message))
        return std::unexpected(std::string("the package's signature does not match its content"));
    Bytes signed_comment = signature->signature;
    signed_comment.insert(signed_comment.end(), signature->trusted_comment.begin(), signature->trusted_comment.end());
    if (!ed25519_verifies(*key, signature->global_signature, signed_comment))
        return std::unexpected(std::string("the signature's trusted comment was changed"));
    return {};
}

}
