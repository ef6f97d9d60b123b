#include "image/heal/chacha.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace orvane::image::heal {

namespace {

void quarter_round(ChaChaState& s, int a, int b, int c, int d)
{
    s[a] += s[b]; s[d] = std::rotl(s[d] ^ s[a], 16);
    s[c] += s[d]; s[b] = std::rotl(s[b] ^ s[c], 12);
    s[a] += s[b]; s[d] = std::rotl(s[d] ^ s[a], 8);
    s[c] += s[d]; s[b] = std::rotl(s[b] ^ s[c], 7);
}

// A double round: the four columns, then the four diagonals.
struct Quarter {
    int a, b, c, d;
};
constexpr Quarter double_round[8] {
    { 0, 4, 8, 12 }, { 1, 5, 9, 13 }, { 2, 6, 10, 14 }, { 3, 7, 11, 15 },
    { 0, 5, 10, 15 }, { 1, 6, 11, 12 }, { 2, 7, 8, 13 }, { 3, 4, 9, 14 },
};

// Any constant serves as the seed; it only has to stay the same.
constexpr std::array<std::uint32_t, 8> heal_seed {
    0x6f72766e, 0x652d6865, 0x616c2d70, 0x61746368,
    0x2d736565, 0x642d3031, 0x9e3779b9, 0x7f4a7c15,
};

// The word pairs of blocks `counter` to `counter` + `n` − 1 for words 12 and 13.
template<std::size_t n> void counter_words(std::uint64_t counter, std::uint32_t (&low)[n], std::uint32_t (&high)[n])
{
    for (std::size_t lane = 0; lane < n; ++lane) {
        low[lane] = static_cast<std::uint32_t>(counter + lane);
        high[lane] = static_cast<std::uint32_t>((counter + lane) >> 32);
    }
}

// Four blocks side by side, one in each lane: the same additions, rotations
// and exclusive ors as `chacha_block`, lane by lane; 64 words into `out`.
void four_blocks(const ChaChaState& base, std::uint64_t counter, int double_rounds, std::uint32_t* out)
{
    using Lanes = std::uint32_t __attribute__((vector_size(16)));
    auto rotl = [](Lanes v, int n) { return (v << n) | (v >> (32 - n)); };
    Lanes input[16];
    for (int i = 0; i < 16; ++i)
        input[i] = Lanes { base[i], base[i], base[i], base[i] };
    std::uint32_t low[4], high[4];
    counter_words(counter, low, high);
    for (unsigned lane = 0; lane < 4; ++lane) {
        input[12][lane] = low[lane];
        input[13][lane] = high[lane];
    }
    Lanes s[16];
    for (int i = 0; i < 16; ++i)
        s[i] = input[i];
    auto quarter = [&](int a, int b, int c, int d) {
        s[a] += s[b]; s[d] = rotl(s[d] ^ s[a], 16);
        s[c] += s[d]; s[b] = rotl(s[b] ^ s[c], 12);
        s[a] += s[b]; s[d] = rotl(s[d] ^ s[a], 8);
        s[c] += s[d]; s[b] = rotl(s[b] ^ s[c], 7);
    };
    for (int i = 0; i < double_rounds; ++i) {
        quarter(0, 4, 8, 12);
        quarter(1, 5, 9, 13);
        quarter(2, 6, 10, 14);
        quarter(3, 7, 11, 15);
        quarter(0, 5, 10, 15);
        quarter(1, 6, 11, 12);
        quarter(2, 7, 8, 13);
        quarter(3, 4, 9, 14);
    }
    for (unsigned lane = 0; lane < 4; ++lane)
        for (int i = 0; i < 16; ++i)
            out[lane * 16 + i] = s[i][lane] + input[i][lane];
}

#if defined(__x86_64__)
// Eight rows of eight lanes, row i holding word `first` + i of blocks 0..7,
// written block by block: block b's eight words at out[16 b + first].
[[gnu::target("avx2")]] void store_blocks(const __m256i* rows, std::uint32_t* out, int first)
{
    __m256i pairs[8], quads[8];
    for (int i = 0; i < 8; i += 2) {
        pairs[i] = _mm256_unpacklo_epi32(rows[i], rows[i + 1]);
        pairs[i + 1] = _mm256_unpackhi_epi32(rows[i], rows[i + 1]);
    }
    // quads[k]: words 0-3 (k < 4) or 4-7 (k ≥ 4) of blocks k % 4 and k % 4 + 4.
    for (int half = 0; half < 2; ++half) {
        const __m256i* p = pairs + 4 * half;
        __m256i* q = quads + 4 * half;
        q[0] = _mm256_unpacklo_epi64(p[0], p[2]);
        q[1] = _mm256_unpackhi_epi64(p[0], p[2]);
        q[2] = _mm256_unpacklo_epi64(p[1], p[3]);
        q[3] = _mm256_unpackhi_epi64(p[1], p[3]);
    }
    for (int b = 0; b < 4; ++b) {
        auto* low = reinterpret_cast<__m256i*>(out + 16 * b + first);
        auto* high = reinterpret_cast<__m256i*>(out + 16 * (b + 4) + first);
        _mm256_storeu_si256(low, _mm256_permute2x128_si256(quads[b], quads[b + 4], 0x20));
        _mm256_storeu_si256(high, _mm256_permute2x128_si256(quads[b], quads[b + 4], 0x31));
    }
}

// The byte shuffles that rotate each lane by 16 and by 8.
struct Bytes {
    __m256i by16;
    __m256i by8;
};

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i rotl_wide(__m256i v, int n)
{
    return _mm256_or_si256(_mm256_slli_epi32(v, n), _mm256_srli_epi32(v, 32 - n));
}

[[gnu::target("avx2"), gnu::always_inline]] inline void wide_quarter(__m256i* s, const Bytes& rotate, int a, int b,
    int c, int d)
{
    s[a] = _mm256_add_epi32(s[a], s[b]);
    s[d] = _mm256_shuffle_epi8(_mm256_xor_si256(s[d], s[a]), rotate.by16);
    s[c] = _mm256_add_epi32(s[c], s[d]);
    s[b] = rotl_wide(_mm256_xor_si256(s[b], s[c]), 12);
    s[a] = _mm256_add_epi32(s[a], s[b]);
    s[d] = _mm256_shuffle_epi8(_mm256_xor_si256(s[d], s[a]), rotate.by8);
    s[c] = _mm256_add_epi32(s[c], s[d]);
    s[b] = rotl_wide(_mm256_xor_si256(s[b], s[c]), 7);
}

// `four_blocks` for eight blocks in AVX2 lanes; the rotations by 16 and 8
// move whole bytes, so one byte shuffle does each.
[[gnu::target("avx2")]] void eight_blocks(const ChaChaState& base, std::uint64_t counter, int double_rounds,
    std::uint32_t* out)
{
    __m256i input[16];
    for (int i = 0; i < 16; ++i)
        input[i] = _mm256_set1_epi32(static_cast<int>(base[i]));
    alignas(32) std::uint32_t low[8], high[8];
    counter_words(counter, low, high);
    input[12] = _mm256_load_si256(reinterpret_cast<const __m256i*>(low));
    input[13] = _mm256_load_si256(reinterpret_cast<const __m256i*>(high));
    const __m256i by16 = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13,
        2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
    const __m256i by8 = _mm256_setr_epi8(3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14,
        3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14);
    __m256i s[16];
    for (int i = 0; i < 16; ++i)
        s[i] = input[i];
    const Bytes rotate { by16, by8 };
    for (int i = 0; i < double_rounds; ++i) {
        wide_quarter(s, rotate, 0, 4, 8, 12);
        wide_quarter(s, rotate, 1, 5, 9, 13);
        wide_quarter(s, rotate, 2, 6, 10, 14);
        wide_quarter(s, rotate, 3, 7, 11, 15);
        wide_quarter(s, rotate, 0, 5, 10, 15);
        wide_quarter(s, rotate, 1, 6, 11, 12);
        wide_quarter(s, rotate, 2, 7, 8, 13);
        wide_quarter(s, rotate, 3, 4, 9, 14);
    }
    for (int i = 0; i < 16; ++i)
        s[i] = _mm256_add_epi32(s[i], input[i]);
    store_blocks(s, out, 0);
    store_blocks(s + 8, out, 8);
}

[[gnu::target("avx512f"), gnu::always_inline]] inline void widest_quarter(__m512i* s, int a, int b, int c, int d)
{
    s[a] = _mm512_add_epi32(s[a], s[b]);
    s[d] = _mm512_maskz_rol_epi32(0xffff, _mm512_xor_si512(s[d], s[a]), 16);
    s[c] = _mm512_add_epi32(s[c], s[d]);
    s[b] = _mm512_maskz_rol_epi32(0xffff, _mm512_xor_si512(s[b], s[c]), 12);
    s[a] = _mm512_add_epi32(s[a], s[b]);
    s[d] = _mm512_maskz_rol_epi32(0xffff, _mm512_xor_si512(s[d], s[a]), 8);
    s[c] = _mm512_add_epi32(s[c], s[d]);
    s[b] = _mm512_maskz_rol_epi32(0xffff, _mm512_xor_si512(s[b], s[c]), 7);
}

// `eight_blocks` twice over in AVX-512 lanes, blocks 0-7 in the low halves
// and 8-15 in the high ones; the rotations are one instruction each.
[[gnu::target("avx512f,avx2")]] void sixteen_blocks(const ChaChaState& base, std::uint64_t counter,
    int double_rounds, std::uint32_t* out)
{
    __m512i input[16];
    for (int i = 0; i < 16; ++i)
        input[i] = _mm512_set1_epi32(static_cast<int>(base[i]));
    alignas(64) std::uint32_t low[16], high[16];
    counter_words(counter, low, high);
    input[12] = _mm512_load_si512(low);
    input[13] = _mm512_load_si512(high);
    __m512i s[16];
    for (int i = 0; i < 16; ++i)
        s[i] = input[i];
    for (int i = 0; i < double_rounds; ++i) {
#pragma GCC unroll 8
        for (const auto& [a, b, c, d] : double_round)
            widest_quarter(s, a, b, c, d);
    }
    // The halves through memory: this compiler's extracting intrinsics warn
    // of an undefined operand they never read.
    __m256i first[16], second[16];
    for (int i = 0; i < 16; ++i) {
        alignas(64) __m256i halves[2];
        _mm512_store_si512(halves, _mm512_add_epi32(s[i], input[i]));
        first[i] = halves[0];
        second[i] = halves[1];
    }
    store_blocks(first, out, 0);
    store_blocks(first + 8, out, 8);
    store_blocks(second, out + 128, 0);
    store_blocks(second + 8, out + 128, 8);
}

bool wide_blocks_run()
{
    static const bool runs = __builtin_cpu_supports("avx2");
    return runs;
}

// How far the side-by-side draws got: the draws made and the words they took.
struct DrawsMade {
    std::size_t draws = 0;
    std::size_t words = 0;
};

// The draws of `ranges` (x and y alternate as the words do) from `words`,
// of which `available` may be read, into `out`: eight words at a time, each
// word's widening product with the bound of the draw it would serve, as
// `uniform_below_u32` makes it. The first word turned down ends a set; the
// draw it served takes the word after it, so the next set starts there.
// Stops when a set would read past the words.
[[gnu::target("avx2")]] DrawsMade draws_wide(const std::uint32_t* words, std::size_t available, const PairRanges& ranges,
    std::int32_t* out)
{
    const std::size_t total = 2 * ranges.count();
    DrawsMade made;
    while (made.draws < total && made.words + 8 <= available) {
        const std::size_t d = made.draws;
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + made.words));
        const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ranges.n() + d));
        const __m256i zone = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ranges.zone() + d));
        const __m256i radius = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ranges.radius() + d));
        // The even words' products, then the odd words', 64 bits a lane.
        const __m256i even = _mm256_mul_epu32(w, n);
        const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(w, 32), _mm256_srli_epi64(n, 32));
        const __m256i low = _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xaa);
        const __m256i high = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xaa);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + d), _mm256_sub_epi32(high, radius));
        // A low half within the zone leaves the larger of the two the zone.
        const auto taken = static_cast<unsigned>(
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_max_epu32(low, zone), zone))));
        const auto run = static_cast<std::size_t>(std::countr_one(taken & 0xff));
        if (run >= total - d) {
            made.words += total - d;
            made.draws = total;
        } else {
            made.draws += run;
            made.words += run + (run < 8 ? 1 : 0);
        }
    }
    return made;
}

