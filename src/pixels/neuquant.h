#pragma once

// NeuQuant colour quantisation (a Kohonen network of 256 neurons trained on
// the picture's pixels): the palette of a frame and the nearest palette entry
// of each pixel. The sampling factor says how many pixels the training skips
// between two it learns from: 1 learns from every pixel (slowest, closest),
// 10 from every tenth. Pure; any thread; the same pixels give the same
// palette.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace orvane::pixels {

struct Palette {
    std::vector<std::array<std::uint8_t, 3>> colours; // red, green, blue
};

class NeuQuant {
public:
    // Trains on `rgba` (4 bytes a pixel, the fourth ignored); `colours`
    // entries (2..256), `sample_factor` 1..30.
    NeuQuant(std::span<const std::uint8_t> rgba, int colours, int sample_factor);

    const Palette& palette() const { return m_palette; }
    // The entry closest to (r, g, b).
    std::uint8_t index_of(std::uint8_t r, std::uint8_t g, std::uint8_t b) const;
    // Every pixel of `rgba` mapped to its entry.
    std::vector<std::uint8_t> map(std::span<const std::uint8_t> rgba) const;

private:
    void learn(std::span<const std::uint8_t> rgba, int sample_factor);
    int contest(int b, int g, int r);
    void alter_single(int alpha, int i, int b, int g, int r);
    void alter_neighbours(int radius, int i, int b, int g, int r);
    void build_index();

    int m_size;
    // The network, one array a channel (blue, green, red), then its index.
    std::vector<std::int32_t> m_b, m_g, m_r;
    std::vector<std::int32_t> m_bias, m_freq;
    std::vector<std::int32_t> m_radpower;
    // After training: the palette, and again one array a channel.
    Palette m_palette;
    std::vector<std::int32_t> m_palette_r, m_palette_g, m_palette_b;
};

}
