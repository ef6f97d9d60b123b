#include "pixels/alpha_cover.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::pixels {
namespace {

    // A picture drawn as rows of text: '#' opaque, '+' half (alpha 128),
    // '-' faint (alpha 8), anything else clear; rows padded with `gap`
    // spare bytes each, as a cairo image's stride may be.
    struct Drawn {
        std::vector<std::uint8_t> bytes;
        std::uint32_t width = 0, height = 0;
        std::size_t row_bytes = 0;
    };
    Drawn draw(const std::vector<std::string>& rows, std::size_t gap = 0)
    {
        Drawn out;
        out.height = std::uint32_t(rows.size());
        out.width = rows.empty() ? 0 : std::uint32_t(rows[0].size());
        out.row_bytes = std::size_t(out.width) * 4 + gap;
        out.bytes.assign(out.row_bytes * out.height, 0xee);
        for (std::uint32_t y = 0; y < out.height; ++y) {
            for (std::uint32_t x = 0; x < out.width; ++x) {
                auto* pixel = &out.bytes[out.row_bytes * y + x * 4];
                char const c = rows[y][x];
                pixel[3] = c == '#' ? 255 : c == '+' ? 128 : c == '-' ? 8 : 0;
            }
        }
        return out;
    }

    TEST(AlphaCover, RowsOfTheSameRunsMakeOneRectangle)
    {
        struct Case {
            const char* name;
            std::vector<std::string> rows;
            std::uint8_t min_alpha;
            std::vector<PixelRect> cover;
        };
        const std::vector<Case> cases {
            { "a card with rounded corners",
                { ".####.", "######", "######", "######", ".####." }, 128,
                { { 1, 0, 4, 1 }, { 0, 1, 6, 3 }, { 1, 4, 4, 1 } } },
            { "two parts side by side, then one",
                { "##..##", "##..##", "######" }, 128,
                { { 0, 0, 2, 2 }, { 4, 0, 2, 2 }, { 0, 2, 6, 1 } } },
            { "a gap between rows of the same runs", { "##..", "....", "##.." }, 128,
                { { 0, 0, 2, 1 }, { 0, 2, 2, 1 } } },
            { "half alpha shows at 128, faint only at 1", { "#+-." }, 128, { { 0, 0, 2, 1 } } },
            { "every painted pixel at 1", { "#+-." }, 1, { { 0, 0, 3, 1 } } },
            { "a threshold of 0 counts as 1", { "..-." }, 0, { { 2, 0, 1, 1 } } },
            { "nothing shows", { "....", "-.-." }, 128, {} },
            { "a run to the right edge", { "..##", "..##" }, 128, { { 2, 0, 2, 2 } } },
        };
        for (const auto& c : cases) {
            for (std::size_t gap : { 0, 8 }) {
                auto const picture = draw(c.rows, gap);
                EXPECT_EQ(alpha_cover(picture.bytes, picture.width, picture.height, picture.row_bytes, c.min_alpha),
                    c.cover)
                    << c.name << ", rows " << picture.row_bytes << " bytes apart";
            }
        }
    }

    TEST(AlphaCover, ABufferShorterThanItsSizeGivesNothing)
    {
        auto picture = draw({ "##", "##" }, 4);
        // The last row needs no padding after it, but all of its pixels.
        picture.bytes.resize(picture.row_bytes + 8);
        EXPECT_EQ(alpha_cover(picture.bytes, 2, 2, picture.row_bytes, 128), (std::vector<PixelRect> { { 0, 0, 2, 2 } }));
        picture.bytes.pop_back();
        EXPECT_TRUE(alpha_cover(picture.bytes, 2, 2, picture.row_bytes, 128).empty());
        EXPECT_TRUE(alpha_cover(picture.bytes, 2, 2, 4, 128).empty()) << "rows closer than a row's pixels";
        EXPECT_TRUE(alpha_cover({}, 0, 0, 0, 128).empty());
    }

}
}
