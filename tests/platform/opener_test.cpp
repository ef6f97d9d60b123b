#include "platform/opener.h"

#include "platform/fakes.h"
#include "recording_desktop.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace orvane::platform {
namespace {

    using namespace std::chrono_literals;

    // GIO reads a desktop's handlers once a process, so the cases share one.
    orvane::testing::RecordingDesktop& shared_desktop()
    {
        static orvane::testing::RecordingDesktop desktop;
        desktop.clear_record();
        return desktop;
    }

    TEST(Opener, UrlReachesTheHandlerAsOneArgumentWithoutAShell)
    {
        auto& desktop = shared_desktop();
        auto opener = make_linux_opener();
        auto marker = desktop.root() / "pwned";
        // Were a shell to see it, the text after ";" would create the marker.
        std::string url = "https://example.test/a;touch${IFS}" + marker.string() + "?q=$(id)&x='y'";
        ASSERT_TRUE(opener->open_url(url));
        ASSERT_TRUE(opener->open_url("mailto:someone@example.test"));
        auto lines = desktop.wait_for(2);
        // Each handler is a process of its own, so the two may finish in either order.
        std::sort(lines.begin(), lines.end());
        std::vector<std::string> expected{url, "mailto:someone@example.test"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(lines, expected);
        EXPECT_FALSE(std::filesystem::exists(marker));
    }

    TEST(Opener, RefusesWhatItCannotOpen)
    {
        auto& desktop = shared_desktop();
        auto opener = make_linux_opener();
        EXPECT_FALSE(opener->open_url("not a url"));
        EXPECT_FALSE(opener->open_url("tel:123")); // no handler set for it
        EXPECT_FALSE(opener->reveal_in_folder(desktop.root() / "missing.png"));
        EXPECT_FALSE(opener->open_path(desktop.root() / "missing.png"));
    }

    TEST(Opener, RevealWithoutAFileManagerOpensTheFolder)
    {
        auto& desktop = shared_desktop();
        auto file = desktop.root() / "shot 1.png";
        std::ofstream(file) << "x";
        auto opener = make_linux_opener();
        ASSERT_TRUE(opener->reveal_in_folder(file));
        auto lines = desktop.wait_for(1);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], desktop.root().string()); // GIO hands local folders over as paths
    }

}
}