bool widest_blocks_run()
{
    static const bool runs = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f");
    return runs;
}
#else
bool wide_blocks_run()
{
    return false;
}

bool widest_blocks_run()
{
    return false;
}
#endif

}

ChaChaState chacha_block(const ChaChaState& input, int double_rounds)
{
    ChaChaState s = input;
    for (int i = 0; i < double_rounds; ++i)
        for (const auto& [a, b, c, d] : double_round)
            quarter_round(s, a, b, c, d);
    for (int i = 0; i < 16; ++i)
        s[i] += input[i];
    return s;
}

ChaChaRng::ChaChaRng(const std::array<std::uint32_t, 8>& key, std::uint64_t nonce, int double_rounds)
    : m_double_rounds(double_rounds)
{
    // "expand 32-byte k"
    m_input[0] = 0x61707865;
    m_input[1] = 0x3320646e;
    m_input[2] = 0x79622d32;
    m_input[3] = 0x6b206574;
    for (int i = 0; i < 8; ++i)
        m_input[4 + i] = key[i];
    m_input[14] = static_cast<std::uint32_t>(nonce);
    m_input[15] = static_cast<std::uint32_t>(nonce >> 32);
}

void ChaChaRng::refill()
{
    chacha_blocks(m_kernel, m_input, m_double_rounds, m_block);
    const std::uint64_t next = (std::uint64_t { m_input[12] } | (std::uint64_t { m_input[13] } << 32)) + blocks_per_refill;
    m_input[12] = static_cast<std::uint32_t>(next);
    m_input[13] = static_cast<std::uint32_t>(next >> 32);
    m_next_word = 0;
}

