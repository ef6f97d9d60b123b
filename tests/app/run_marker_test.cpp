#include "app/run_marker.h"

#include "platform/fakes.h"

#include <fstream>
#include <gtest/gtest.h>
#include <regex>

namespace orvane::app {
namespace {

    TEST(RunMarker, WriteDetectsLeftoverAndRemoveCleans)
    {
        testing::ScratchPlatform scratch;
        auto path = run_marker_path(*scratch.platform().folders);
        ASSERT_TRUE(path);
        EXPECT_EQ(path->filename(), "run-marker");

        RunMarker first;
        first.write(path, scratch.clock());
        EXPECT_FALSE(first.previous_run_unclean());
        std::ifstream file(*path);
        std::string stamp((std::istreambuf_iterator<char>(file)), {});
        EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)"))) << stamp;

        // A run that never removed its marker.
        RunMarker second;
        second.write(path, scratch.clock());
        EXPECT_TRUE(second.previous_run_unclean());

        RunMarker::remove(path);
        EXPECT_FALSE(std::filesystem::exists(*path));
        RunMarker::remove(path); // a missing file is no failure
        RunMarker third;
        third.write(path, scratch.clock());
        EXPECT_FALSE(third.previous_run_unclean());
        RunMarker().write(std::nullopt, scratch.clock());
    }

}
}
