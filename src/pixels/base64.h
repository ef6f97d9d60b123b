#pragma once

// Standard base64 (RFC 4648 alphabet, canonical padding) and the data URLs
// the pages send and receive. Pure; any thread.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::pixels {

std::string encode_base64(std::span<const std::uint8_t> bytes);
std::string encode_base64(std::string_view bytes);

// Refuses anything but the canonical form: "Invalid input length" when the
// length is not a multiple of 4, "Invalid symbol {byte}, offset {i}." for a
// symbol outside the alphabet, "Invalid padding" for misplaced "=", and
// "Invalid last symbol {byte}, offset {i}." when the bits past the last whole
// byte are not zero. The empty text is no bytes.
std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text);

// "data:{media_type};base64," and the base64 of `bytes`.
std::string data_url(std::string_view media_type, std::span<const std::uint8_t> bytes);
std::string data_url(std::string_view media_type, std::string_view bytes);

// The payload after the text's last comma (the whole text when it has none),
// decoded as base64.
std::expected<std::vector<std::uint8_t>, std::string> decode_data_url(std::string_view text);

}
