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

#include "base/pixel_budget.h"
#include "decode/decode_jpeg.h"
#include "decode/decoded_image.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace orvane::decode {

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

// The size of `size` scaled to fit a max × max square keeping its
// proportions: each side round(side × min(max ÷ width, max ÷ height)), at
// least 1 (smaller sizes are enlarged).
ImageSize fitted_size(ImageSize size, std::uint32_t max);

// A decoded picture with what it holds of the process's pixel budget
// (base/pixel_budget.h), to keep while the picture is worked with.
struct HeldImage {
    DecodedImage image;
    base::PixelReservation hold;
};

// The picture for a thumbnail of at most `size` × `size`, turned by its
// orientation, made without holding the whole picture where the format
// allows: a JPEG is reduced by its DCT scaling (to at least `size` on one
// side, not yet fitted; a progressive one holds its coefficients, two bytes
// for each of its 64 a block, from the budget while it decodes), the rows of
// a PNG and of a TIFF of strips are streamed into an area average and a
// still WebP goes through its decoder's scaler (these to fitted_size). A
// picture that fits the square already, and any other format, is decoded
// whole. Before it decodes, what the decode will hold is reserved from the
// pixel budget, waiting while others' pictures take it: nothing for a
// streamed decode, the decoder's own picture for a lossless WebP (4 bytes a
// pixel), k_whole_decode_bytes_per_pixel for a whole one. Fails with the
// decoder's text or the budget's refusal (base::picture_too_large_text in
// `language`).
std::expected<HeldImage, std::string> decode_image_reduced(
    const std::filesystem::path& path, std::uint32_t size, const base::UiLanguageFlag* language);

// What a whole decode holds per pixel at its peak: the decoder's raster in
// the file's layout (at most 4 bytes for 8-bit layouts) and its 8-bit RGBA
// copy beside it.
inline constexpr std::uint64_t k_whole_decode_bytes_per_pixel = 8;
// What handing a whole picture to a page holds per pixel: the back end's
// decode and encoding, then the page's decoded picture and the bitmap it
// draws from.
inline constexpr std::uint64_t k_shown_picture_bytes_per_pixel = 8;
// The same for the editor, whose page keeps the picture in its canvases and
// its first history step as well: four RGBA copies (an 11500 × 11500
// picture took its web process to 2.4 GB).
inline constexpr std::uint64_t k_edited_picture_bytes_per_pixel = 16;

// A reservation from the pixel budget for a road that holds
// `bytes_per_pixel` for each pixel of the picture at `path` (its size from
// the header), waiting while others' pictures take the budget. A header that
// cannot be read, or a size beyond the per-file limits, reserves nothing:
// the decode then fails in its own words.
// Fails with base::picture_too_large_text in `language`. Any thread; blocks.
std::expected<base::PixelReservation, std::string> reserve_for_picture(
    const std::filesystem::path& path, std::uint64_t bytes_per_pixel, const base::UiLanguageFlag* language);
// The same for a road on the main thread: never waits
// (base::reserve_picture_at_once).
std::expected<base::PixelReservation, std::string> reserve_for_picture_at_once(
    const std::filesystem::path& path, std::uint64_t bytes_per_pixel, const base::UiLanguageFlag* language);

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
