#pragma once

// The decoders of each format the general reader knows, over the bytes of a
// whole file. Each reads the size from the header, checks the allowance
// (decoded_image.h) and only then allocates pixels. Private to decode/.

#include "decode/decoded_image.h"
#include "pixels/image_formats.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvane::decode::formats {

using Format = pixels::ImageFormat;

using Bytes = std::span<const std::uint8_t>;

// The stored size and the orientation the metadata gives.
struct Header {
    ImageSize stored;
    Orientation orientation = 1;
};

// A decoded raster in stored order and the orientation still to apply.
struct Decoded {
    DecodedImage image;
    Orientation orientation = 1;
};

// The format the first bytes show, or none.
Format format_by_signature(Bytes bytes);

std::expected<Header, std::string> read_header(Format format, Bytes bytes);

// Whether a header read from `prefix`, the first bytes of a longer file,
// says what the whole file's would: false where metadata that turns the
// image may lie further on (a PNG's eXIf chunk past them, a WebP whose
// extended header announces EXIF, any JPEG XL).
bool header_complete_in(Format format, Bytes prefix);
std::expected<Decoded, std::string> decode(Format format, Bytes bytes);

// Per format; decode_* fail with the decoder's text, or "Memory limit
// exceeded" before allocating an image beyond the allowance.
std::expected<Header, std::string> png_header(Bytes bytes);
std::expected<Decoded, std::string> png_decode(Bytes bytes);
// Whether the chunk walk over these bytes reaches the eXIf chunk or the end.
bool png_orientation_within(Bytes bytes);
// The orientation the chunks after a PNG's image data give, read from the
// file's last bytes; nothing when those do not reach back to the end of the
// image data.
std::optional<Orientation> png_trailer_orientation(Bytes tail);
// Whether the rows come one after another (not interlaced), so that
// png_decode_reduced can take them.
bool png_rows_stream(Bytes bytes);
// The picture reduced to `target` (in stored order, no larger than it) by
// an area average of its rows as they are decoded, never held whole; the
// orientation still to apply. Interlaced pictures are refused.
std::expected<Decoded, std::string> png_decode_reduced(Bytes bytes, ImageSize target);
std::expected<Header, std::string> jpeg_header(Bytes bytes);
std::expected<Decoded, std::string> jpeg_decode(Bytes bytes);
std::expected<Header, std::string> gif_header(Bytes bytes);
std::expected<Decoded, std::string> gif_decode(Bytes bytes);
std::expected<Header, std::string> bmp_header(Bytes bytes);
std::expected<Decoded, std::string> bmp_decode(Bytes bytes);
std::expected<Header, std::string> tiff_header(Bytes bytes);
// Whether the samples are read row by row as they stand (strips of one
// plane of 8- or 16-bit integers or 32-bit floats), so that
// tiff_decode_reduced can take them.
bool tiff_rows_stream(Bytes bytes);
// Such a picture reduced to `target` (stored order) by an area average of
// its rows as they are read, never held whole.
std::expected<Decoded, std::string> tiff_decode_reduced(Bytes bytes, ImageSize target);
std::expected<Decoded, std::string> tiff_decode(Bytes bytes);
std::expected<Header, std::string> webp_header(Bytes bytes);
std::expected<Decoded, std::string> webp_decode(Bytes bytes);
// What the scaled decode of a still WebP holds per pixel of the whole
// picture beyond its result; nothing for an animation (no scaled decode).
std::optional<std::uint64_t> webp_reduced_bytes_per_pixel(Bytes bytes);
// A still WebP decoded straight to `target` by the decoder's own scaler.
std::expected<Decoded, std::string> webp_decode_reduced(Bytes bytes, ImageSize target);
std::expected<Header, std::string> avif_header(Bytes bytes);
std::expected<Decoded, std::string> avif_decode(Bytes bytes);
// JPEG XL: the stored size is already the codestream's displayed size; the
// orientation is the EXIF box's.
std::expected<Header, std::string> jxl_header(Bytes bytes);
std::expected<Decoded, std::string> jxl_decode(Bytes bytes);
std::expected<Header, std::string> exr_header(Bytes bytes);
std::expected<Decoded, std::string> exr_decode(Bytes bytes);
std::expected<Header, std::string> pnm_header(Bytes bytes);
std::expected<Decoded, std::string> pnm_decode(Bytes bytes);
std::expected<Header, std::string> farbfeld_header(Bytes bytes);
std::expected<Decoded, std::string> farbfeld_decode(Bytes bytes);
std::expected<Header, std::string> tga_header(Bytes bytes);
std::expected<Decoded, std::string> tga_decode(Bytes bytes);
std::expected<Header, std::string> hdr_header(Bytes bytes);
std::expected<Decoded, std::string> hdr_decode(Bytes bytes);
std::expected<Header, std::string> ico_header(Bytes bytes);
std::expected<Decoded, std::string> ico_decode(Bytes bytes);

}
