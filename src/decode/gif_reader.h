#pragma once

// A GIF held in memory, read one frame at a time: the decoder draws the first
// frame, the save path counts frames to tell an animation from a still. Any
// thread; a reader is used by one thread at a time.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvane::decode {

struct GifColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

// One frame: where it sits on the logical screen, its colour indices row by
// row (interlaced frames already put in row order), the colours they index
// (the frame's own map, else the screen's; empty when neither exists), and
// the transparent index set by the graphics control just before it (-1 when
// none).
struct GifFrame {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> indices;
    std::vector<GifColor> palette;
    int transparent = -1;
};

class GifReader {
public:
    // Reads the header; `bytes` must outlive the reader.
    explicit GifReader(std::span<const std::uint8_t> bytes);
    ~GifReader();
    GifReader(const GifReader&) = delete;
    GifReader& operator=(const GifReader&) = delete;

    // Whether the header read; when not, open_error() says why.
    bool is_open() const;
    std::string open_error() const;
    // The logical screen, from the header (0 × 0 when not open).
    std::uint32_t screen_width() const;
    std::uint32_t screen_height() const;

    // The next frame, or nothing after the last. Fails with the library's
    // text, "The GIF frame has no pixels", or the allowance's text for a
    // frame too large to hold (before its indices are allocated); after a
    // failure the reader is not used again.
    std::expected<std::optional<GifFrame>, std::string> next_frame();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}
