#include "image/heal/chacha.h"


namespace orvane::image::heal {

namespace {

void quarter_round(ChaChaState& s, int a, int b, int c, int d)
{
    s[a] += s[b]; s[d] = std::rotl(s[d] ^ s[a], 16);
    s[c] += s[d]; s[b] = std::rotl(s[b] ^ s[c], 12);
    s[a] += s[b]; s[d] = std::rotl(s[d] ^ s[a], 8);
    s[c] += s[d]; s[b] = std::rotl(s[b] ^ s[c], 7);
}

// Any constant serves as the seed; it only has to stay the same.
constexpr std::array<std::uint32_t, 8> heal_seed {
    0x6f72766e, 0x652d6865, 0x616c2d70, 0x61746368,
    0x2d736565, 0x642d3031, 0x9e3779b9, 0x7f4a7c15,
};

}

ChaChaState chacha_block(const ChaChaState& input, int double_rounds)
{
    ChaChaState s = input;
    for (int i = 0; i < double_rounds; ++i) {
        quarter_round(s, 0, 4, 8, 12);
        quarter_round(s, 1, 5, 9, 13);
        quarter_round(s, 2, 6, 10, 14);
        quarter_round(s, 3, 7, 11, 15);
        quarter_round(s, 0, 5, 10, 15);
        quarter_round(s, 1, 6, 11, 12);
        quarter_round(s, 2, 7, 8, 13);
        quarter_round(s, 3, 4, 9, 14);
    }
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
    // Four blocks side by side, one in each lane: the same additions,
    // rotations and exclusive ors as `chacha_block`, lane by lane.
    using Lanes = std::uint32_t __attribute__((vector_size(16)));
    static_assert(blocks_per_refill == 4);
    auto rotl = [](Lanes v, int n) { return (v << n) | (v >> (32 - n)); };
    Lanes input[16];
    for (int i = 0; i < 16; ++i)
        input[i] = Lanes { m_input[i], m_input[i], m_input[i], m_input[i] };
    const std::uint64_t counter = std::uint64_t { m_input[12] } | (std::uint64_t { m_input[13] } << 32);
    for (unsigned lane = 0; lane < 4; ++lane) {
        input[12][lane] = static_cast<std::uint32_t>(counter + lane);
        input[13][lane] = static_cast<std::uint32_t>((counter + lane) >> 32);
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
    for (int i = 0; i < m_double_rounds; ++i) {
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
            m_block[lane * 16 + i] = s[i][lane] + input[i][lane];
    const std::uint64_t next = counter + blocks_per_refill;
    m_input[12] = static_cast<std::uint32_t>(next);
    m_input[13] = static_cast<std::uint32_t>(next >> 32);
    m_next_word = 0;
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
