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
    m_block = chacha_block(m_input, m_double_rounds);
    if (++m_input[12] == 0)
        ++m_input[13];
    m_next_word = 0;
}

std::uint32_t ChaChaRng::next_u32()
{
    if (m_next_word == 16)
        refill();
    return m_block[m_next_word++];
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

std::int32_t ChaChaRng::within(std::int32_t radius)
{
    auto n = static_cast<std::uint32_t>(2 * radius + 1);
    return static_cast<std::int32_t>(below_u32(n)) - radius;
}

ChaChaRng make_heal_generator()
{
    return ChaChaRng(heal_seed, 0, 6);
}

}
