#include "image/heal/chacha.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace orvane::image::heal {
namespace {

constexpr std::array<std::uint32_t, 4> sigma { 0x61707865, 0x3320646e, 0x79622d32, 0x6b206574 };

ChaChaState state_with(const std::array<std::uint32_t, 8>& key, std::array<std::uint32_t, 4> tail)
{
    ChaChaState s {};
    for (int i = 0; i < 4; ++i)
        s[i] = sigma[i];
    for (int i = 0; i < 8; ++i)
        s[4 + i] = key[i];
    for (int i = 0; i < 4; ++i)
        s[12 + i] = tail[i];
    return s;
}

// RFC 8439, 2.3.2: key 00 01 .. 1f, counter 1, nonce 00:00:00:09:00:00:00:4a:00:00:00:00.
TEST(ChaChaBlock, TwentyRoundsMatchTheRfcBlockVector)
{
    std::array<std::uint32_t, 8> key {};
    for (int i = 0; i < 8; ++i) {
        std::uint32_t b = 4 * i;
        key[i] = b | (b + 1) << 8 | (b + 2) << 16 | (b + 3) << 24;
    }
    ChaChaState out = chacha_block(state_with(key, { 1, 0x09000000, 0x4a000000, 0 }), 10);
    ChaChaState expected { 0xe4e7f110, 0x15593bd1, 0x1fdd0f50, 0xc47120a3, 0xc7f4d1c7, 0x0368c033, 0x9aaa2204,
        0x4e6cd4c3, 0x466482d2, 0x09aa9f07, 0x05d7c214, 0xa2028bd9, 0xd19c12b5, 0xb94e16de, 0xe883d0cb, 0x4e3c50a2 };
    EXPECT_EQ(out, expected);
}

// RFC 8439, A.1 test vectors 1 and 2: the all-zero key and nonce, blocks 0 and
// 1, read through the generator so the counter and the word order are covered.
TEST(ChaChaRng, TwentyRoundStreamMatchesTheRfcKeystream)
{
    ChaChaRng rng({}, 0, 10);
    std::vector<std::uint32_t> words;
    for (int i = 0; i < 32; ++i)
        words.push_back(rng.next_u32());
    std::vector<std::uint32_t> expected { 0xade0b876, 0x903df1a0, 0xe56a5d40, 0x28bd8653, 0xb819d2bd, 0x1aed8da0,
        0xccef36a8, 0xc70d778b, 0x7c5941da, 0x8d485751, 0x3fe02477, 0x374ad8b8, 0xf4b8436a, 0x1ca11815, 0x69b687c3,
        0x8665eeb2, 0xbee7079f, 0x7a385155, 0x7c97ba98, 0x0d082d73, 0xa0290fcb, 0x6965e348, 0x3e53c612, 0xed7aee32,
        0x7621b729, 0x434ee69c, 0xb03371d5, 0xd539d874, 0x281fed31, 0x45fb0a51, 0x1f0ae1ac, 0x6f4d794b };
    EXPECT_EQ(words, expected);
}

TEST(ChaChaRng, TwelveRoundsDifferFromTwentyOnlyByTheRoundCount)
{
    std::array<std::uint32_t, 8> key { 1, 2, 3, 4, 5, 6, 7, 8 };
    ChaChaRng twelve(key, 7, 6);
    for (std::uint32_t block = 0; block < 3; ++block) {
        ChaChaState expected = chacha_block(state_with(key, { block, 0, 7, 0 }), 6);
        for (std::uint32_t word : expected)
            ASSERT_EQ(twelve.next_u32(), word) << "block " << block;
    }
    ChaChaRng twenty(key, 7, 10);
    EXPECT_NE(ChaChaRng(key, 7, 6).next_u32(), twenty.next_u32());
}

// Each kernel's blocks of a refill against the block function, from counters where
// the low word carries into the high one and where the whole counter wraps.
TEST(ChaChaBlocks, EveryKernelGivesTheBlockFunctionsWordsAcrossCounterCarries)
{
    std::array<std::uint32_t, 8> key { 0x03020100, 0x07060504, 0xdeadbeef, 0, 0xffffffff, 9, 10, 11 };
    const struct {
        const char* name;
        std::uint64_t counter;
    } cases[] = {
        { "from zero", 0 },
        { "low word carries mid-refill", 0xfffffffdull },
        { "counter wraps", ~0ull - 2 },
    };
    const struct {
        BlockKernel kernel;
        const char* name;
    } kernels[] = { { BlockKernel::portable, "portable" }, { BlockKernel::wide, "wide" }, { BlockKernel::widest, "widest" } };
    for (const auto [kernel, kernel_name] : kernels) {
        if (!block_kernel_runs(kernel))
            continue;
        for (const auto& c : cases) {
            ChaChaState input = state_with(key, { static_cast<std::uint32_t>(c.counter),
                static_cast<std::uint32_t>(c.counter >> 32), 0x4a, 0x5b });
            std::array<std::uint32_t, 16 * blocks_per_refill> out {};
            chacha_blocks(kernel, input, 6, out);
            for (std::uint64_t b = 0; b < blocks_per_refill; ++b) {
                std::uint64_t counter = c.counter + b;
                ChaChaState expected = chacha_block(state_with(key, { static_cast<std::uint32_t>(counter),
                    static_cast<std::uint32_t>(counter >> 32), 0x4a, 0x5b }), 6);
                for (int i = 0; i < 16; ++i)
                    ASSERT_EQ(out[b * 16 + i], expected[i])
                        << c.name << ", " << kernel_name << ": block " << b << " word " << i;
            }
        }
    }
    EXPECT_TRUE(block_kernel_runs(fastest_block_kernel()));
}

// The generator's stream over several refills is the blocks one after another.
TEST(ChaChaRng, StreamRunsOnAcrossRefills)
{
    std::array<std::uint32_t, 8> key { 8, 7, 6, 5, 4, 3, 2, 1 };
    ChaChaRng rng(key, 0x0123456789abcdefull, 6);
    for (std::uint32_t block = 0; block < 3 * blocks_per_refill + 1; ++block) {
        ChaChaState expected = chacha_block(state_with(key, { block, 0, 0x89abcdef, 0x01234567 }), 6);
        for (std::uint32_t word : expected)
            ASSERT_EQ(rng.next_u32(), word) << "block " << block;
    }
}

TEST(ChaChaRng, SixtyFourBitDrawsTakeTheFirstWordAsTheLowHalfAcrossBlocks)
{
    ChaChaRng words(make_heal_generator());
    ChaChaRng pairs(make_heal_generator());
    for (int i = 0; i < 15; ++i) {
        words.next_u32();
        pairs.next_u32();
    }
    // Word 15 ends block 0, word 16 starts block 1.
    std::uint64_t low = words.next_u32();
    std::uint64_t high = words.next_u32();
    EXPECT_EQ(pairs.next_u64(), low | high << 32);
}

TEST(ChaChaRng, TheHealGeneratorIsTheSameOnEveryCall)
{
    ChaChaRng a = make_heal_generator(), b = make_heal_generator();
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(a.next_u32(), b.next_u32());
}

struct Script {
    std::vector<std::uint32_t> words;
    std::size_t next = 0;
    std::uint32_t operator()() { return words.at(next++); }
};

TEST(UniformDraw, RejectsLowHalvesAboveTheZoneAndTakesTheHighHalf)
{
    struct Case {
        std::uint32_t n;
        std::vector<std::uint32_t> words;
        std::uint32_t result;
        std::size_t used;
    };
    // n = 3: zone = 0xbfffffff. 0xffffffff·3 has low half 0xfffffffd, rejected.
    // n = 1: zone = 0x7fffffff, so half of all words are rejected.
    const std::vector<Case> cases {
        { 3, { 0xffffffff, 0x80000000 }, 1, 2 },
        { 3, { 0x00000000 }, 0, 1 },
        { 3, { 0xaaaaaaab }, 2, 1 },
        { 1, { 0x80000000, 0x7fffffff }, 0, 2 },
        { 0x80000001, { 0xfffffffe, 0x40000000 }, 0x20000000, 2 },
    };
    for (const Case& c : cases) {
        Script script { c.words };
        EXPECT_EQ(uniform_below_u32(script, c.n), c.result) << "n=" << c.n;
        EXPECT_EQ(script.next, c.used) << "n=" << c.n;
    }
}

TEST(UniformDraw, SixtyFourBitDrawsPairTheWordsLowFirst)
{
    // n = 4: zone = 2^63 − 1. The draw 0x80000000'00000000 gives 2; the draw
    // 0x3fffffff'ffffffff is rejected, then 0xc0000000'00000000 gives 3.
    Script script { { 0x00000000, 0x80000000 } };
    EXPECT_EQ(uniform_below_u64(script, std::uint64_t { 4 }), 2u);
    Script retry { { 0xffffffff, 0x3fffffff, 0x00000000, 0xc0000000 } };
    EXPECT_EQ(uniform_below_u64(retry, std::uint64_t { 4 }), 3u);
    EXPECT_EQ(retry.next, 4u);
}

TEST(UniformDraw, SignedRangeCoversBothEndsAndNothingBeyond)
{
    ChaChaRng rng = make_heal_generator();
    bool low = false, high = false;
    for (int i = 0; i < 2000; ++i) {
        std::int32_t v = rng.within(3);
        ASSERT_GE(v, -3);
        ASSERT_LE(v, 3);
        low |= v == -3;
        high |= v == 3;
    }
    EXPECT_TRUE(low && high);
    EXPECT_EQ(rng.within(0), 0);
}

// Pairs of draws in bulk, from the ranges alone and from ranges worked out
// once, against one draw at a time: across refills, with a range whose zone
// turns down about half the words, and with the search's radii, whose words
// are nearly never turned down and are then drawn side by side.
TEST(ChaChaRng, PairsOfDrawsInBulkMatchSingleDraws)
{
    const std::vector<SymmetricRange> mixed = { symmetric_range(480), symmetric_range(1 << 29), symmetric_range(0),
        symmetric_range(7), symmetric_range((1 << 29) + 12345), symmetric_range(1) };
    std::vector<SymmetricRange> search;
    for (std::int32_t radius = 500; radius > 0; radius /= 2)
        search.push_back(symmetric_range(radius));
    std::vector<SymmetricRange> widest;
    for (std::int32_t radius = (1 << 30) - 1; radius > 0; radius /= 2)
        widest.push_back(symmetric_range(radius));
    const std::vector<SymmetricRange> one = { symmetric_range(3) };
    for (const auto& [name, ranges] : { std::pair("mixed", mixed), std::pair("search", search),
             std::pair("widest", widest), std::pair("one", one) }) {
        const PairRanges worked_out(ranges.data(), ranges.size());
        for (int skipped : { 0, 5, 120, 127, 250 }) {
            ChaChaRng single = make_heal_generator(), bulk = make_heal_generator(), once = make_heal_generator();
            for (int i = 0; i < skipped; ++i) {
                single.next_u32();
                bulk.next_u32();
                once.next_u32();
            }
            std::vector<std::pair<std::int32_t, std::int32_t>> pairs(ranges.size()), pairs_once(ranges.size());
            for (int round = 0; round < 200; ++round) {
                bulk.within_pairs(ranges.data(), ranges.size(), pairs.data());
                once.within_pairs(worked_out, pairs_once.data());
                for (std::size_t i = 0; i < ranges.size(); ++i) {
                    std::int32_t x = single.within(ranges[i]);
                    std::int32_t y = single.within(ranges[i]);
                    ASSERT_EQ(pairs[i], std::make_pair(x, y)) << name << ", skipped " << skipped << ", round " << round << ", range " << i;
                    ASSERT_EQ(pairs_once[i], pairs[i]) << name << ", skipped " << skipped << ", round " << round << ", range " << i;
                    ASSERT_LE(std::abs(x), ranges[i].radius);
                }
            }
            const std::uint32_t after = bulk.next_u32();
            EXPECT_EQ(single.next_u32(), after) << name << ": all took the same words, skipped " << skipped;
            EXPECT_EQ(once.next_u32(), after) << name << ": all took the same words, skipped " << skipped;
        }
    }
}

}
}
