#pragma once

// Base64 payloads of the data URLs the editor sends and receives.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::image::heal {

// The standard alphabet with canonical padding; fails naming the offending
// symbol and its offset, the length, the last symbol or the padding.
std::expected<std::vector<std::uint8_t>, std::string> decode_base64_strict(std::string_view text);
std::string encode_base64(std::string_view bytes);

// The payload after the text's last comma (the whole text when it has none),
// decoded as base64.
std::expected<std::vector<std::uint8_t>, std::string> decode_data_url_bytes(std::string_view text);

}
