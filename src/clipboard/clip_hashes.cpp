#include "clipboard/clip_hashes.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace orvane::clipboard {

namespace {
    constexpr std::uint64_t fnv_basis = 0xcbf29ce484222325ull;
    constexpr std::uint64_t fnv_prime = 0x100000001b3ull;
}

std::uint64_t fnv1a64(std::string_view bytes)
{
    std::uint64_t h = fnv_basis;
    for (unsigned char b : bytes)
        h = (h ^ b) * fnv_prime;
    return h;
}

std::uint64_t sampled_image_hash(std::uint64_t width, std::uint64_t height, std::span<const std::uint8_t> rgba)
{
    std::uint64_t h = fnv_basis;
    const std::uint64_t length = rgba.size();
    h = (h ^ width) * fnv_prime;
    h = (h ^ height) * fnv_prime;
    h = (h ^ length) * fnv_prime;
    if (length == 0)
        return h;
    const std::uint64_t step = std::max<std::uint64_t>(1, length / 4096);
    for (std::uint64_t k = 0; k * step < length; ++k)
        h = (h ^ rgba[k * step]) * fnv_prime;
    return h;
}

std::string text_entry_id(std::uint64_t ms, std::string_view text) { return fmt::format("{:x}-{:x}", ms, fnv1a64(text)); }

std::string image_entry_id(std::uint64_t hash) { return fmt::format("img-{:x}", hash); }

std::array<std::uint8_t, 32> sha256(std::string_view bytes)
{
    std::array<std::uint8_t, 32> out {};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_sha256(), nullptr);
    return out;
}

std::string text_digest_form(std::string_view text)
{
    std::string out(1, '\0');
    out += "sha256:";
    for (auto b : sha256(text))
        out += fmt::format("{:02x}", b);
    return out;
}

bool is_blank_text(std::string_view text)
{
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = std::int32_t(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE))
            return false;
    }
    return true;
}

}
