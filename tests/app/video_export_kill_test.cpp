// A GIF export of the real program killed midway: nothing is left under the
// name the export would have given, only its hidden partial file, and the
// next start sweeps that file while a user's look-alike files stay.

#include "app/process_support.h"
#include "capture/x_server.h"
#include "needs.h"
#include "video/video_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace orvane::app {
namespace {

    using namespace std::chrono_literals;
    namespace fs = std::filesystem;

    std::uintmax_t size_or_zero(const fs::path& path)
    {
        std::error_code error;
        auto size = fs::file_size(path, error);
        return error ? 0 : size;
    }

    TEST(KilledExport, LeavesNothingUnderItsNameAndTheNextStartSweepsItsPartialFile)
    {
        for (const char* tool : { "Xvfb", "curl", "ffmpeg" })
            ASSERT_TRUE(testing::tool_available(tool));
        ASSERT_TRUE(testing::session_bus_available());
        testing::XServer server { 1024, 768, { { "only", 0, 0, 1024, 768 } }, false };
        ASSERT_TRUE(server.ok()) << server.error();
        Home home;
        const fs::path saves = home.path() / "saves";
        fs::create_directories(saves);
        fs::create_directories(home.local_data());
        std::ofstream(home.local_data() / "settings.json")
            << nlohmann::json { { "save_dir", saves.string() }, { "language", "en" }, { "feedback_sound", false } }.dump();
        auto clip = testing::make_clip(saves, "long", testing::Clip { .seconds = 60, .width = 640, .height = 480 });
        ASSERT_FALSE(clip.empty());
        const fs::path gif = saves / "long.gif";
        const fs::path partial = saves / ".long.gif.part";
        // Files of the user's that look like ours, which no sweep may touch.
        std::ofstream(saves / "long.gif.part") << "a download";
        std::ofstream(saves / ".notes.txt.part") << "another program's";
        ::setenv("DISPLAY", server.name().c_str(), 1);
        const std::vector<std::string> env { "ORVANE_TEST_TRANSPORT=1" };
        {
            Started program(home, {}, env);
            ProgramTransport transport(program);
            ASSERT_TRUE(transport.ok()) << program.error_output();
            std::thread exporting([&] {
                (void)transport.call("video_export_gif",
                    nlohmann::json { { "src", clip.string() }, { "fps", 30 }, { "maxWidth", 1920 } }.dump());
            });
            bool midway = wait_until([&] { return size_or_zero(partial) > 0; }, 60s);
            ::kill(program.pid(), SIGKILL);
            exporting.join();
            ASSERT_TRUE(midway) << "the export never began writing\n" << program.error_output();
            EXPECT_TRUE(program.wait(10s).has_value());
        }
        EXPECT_FALSE(fs::exists(gif)) << "the killed export left a file of " << size_or_zero(gif) << " bytes under its name";
        EXPECT_TRUE(fs::exists(partial));

        Started next(home, {}, env);
        ProgramTransport transport(next);
        ASSERT_TRUE(transport.ok()) << next.error_output();
        EXPECT_TRUE(wait_until([&] { return !fs::exists(partial); }, 30s)) << "the partial file was not swept";
        EXPECT_TRUE(fs::exists(saves / "long.gif.part"));
        EXPECT_TRUE(fs::exists(saves / ".notes.txt.part"));
        EXPECT_TRUE(fs::exists(clip));
        ::kill(next.pid(), SIGTERM);
        EXPECT_TRUE(next.wait(15s).has_value());
    }

}
}
