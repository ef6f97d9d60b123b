#pragma once

// The hashes and keys the clipboard history is built on: FNV-1a-64 of a
// text, the sampled hash of a picture, the ids of history entries and sync
// entries, and SHA-256 for the digests that stand in for texts the history
// must not keep. Pure; any thread.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvane::clipboard {

// The published 64-bit FNV-1a over the bytes.
std::uint64_t fnv1a64(std::string_view bytes);

// A picture's hash from its width, height, byte count and every
// (count / 4096)-th byte (at most 8,191 bytes read, whatever the size).
std::uint64_t sampled_image_hash(std::uint64_t width, std::uint64_t height, std::span<const std::uint8_t> rgba);

// "<ms hex>-<fnv hex>", both lower case without leading zeros: a text entry's
// id and the sync key of a sync entry.
std::string text_entry_id(std::uint64_t ms, std::string_view text);

// "img-" and the sampled hash in lower-case hexadecimal.
std::string image_entry_id(std::uint64_t hash);

std::array<std::uint8_t, 32> sha256(std::string_view bytes);

// NUL, "sha256:" and the 64 lower-case hex digits of SHA-256 of the text:
// what the monitor keeps instead of a private or template text, never equal
// to a copied text.
std::string text_digest_form(std::string_view text);

// Unicode White_Space trimmed from both ends is empty.
bool is_blank_text(std::string_view text);

}
