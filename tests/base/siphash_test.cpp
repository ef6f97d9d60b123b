#include "base/siphash.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

namespace orvane::base {
namespace {

    std::string counting_bytes(std::size_t length)
    {
        std::string bytes(length, '\0');
        std::iota(bytes.begin(), bytes.end(), '\0');
        return bytes;
    }

    // Reference values from CPython 3.11, whose hash of a bytes object is
    // SipHash-1-3: PYTHONHASHSEED=0 gives both keys zero, a seed of 1 the key
    // its documented generator derives. The lengths cross the 8-byte block
    // boundary and the tail byte that carries the length.
    TEST(SipHash13, MatchesAnIndependentImplementation)
    {
        struct Case {
            std::string bytes;
            std::uint64_t k0, k1, expected;
        };
        const std::uint64_t k0 = 0xaed66ce184be2329ull, k1 = 0xebe9bbf1f1499052ull;
        const Case cases[] = {
            { "a", 0, 0, 0x407448d2b89b1813ull },
            { "abc", 0, 0, 0xc03bc3a0042630f2ull },
            { "abcdefg", 0, 0, 0x6db12aae9070f506ull },
            { "abcdefgh", 0, 0, 0x3f7b849c0b8e35eaull },
            { "abcdefghi", 0, 0, 0xf89b34a3d11eb6e5ull },
            { counting_bytes(15), 0, 0, 0xf30eb725bb91c9eaull },
            { counting_bytes(16), 0, 0, 0x8972188433a5c5b7ull },
            // The backup key of the path text "abc": the path then 0xFF.
            { "abc\xff", 0, 0, 0xef09e0f4895a251dull },
            { "a", k0, k1, 0xd6300bc9f7cc0e73ull },
            { "abcdefgh", k0, k1, 0xfd3011ff3947e7f4ull },
            { counting_bytes(15), k0, k1, 0xfa87985f39e97a53ull },
            { counting_bytes(64), k0, k1, 0x7e644b6edc375dc8ull },
        };
        for (const auto& c : cases)
            EXPECT_EQ(siphash13(c.bytes, c.k0, c.k1), c.expected) << "length " << c.bytes.size() << " k0 " << c.k0;
    }

}
}
