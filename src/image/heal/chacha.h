#pragma once

// The ChaCha block function and a seeded keystream generator over it, with the
// uniform integer draws the patch search uses. Deterministic: the same seed
// always yields the same words. One generator belongs to one thread.

#include <array>
#include <bit>
#include <cstdint>
#include <utility>

namespace orvane::image::heal {

using ChaChaState = std::array<std::uint32_t, 16>;

// One block: `double_rounds` double rounds (10 for ChaCha20, 6 for ChaCha12)
// over `input`, then the input added back word by word.
ChaChaState chacha_block(const ChaChaState& input, int double_rounds);

// How a generator makes its blocks: `portable` runs on every processor, `wide`
// needs AVX2, `widest` AVX-512 as well. All give the same words.
enum class BlockKernel { portable, wide, widest };

// Whether this processor runs `kernel`.
bool block_kernel_runs(BlockKernel kernel);

// `wide` where the processor runs it, else `portable`; found once a process.
BlockKernel fastest_block_kernel();

// Sixteen, so that the widest kernel makes a refill in one pass and the
// generator goes back to it half as often.
constexpr std::size_t blocks_per_refill = 16;

// `chacha_block` of `input` and of the next fifteen block counters (words 12
// and 13, carrying from the low word into the high), one block after
// another into `out`, with the given kernel, which must run here.
void chacha_blocks(BlockKernel kernel, const ChaChaState& input, int double_rounds,
    std::array<std::uint32_t, 16 * blocks_per_refill>& out);

// Uniform in [0, n) for n ≥ 1 from a source of 32-bit words: the widening
// multiply, rejecting a low half above the zone (the largest multiple of n
// that fits, less one; the shift and subtraction wrap on purpose).
struct UniformBound {
    std::uint32_t n = 1;
    std::uint32_t zone = 0;
};

constexpr UniformBound uniform_bound(std::uint32_t n)
{
    return { n, (n << std::countl_zero(n)) - 1 };
}

// The draw with its bound worked out once, for a range drawn from many times.
template<class Words>
std::uint32_t uniform_below_u32(Words& next_word, UniformBound bound)
{
    for (;;) {
        std::uint64_t product = std::uint64_t { next_word() } * bound.n;
        if (static_cast<std::uint32_t>(product) <= bound.zone)
            return static_cast<std::uint32_t>(product >> 32);
    }
}

template<class Words>
std::uint32_t uniform_below_u32(Words& next_word, std::uint32_t n)
{
    return uniform_below_u32(next_word, uniform_bound(n));
}

// [-radius, radius] for 0 ≤ radius < 2^30, with its bound worked out once.
struct SymmetricRange {
    std::int32_t radius = 0;
    UniformBound bound;
};

constexpr SymmetricRange symmetric_range(std::int32_t radius)
{
    return { radius, uniform_bound(static_cast<std::uint32_t>(2 * radius + 1)) };
}

// The same over 64-bit draws, each two consecutive words, the first the low half.
template<class Words>
std::uint64_t uniform_below_u64(Words& next_word, std::uint64_t n)
{
    std::uint64_t zone = (n << std::countl_zero(n)) - 1;
    for (;;) {
        std::uint64_t low = next_word();
        std::uint64_t draw = low | (std::uint64_t { next_word() } << 32);
        unsigned __int128 product = static_cast<unsigned __int128>(draw) * n;
        if (static_cast<std::uint64_t>(product) <= zone)
            return static_cast<std::uint64_t>(product >> 64);
    }
}

// The ranges of one target's draws, x then y for each, worked out once for
// the many targets that draw from them: each draw's bound in the order of
// the draws, with room for a set of eight read from the last.
class PairRanges {
public:
    // At most `most` ranges.
    static constexpr std::size_t most = 32;
    static constexpr std::size_t padded = 2 * most + 8;

    PairRanges(const SymmetricRange* ranges, std::size_t count);

    const SymmetricRange* ranges() const { return m_ranges.data(); }
    std::size_t count() const { return m_count; }
    const std::uint32_t* n() const { return m_n.data(); }
    const std::uint32_t* zone() const { return m_zone.data(); }
    const std::int32_t* radius() const { return m_radius.data(); }

private:
    std::array<SymmetricRange, most> m_ranges {};
    std::size_t m_count = 0;
    std::array<std::uint32_t, padded> m_n {};
    std::array<std::uint32_t, padded> m_zone {};
    std::array<std::int32_t, padded> m_radius {};
};

// A ChaCha keystream: a 256-bit key, a 64-bit block counter from 0 in words
// 12 and 13 and a 64-bit nonce in words 14 and 15, read as consecutive 32-bit
// words. The heal uses 12 rounds (six double rounds).
class ChaChaRng {
public:
    ChaChaRng(const std::array<std::uint32_t, 8>& key, std::uint64_t nonce, int double_rounds);

    std::uint32_t next_u32()
    {
        if (m_next_word == m_block.size())
            refill();
        return m_block[m_next_word++];
    }
    // Two consecutive words, the first as the low half.
    std::uint64_t next_u64();
    std::uint32_t below_u32(std::uint32_t n);
    std::uint64_t below_u64(std::uint64_t n);
    // Uniform in [-radius, radius] for 0 ≤ radius < 2^30.
    std::int32_t within(std::int32_t radius) { return within(symmetric_range(radius)); }
    std::int32_t within(const SymmetricRange& range)
    {
        return static_cast<std::int32_t>(uniform_below_u32(*this, range.bound)) - range.radius;
    }

    std::uint32_t operator()() { return next_u32(); }

    // For each range two draws, x then y, into `out`: the same words and
    // values as calling `within` twice a range, read from the block with a
    // local place that goes back to the generator once at the end.
    void within_pairs(const SymmetricRange* ranges, std::size_t count, std::pair<std::int32_t, std::int32_t>* out)
    {
        std::size_t next = m_next_word;
        auto draw = [&](const SymmetricRange& range) {
            for (;;) {
                if (next == m_block.size()) [[unlikely]] {
                    refill();
                    next = 0;
                }
                std::uint64_t product = std::uint64_t { m_block[next++] } * range.bound.n;
                if (static_cast<std::uint32_t>(product) <= range.bound.zone)
                    return static_cast<std::int32_t>(product >> 32) - range.radius;
            }
        };
        for (std::size_t i = 0; i < count; ++i) {
            std::int32_t x = draw(ranges[i]);
            out[i] = { x, draw(ranges[i]) };
        }
        m_next_word = next;
    }

    // `within_pairs` over ranges worked out once: the same words and values,
    // made eight words side by side while the block holds them.
    void within_pairs(const PairRanges& ranges, std::pair<std::int32_t, std::int32_t>* out);

private:
    // The next `blocks_per_refill` blocks at once, in stream order.
    void refill();

    int m_double_rounds = 6;
    BlockKernel m_kernel = fastest_block_kernel();

    ChaChaState m_input {};
    std::array<std::uint32_t, 16 * blocks_per_refill> m_block {};
    std::size_t m_next_word = 16 * blocks_per_refill;
};

// ChaCha12 with the fixed seed every heal starts from.
ChaChaRng make_heal_generator();

}
