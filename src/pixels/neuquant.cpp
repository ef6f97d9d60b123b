#include "pixels/neuquant.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace orvane::pixels {

namespace {

    // The network's constants as Dekker published them.
    constexpr int cycles = 100;
    constexpr int net_bias_shift = 4;
    constexpr int int_bias_shift = 16;
    constexpr int int_bias = 1 << int_bias_shift;
    constexpr int gamma_shift = 10;
    constexpr int beta_shift = 10;
    constexpr int beta = int_bias >> beta_shift;
    constexpr int beta_gamma = int_bias << (gamma_shift - beta_shift);
    constexpr int radius_bias_shift = 6;
    constexpr int radius_bias = 1 << radius_bias_shift;
    constexpr int radius_dec = 30;
    constexpr int alpha_bias_shift = 10;
    constexpr int init_alpha = 1 << alpha_bias_shift;
    constexpr int rad_bias_shift = 8;
    constexpr int rad_bias = 1 << rad_bias_shift;
    constexpr int alpha_rad_bias_shift = alpha_bias_shift + rad_bias_shift;
    constexpr int alpha_rad_bias = 1 << alpha_rad_bias_shift;
    // Steps through the pixels that no picture size divides.
    constexpr int primes[] = { 499, 491, 487, 503 };

}

NeuQuant::NeuQuant(std::span<const std::uint8_t> rgba, int colours, int sample_factor)
    : m_size(std::clamp(colours, 2, 256))
    , m_b(std::size_t(m_size))
    , m_g(std::size_t(m_size))
    , m_r(std::size_t(m_size))
    , m_bias(std::size_t(m_size), 0)
    , m_freq(std::size_t(m_size), int_bias / m_size)
    , m_radpower(std::size_t(m_size >> 3) + 1, 0)
{
    for (int i = 0; i < m_size; ++i) {
        std::int32_t v = (i << (net_bias_shift + 8)) / m_size;
        m_b[std::size_t(i)] = m_g[std::size_t(i)] = m_r[std::size_t(i)] = v;
    }
    learn(rgba, std::clamp(sample_factor, 1, 30));
    build_index();
}

__attribute__((target_clones("avx2", "default"))) int NeuQuant::contest(int b, int g, int r)
{
    // One pass the compiler widens: each distance carries its neuron's index
    // in its low 8 bits, so the smallest key is the first smallest distance,
    // as the scalar search takes it. Biased distances are held within 2^22
    // either way, far beyond what the biases reach.
    const int n = m_size;
    const std::int32_t* nb = m_b.data();
    const std::int32_t* ng = m_g.data();
    const std::int32_t* nr = m_r.data();
    std::int32_t* bias = m_bias.data();
    std::int32_t* freq = m_freq.data();
    std::int32_t best = std::numeric_limits<std::int32_t>::max(), best_biased = best;
    for (int i = 0; i < n; ++i) {
        std::int32_t d = std::abs(nb[i] - b) + std::abs(ng[i] - g) + std::abs(nr[i] - r);
        std::int32_t bd = std::clamp(d - (bias[i] >> (int_bias_shift - net_bias_shift)), -(1 << 22), (1 << 22) - 1);
        best = std::min(best, d * 256 + i);
        best_biased = std::min(best_biased, bd * 256 + i);
        std::int32_t beta_freq = freq[i] >> beta_shift;
        freq[i] -= beta_freq;
        bias[i] += beta_freq << gamma_shift;
    }
    const int best_pos = best & 255;
    freq[best_pos] += beta;
    bias[best_pos] -= beta_gamma;
    return best_biased & 255;
}

void NeuQuant::alter_single(int alpha, int i, int b, int g, int r)
{
    auto move = [alpha](std::int32_t& v, int target) { v -= (alpha * (v - target)) / init_alpha; };
    move(m_b[std::size_t(i)], b);
    move(m_g[std::size_t(i)], g);
    move(m_r[std::size_t(i)], r);
}

void NeuQuant::alter_neighbours(int radius, int i, int b, int g, int r)
{
    int lo = std::max(i - radius, -1);
    int hi = std::min(i + radius, m_size);
    int j = i + 1, k = i - 1;
    const std::int32_t* power = m_radpower.data() + 1;
    while (j < hi || k > lo) {
        int a = *power++;
        auto move = [a](std::int32_t& v, int target) { v -= (a * (v - target)) / alpha_rad_bias; };
        if (j < hi) {
            move(m_b[std::size_t(j)], b);
            move(m_g[std::size_t(j)], g);
            move(m_r[std::size_t(j)], r);
            ++j;
        }
        if (k > lo) {
            move(m_b[std::size_t(k)], b);
            move(m_g[std::size_t(k)], g);
            move(m_r[std::size_t(k)], r);
            --k;
        }
    }
}

