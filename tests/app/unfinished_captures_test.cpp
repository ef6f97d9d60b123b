// The real program started over the save folders of a run killed while it
// wrote captures: the start sweeps the hidden files those captures left,
// and only those.

#include "app/process_support.h"
#include "needs.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>

namespace orvane::app {
namespace {

    using namespace std::chrono_literals;
    namespace fs = std::filesystem;

    TEST(KilledCaptures, TheNextStartSweepsWhatTheyLeftInEverySaveFolder)
    {
        ASSERT_TRUE(testing::display_available());
        Home home;
        const fs::path first = home.path() / "saves";
        const fs::path second = home.path() / "more saves";
        fs::create_directories(first);
        fs::create_directories(second);
        fs::create_directories(home.local_data());
        std::ofstream(home.local_data() / "settings.json")
            << nlohmann::json { { "save_dir", first.string() }, { "save_dir_2", second.string() }, { "language", "en" },
                   { "feedback_sound", false } }
                   .dump();
        auto const long_ago = fs::file_time_type::clock::now() - 1h;
        auto place = [&](const fs::path& path) {
            std::ofstream(path) << "half a capture";
            fs::last_write_time(path, long_ago);
        };
        const fs::path left[] = { first / ".orvane-capture-5e1f00d2", second / ".orvane-capture-0000abcd" };
        for (const auto& path : left)
            place(path);
        // The user's own files, however much they look like ours.
        const fs::path theirs[] = { first / ".orvane-capture-notes", first / "orvane-capture-5e1f00d2",
            second / ".orvane-capture-5E1F00D2" };
        for (const auto& path : theirs)
            place(path);

        Started program(home, {}, { "LANG=en_US.UTF-8", "LANGUAGE=en", "ORVANE_TEST_TRANSPORT=1" });
        ProgramTransport transport(program);
        ASSERT_TRUE(transport.ok()) << program.error_output();
        EXPECT_TRUE(wait_until([&] { return !fs::exists(left[0]) && !fs::exists(left[1]); }, 30s))
            << "the start left the files of killed captures\n"
            << program.error_output();
        for (const auto& path : theirs)
            EXPECT_TRUE(fs::exists(path)) << path;
        ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
        EXPECT_TRUE(program.wait(15s).has_value());
    }

}
}
