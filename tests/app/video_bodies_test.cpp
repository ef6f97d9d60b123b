#include "app/module_bodies_support.h"
#include "log_lines.h"
#include "needs.h"
#include "video/video_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orvane::app {
namespace {

    using testing::BodiesOf;
    using testing::Clip;
    using testing::ModuleCalls;

    std::string json_path(const std::filesystem::path& path) { return nlohmann::json(path.string()).dump(); }

    TEST(VideoBodies, PreviewCommandsAnswerForALibraryVideo)
    {
        ASSERT_TRUE(testing::tool_available("ffmpeg"));
        ModuleCalls calls(BodiesOf::library_and_video);
        auto clip = testing::make_clip(calls.save_dir(), "clip", Clip { .seconds = 2, .width = 160, .height = 120 });
        auto probed = nlohmann::ordered_json::parse(calls.harness->call("video_probe", R"({"path":)" + json_path(clip) + "}"));
        std::vector<std::string> keys;
        for (const auto& item : probed.items())
            keys.push_back(item.key());
        EXPECT_EQ(keys, (std::vector<std::string> { "width", "height", "duration_ms", "fps", "audio_tracks" }));
        EXPECT_EQ(probed["width"], 160);
        EXPECT_EQ(probed["audio_tracks"], 1);

        auto frame = nlohmann::json::parse(calls.harness->call("video_frame_at", R"({"path":)" + json_path(clip) + R"(,"ms":500,"maxWidth":20})"));
        EXPECT_TRUE(frame.get<std::string>().starts_with("data:image/jpeg;base64,"));
        EXPECT_NE(calls.harness->error("video_frame_at", R"({"path":)" + json_path(clip) + R"(,"ms":1.5})").find("invalid args `ms`"),
            std::string::npos);

        auto strip = nlohmann::json::parse(calls.harness->call("video_filmstrip", R"({"path":)" + json_path(clip) + "}"));
        EXPECT_EQ(strip.size(), 10u);
        EXPECT_EQ(testing::lines_holding(calls.logs.geom_lines(), "[video-editor] filmstrip clip.mp4 x10 in ").size(), 1u);
        EXPECT_EQ(testing::lines_holding(calls.logs.geom_lines(), "-> 10 frames (0 empty)").size(), 1u);
    }

    TEST(VideoBodies, AVideoOutsideTheLibraryIsRefusedByEveryCommand)
    {
        ASSERT_TRUE(testing::tool_available("ffmpeg"));
        ModuleCalls calls(BodiesOf::library_and_video);
        auto outside = testing::make_clip(calls.home.home(), "private", Clip { .seconds = 1, .width = 64, .height = 48 });
        const std::string refusal = "The file is outside the library: " + outside.string();
        const std::string path = json_path(outside);
        for (auto [name, payload] : std::initializer_list<std::pair<const char*, std::string>> {
                 { "video_probe", R"({"path":)" + path + "}" },
                 { "video_frame_at", R"({"path":)" + path + R"(,"ms":0})" },
                 { "video_filmstrip", R"({"path":)" + path + "}" },
                 { "video_open", R"({"path":)" + path + "}" } })
            EXPECT_EQ(calls.harness->error(name, payload), refusal) << name;
    }

}
}