void NeuQuant::learn(std::span<const std::uint8_t> rgba, int sample_factor)
{
    const std::int64_t pixels = std::int64_t(rgba.size() / 4);
    if (pixels == 0)
        return;
    const int alpha_dec = 30 + (sample_factor - 1) / 3;
    const std::int64_t samples = pixels / sample_factor;
    const std::int64_t delta = std::max<std::int64_t>(samples / cycles, 1);
    int alpha = init_alpha;
    int radius = (m_size >> 3) * radius_bias;
    int rad = radius >> radius_bias_shift;
    if (rad <= 1)
        rad = 0;
    auto set_power = [&] {
        for (int i = 0; i < rad; ++i)
            m_radpower[std::size_t(i)] = alpha * (((rad * rad - i * i) * rad_bias) / (rad * rad));
    };
    set_power();
    std::int64_t step = primes[3];
    for (int prime : primes)
        if (pixels % prime != 0) {
            step = prime;
            break;
        }
    std::int64_t pos = 0;
    for (std::int64_t i = 0; i < samples;) {
        const std::uint8_t* p = &rgba[std::size_t(pos) * 4];
        int r = p[0] << net_bias_shift, g = p[1] << net_bias_shift, b = p[2] << net_bias_shift;
        int j = contest(b, g, r);
        alter_single(alpha, j, b, g, r);
        if (rad)
            alter_neighbours(rad, j, b, g, r);
        pos = (pos + step) % pixels;
        if (++i % delta == 0) {
            alpha -= alpha / alpha_dec;
            radius -= radius / radius_dec;
            rad = radius >> radius_bias_shift;
            if (rad <= 1)
                rad = 0;
            set_power();
        }
    }
}

void NeuQuant::build_index()
{
    m_palette.colours.resize(std::size_t(m_size));
    m_palette_r.resize(std::size_t(m_size));
    m_palette_g.resize(std::size_t(m_size));
    m_palette_b.resize(std::size_t(m_size));
    for (int i = 0; i < m_size; ++i) {
        auto unbias = [](std::int32_t v) { return std::clamp(v >> net_bias_shift, 0, 255); };
        std::int32_t b = unbias(m_b[std::size_t(i)]), g = unbias(m_g[std::size_t(i)]), r = unbias(m_r[std::size_t(i)]);
        m_palette.colours[std::size_t(i)] = { std::uint8_t(r), std::uint8_t(g), std::uint8_t(b) };
        m_palette_r[std::size_t(i)] = r;
        m_palette_g[std::size_t(i)] = g;
        m_palette_b[std::size_t(i)] = b;
    }
}

__attribute__((target_clones("avx2", "default"))) std::uint8_t NeuQuant::index_of(std::uint8_t r, std::uint8_t g, std::uint8_t b) const
{
    // Every entry at once, the index in the key's low bits: the first
    // nearest entry wins, whatever the order of a search would be.
    std::int32_t best = std::numeric_limits<std::int32_t>::max();
    const std::int32_t* pr = m_palette_r.data();
    const std::int32_t* pg = m_palette_g.data();
    const std::int32_t* pb = m_palette_b.data();
    for (int i = 0; i < m_size; ++i) {
        std::int32_t d = std::abs(pr[i] - r) + std::abs(pg[i] - g) + std::abs(pb[i] - b);
        best = std::min(best, d * 256 + i);
    }
    return std::uint8_t(best & 255);
}

std::vector<std::uint8_t> NeuQuant::map(std::span<const std::uint8_t> rgba) const
{
    std::vector<std::uint8_t> out(rgba.size() / 4);
    // Pictures repeat colours: a small table spares most searches.
    constexpr std::size_t slots = 1 << 14;
    std::vector<std::uint32_t> seen(slots, 0xFFFFFFFFu);
    std::vector<std::uint8_t> seen_index(slots, 0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint8_t* p = &rgba[i * 4];
        std::uint32_t key = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
        std::size_t slot = (key * 2654435761u) >> 18;
        if (seen[slot] != key) {
            seen[slot] = key;
            seen_index[slot] = index_of(p[0], p[1], p[2]);
        }
        out[i] = seen_index[slot];
    }
    return out;
}

}