bool block_kernel_runs(BlockKernel kernel)
{
    switch (kernel) {
    case BlockKernel::portable: return true;
    case BlockKernel::wide: return wide_blocks_run();
    case BlockKernel::widest: return widest_blocks_run();
    }
    return false;
}

BlockKernel fastest_block_kernel()
{
    if (widest_blocks_run())
        return BlockKernel::widest;
    return wide_blocks_run() ? BlockKernel::wide : BlockKernel::portable;
}

void chacha_blocks(BlockKernel kernel, const ChaChaState& input, int double_rounds,
    std::array<std::uint32_t, 16 * blocks_per_refill>& out)
{
    const std::uint64_t counter = std::uint64_t { input[12] } | (std::uint64_t { input[13] } << 32);
#if defined(__x86_64__)
    if (kernel == BlockKernel::widest) {
        sixteen_blocks(input, counter, double_rounds, out.data());
        return;
    }
    if (kernel == BlockKernel::wide) {
        for (std::size_t b = 0; b < blocks_per_refill; b += 8)
            eight_blocks(input, counter + b, double_rounds, out.data() + 16 * b);
        return;
    }
#endif
    for (std::size_t b = 0; b < blocks_per_refill; b += 4)
        four_blocks(input, counter + b, double_rounds, out.data() + 16 * b);
}

