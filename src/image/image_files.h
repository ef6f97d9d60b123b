#pragma once

// Small helpers the combine and batch operations share: file times, the
// output folder and JPEG flattening. Any thread.

#include "decode/face.h"
#include "image/image_services.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvane::image {

// The last-write time in ms since the Unix epoch; 0 before the epoch. None
// when it cannot be read.
std::expected<std::uint64_t, std::string> modified_unix_ms(const std::filesystem::path& path);

// Empty or white space only.
bool is_blank(std::string_view text);

// Creates the folder with its parents; "Could not create the output folder: "
// (or the Japanese form) and the system's text on failure.
std::expected<void, std::string> make_output_folder(const ImageServices& services, const std::filesystem::path& folder);

// Composited over white (round(c × a + (1 − a) × 255)), alpha 255.
pixels::RgbaImage opaque_over_white(const pixels::RgbaImage& image);

}
