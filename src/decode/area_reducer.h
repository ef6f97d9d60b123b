#pragma once

// Reduces a picture that arrives row by row, as a row-wise decoder gives it,
// to a smaller size by area averaging: each output pixel is the mean of the
// part of the picture it covers, colours weighted by their alpha. Only two
// rows of sums are held, never the picture. Private to decode/.

#include "decode/decoded_image.h"

#include <cstdint>
#include <vector>

namespace orvane::decode {

class AreaReducer {
public:
    // From source_width × source_height down to width × height: each side
    // at least 1 and at most the source's. `keep_alpha` says whether the
    // result is RGBA (the source had alpha) or RGB.
    AreaReducer(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t width, std::uint32_t height,
        bool keep_alpha);

    // The next source row: source_width pixels of 8-bit RGBA. Rows beyond
    // the source's height are ignored.
    void add_row(const std::uint8_t* rgba);
    // The reduced picture; rows the source never gave are transparent black.
    DecodedImage take();

private:
    void emit_row();

    std::uint32_t m_source_width, m_source_height, m_width, m_height;
    bool m_keep_alpha;
    std::uint32_t m_source_row = 0; // rows added so far
    std::uint32_t m_row = 0; // the output row being summed
    // One output row's sums of alpha-weighted colour and alpha, each
    // source pixel weighted by the area (in 1/width × 1/height units of a
    // source pixel) it shares with the output pixel: exact integers.
    std::vector<std::uint64_t> m_line, m_sums;
    DecodedImage m_out;
};

}
