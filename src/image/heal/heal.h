#pragma once

// The spot heal and spot removal of the image editor: inpainting of the
// flagged pixels of an image from the rest of it. Deterministic to the byte:
// the same input always gives the same output, on any number of cores. Every
// call is independent and CPU-bound, its search spread over up to four
// threads of its own (the cores the process may run on); run it on a
// blocking worker.

#include "image/heal/heal_level.h"
#include "pixels/rgba_image.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::image::heal {

constexpr std::size_t max_pyramid_levels = 6;
// The patch search stops at the finest level with fewer hole pixels than this.
constexpr std::uint64_t search_hole_limit = 420'001;

// The search pyramid from its level 0, for a hole box of `box_width` × `box_height`.
std::vector<HealLevel> build_pyramid(HealLevel level0, std::uint32_t box_width, std::uint32_t box_height);

// The finest level the patch search reaches for `hole_pixels`, at most `levels` − 1.
std::size_t finest_search_level(std::uint64_t hole_pixels, std::size_t levels);

// The hole grown by the ring pixels (up to six away) whose luma is far from the
// median of their label's ring.
std::vector<std::uint8_t> expand_hole_by_rings(const HealLevel& level0);

// Coarse-to-fine diffusion over the smoothing pyramid: the image D. Takes the
// pyramid to reuse its levels.
FloatImage smooth_fill(std::vector<HealLevel> pyramid);

// `holes` holds one flag per pixel (1 = heal). Returns an image of the same
// size; pixels outside the hole are the input's bytes. Cannot fail.
pixels::RgbaImage heal_region(const pixels::RgbaImage& image, const std::vector<std::uint8_t>& holes,
    bool remove, std::uint32_t feather);

// The command body: both pictures as PNG (or any decodable) data URLs, mask
// grey ≥ 128 heals; answers the healed rectangle as a PNG data URL (the
// capture files' encoder at its quick compression: the page decodes it at
// once, and at the files' level it took a third of the command's time on a
// 500 × 500 photograph) or the image decoders', the encoder's, the base64
// decoder's or "mask size mismatch" text.
std::expected<std::string, std::string> heal_image(
    std::string_view image_url, std::string_view mask_url, std::string_view mode, std::uint32_t feather);

}