PairRanges::PairRanges(const SymmetricRange* ranges, std::size_t count)
    : m_count(count)
{
    if (count > most)
        throw std::length_error("more ranges than a target's draws hold");
    std::copy_n(ranges, count, m_ranges.begin());
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t axis = 0; axis < 2; ++axis) {
            m_n[2 * i + axis] = ranges[i].bound.n;
            m_zone[2 * i + axis] = ranges[i].bound.zone;
            m_radius[2 * i + axis] = ranges[i].radius;
        }
}

void ChaChaRng::within_pairs(const PairRanges& ranges, std::pair<std::int32_t, std::int32_t>* out)
{
    alignas(32) std::int32_t drawn[PairRanges::padded];
    DrawsMade made;
#if defined(__x86_64__)
    if (m_kernel != BlockKernel::portable) {
        made = draws_wide(m_block.data() + m_next_word, m_block.size() - m_next_word, ranges, drawn);
        m_next_word += made.words;
    }
#endif
    // Those the block's end left, one at a time across the refill.
    for (std::size_t d = made.draws; d < 2 * ranges.count(); ++d)
        drawn[d] = within(ranges.ranges()[d / 2]);
    for (std::size_t i = 0; i < ranges.count(); ++i)
        out[i] = { drawn[2 * i], drawn[2 * i + 1] };
}

std::uint64_t ChaChaRng::next_u64()
{
    std::uint64_t low = next_u32();
    std::uint64_t high = next_u32();
    return low | (high << 32);
}

std::uint32_t ChaChaRng::below_u32(std::uint32_t n)
{
    return uniform_below_u32(*this, n);
}

std::uint64_t ChaChaRng::below_u64(std::uint64_t n)
{
    return uniform_below_u64(*this, n);
}

ChaChaRng make_heal_generator()
{
    return ChaChaRng(heal_seed, 0, 6);
}

}
