// Replays every input kept for the image decoders' fuzz target: the seeds
// (one small real file of each kind a format has, and its bomb) and each
// input that ever made the target fail.

#include "../../fuzz/image_decode_target.h"
#include "paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::vector<std::uint8_t> bytes_of(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

}

TEST(ImageFuzzFixtures, EveryKeptInputHoldsThePropertiesAndTheSeedsAreWhatTheySay)
{
    const auto root = std::filesystem::path(orvane::testing::fixtures_dir()) / "image_fuzz";
    int seeds = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        SCOPED_TRACE(entry.path().lexically_relative(root).string());
        const auto bytes = bytes_of(entry.path());
        orvane::fuzz::check_image_input(bytes);
        const std::string name = entry.path().filename().string();
        // The seeds: a bomb declares more than any capture and is refused
        // before its pixels, a heavy one needs more than the allowance to
        // decode (a progressive JPEG's coefficients) and is refused too, an
        // unsupported variant is refused as such, every other one is a
        // picture that decodes.
        auto decoded = orvane::fuzz::decode_by_content(bytes);
        if (name.starts_with("bomb") || name.starts_with("heavy") || name.starts_with("unsupported")) {
            EXPECT_FALSE(decoded);
            if (!decoded && name.starts_with("unsupported"))
                EXPECT_TRUE(decoded.error().starts_with("Unsupported ")) << "refused as: " << decoded.error();
            const auto format = orvane::fuzz::format_by_content(bytes);
            if (auto header = orvane::decode::formats::read_header(format, bytes);
                header && name.starts_with("bomb"))
                EXPECT_FALSE(orvane::pixels::check_pixel_limit(header->stored.width, header->stored.height));
            ++seeds;
        } else if (!name.starts_with("crash-") && !name.starts_with("leak-") && !name.starts_with("oom-")) {
            EXPECT_TRUE(decoded) << decoded.error();
            ++seeds;
        }
    }
    EXPECT_GT(seeds, 0);
}
