#pragma once

// Turning image files into pixels and learning their displayed size. The
// format comes from the file's first bytes, the extension only when no
// signature matches; every result is turned by the image's EXIF orientation.
// Every decoder reads the size from the header and refuses an image beyond
// the 512 MiB allowance with "Memory limit exceeded", or beyond the pixel
// limit (pixels/pixel_limit.h) with its text, before it takes pixel memory;
// a file beyond the allowance in bytes is refused before it is read.
//
// No state, no threads: run on the caller's thread (a blocking worker).

#include "image/decode/decode_jpeg.h"
#include "image/decode/decoded_image.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace orvane::image {

inline constexpr const char* k_format_unknown_text = "The image format could not be determined";

// The file name's extension in lower case (A-Z only): the part after the last
// dot of the last component; empty for none, for a leading-dot-only name and
// for an extension that is not valid UTF-8.
std::string lowercase_extension(const std::filesystem::path& path);

// The whole image with its orientation applied. "jxl" files always go to the
// JPEG XL decoder; others by signature, then extension, else
// "The image format could not be determined". Errors are the file system's
// or the decoder's text, unprefixed.
std::expected<DecodedImage, std::string> decode_image_any(const std::filesystem::path& path);

// "jpg", "jpeg" and "jfif" try the reduced JPEG decode toward `size` first;
// everything else, and a reduced decode that gave nothing, is decoded whole.
std::expected<DecodedImage, std::string> decode_image_by_extension(
    const std::filesystem::path& path, std::uint32_t size);

// (width, height) as displayed, from headers only. A size beyond the pixel
// limit is given as it is, or refused in the limit's words by readers
// (AVIF, OpenEXR, JPEG XL) that cannot read on past it (is_size_refusal).
std::expected<ImageSize, std::string> image_dimensions(const std::filesystem::path& path);

// Bytes already in memory (a page's payload), the format from the content.
std::expected<DecodedImage, std::string> decode_image_bytes(std::span<const std::uint8_t> bytes);
// Their (width, height) as displayed, from the header alone; the errors
// decode_image_bytes would give before taking pixel memory.
std::expected<ImageSize, std::string> image_bytes_dimensions(std::span<const std::uint8_t> bytes);

// A decode's image as 8-bit RGBA (to_rgba8), its source_alpha telling
// whether the decoded layout carries alpha; an error passes through, and an
// image whose RGBA copy would exceed the allowance is refused with "Memory
// limit exceeded" (an RGBA image moves instead of being copied).
std::expected<RgbaImage, std::string> as_rgba8(std::expected<DecodedImage, std::string> decoded);

}
