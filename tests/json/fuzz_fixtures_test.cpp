// Replays every input kept for the fuzz target of the reader and decoders:
// the seeds and each input that ever made the target fail.

#include "../../fuzz/json_decode_target.h"
#include "paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

TEST(JsonFuzzFixtures, EveryKeptInputHoldsTheProperties)
{
    std::filesystem::path folder = std::filesystem::path(orvane::testing::fixtures_dir()) / "json_fuzz";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        SCOPED_TRACE(entry.path().filename().string());
        orvane::fuzz::check_json_input(text);
        ++count;
    }
    EXPECT_GT(count, 0);
}
