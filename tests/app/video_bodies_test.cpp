#include "app/module_bodies_support.h"
#include "files.h"
#include "log_lines.h"
#include "needs.h"
#include "video/engine.h"
#include "video/video_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>

#include <sys/inotify.h>
#include <unistd.h>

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

namespace orvane::app {
namespace {

    std::string json_of(const std::filesystem::path& path) { return nlohmann::json(path.string()).dump(); }

    bool bumped(const ModuleCalls& calls)
    {
        auto all = calls.effects.calls();
        return std::find(all.begin(), all.end(), "bump_library_rev") != all.end();
    }

    TEST(VideoBodies, CutAndTrimSaveBesideTheSourceAndAnswerTheirRecords)
    {
        ASSERT_TRUE(testing::tool_available("ffmpeg"));
        ModuleCalls calls(BodiesOf::library_and_video);
        auto clip = testing::make_clip(calls.save_dir(), "clip", Clip { .seconds = 4, .width = 160, .height = 120 });
        auto cut = nlohmann::json::parse(calls.harness->call("video_cut",
            R"({"src":)" + json_of(clip) + R"(,"segments":[{"startMs":0,"endMs":1000},[500,2000],{"startMs":3000,"endMs":3000}]})"));
        EXPECT_EQ(cut["path"], (calls.save_dir() / "clip_cut.mp4").string());
        EXPECT_EQ(cut["segmentActualStartsMs"], nlohmann::json::array({ 0 }));
        EXPECT_EQ(cut["durationMs"], 2000);
        EXPECT_EQ(cut["transcoded"], false);
        EXPECT_FALSE(cut.contains("actualStartMs"));
        EXPECT_TRUE(bumped(calls));

        auto trim = nlohmann::json::parse(calls.harness->call("video_trim", R"({"src":)" + json_of(clip) + R"(,"startMs":1000,"endMs":3000})"));
        EXPECT_EQ(trim["path"], (calls.save_dir() / "clip_cut-1.mp4").string());
        EXPECT_EQ(trim["actualStartMs"], 1000);
        EXPECT_FALSE(trim.contains("segmentActualStartsMs"));
        EXPECT_NEAR(testing::probed_duration(trim["path"].get<std::string>()), 2.0, 0.1);
    }

    // What the folder's watcher sees of each name during a save: the masks
    // of its inotify events, in order.
    class FolderEvents {
    public:
        explicit FolderEvents(const std::filesystem::path& folder)
            : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
        {
            if (m_fd >= 0)
                ::inotify_add_watch(m_fd, folder.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE);
        }
        ~FolderEvents()
        {
            if (m_fd >= 0)
                ::close(m_fd);
        }
        bool ok() const { return m_fd >= 0; }
        // Whether `name` was written to under its own name since the last
        // call (a reservation's empty create is not a write).
        bool written_in_place(const std::string& name)
        {
            bool written = false;
            alignas(inotify_event) char buffer[64 * 1024];
            for (ssize_t got; (got = ::read(m_fd, buffer, sizeof buffer)) > 0;)
                for (char* at = buffer; at < buffer + got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(at);
                    if (event->len > 0 && name == event->name && (event->mask & IN_MODIFY))
                        written = true;
                    at += sizeof(inotify_event) + event->len;
                }
            return written;
        }

    private:
        int m_fd;
    };

    // Every save with sound is made under a hidden name and renamed over the
    // reserved one whole: a library refresh in the middle of it lists no
    // half-written video, and the folder ends with the source and the save.
    TEST(VideoBodies, ASaveNeverWritesIntoItsVisibleNameAndLeavesOnlyTheVideo)
    {
        ASSERT_TRUE(testing::tool_available("ffmpeg"));
        struct Case {
            const char* name;
            Clip clip;
            const char* command;
            const char* range;
        };
        const Case cases[] = {
            { "copied on keyframes", Clip { .seconds = 3, .width = 160, .height = 120 }, "video_cut",
                R"("segments":[[0,1000],[2000,3000]])" },
            { "heads rebuilt", Clip { .seconds = 3, .width = 160, .height = 120, .gop = 90 }, "video_trim",
                R"("startMs":1300,"endMs":2500)" },
            { "encoded again, sound muxed", Clip { .seconds = 2, .width = 160, .height = 120, .extension = "mkv", .video_codec = "libvpx" },
                "video_trim", R"("startMs":500,"endMs":1500)" },
        };
        for (const auto& c : cases) {
            ModuleCalls calls(BodiesOf::library_and_video);
            auto clip = testing::make_clip(calls.save_dir(), "clip", c.clip);
            FolderEvents events(calls.save_dir());
            ASSERT_TRUE(events.ok()) << c.name;
            auto saved = nlohmann::json::parse(
                calls.harness->call(c.command, R"({"src":)" + json_of(clip) + "," + c.range + "}"));
            const std::filesystem::path output = saved["path"].get<std::string>();
            EXPECT_FALSE(events.written_in_place(output.filename().string())) << c.name;
            EXPECT_EQ(testing::stream_count(output, "audio"), 1) << c.name;
            std::set<std::string> left;
            for (const auto& entry : std::filesystem::directory_iterator(calls.save_dir()))
                left.insert(entry.path().filename().string());
            EXPECT_EQ(left, (std::set<std::string> { clip.filename().string(), output.filename().string() })) << c.name;
        }
    }

    TEST(VideoBodies, SavesThatCannotRunAnswerTheirTextAndLeaveNoFile)
    {
        ASSERT_TRUE(testing::tool_available("ffmpeg"));
        ModuleCalls calls(BodiesOf::library_and_video);
        auto clip = testing::make_clip(calls.save_dir(), "clip", Clip { .seconds = 2, .width = 160, .height = 120 });
        EXPECT_EQ(calls.harness->error("video_cut", R"({"src":)" + json_of(clip) + R"(,"segments":[[3000,1000],[500,500]]})"),
            "Nothing would remain");
        EXPECT_EQ(calls.harness->error("video_trim", R"({"src":)" + json_of(clip) + R"(,"startMs":1500,"endMs":500})"),
            "Couldn't save. Please try again");
        EXPECT_EQ(testing::lines_holding(calls.logs.geom_lines(), "[video] save trim: failed: 終了位置が開始位置より前です").size(), 1u);
        auto gone = calls.save_dir() / "gone.mp4";
        EXPECT_EQ(calls.harness->error("video_trim", R"({"src":)" + json_of(gone) + R"(,"startMs":0,"endMs":500})"),
            "The source video was not found");
        for (const auto& entry : std::filesystem::directory_iterator(calls.save_dir()))
            EXPECT_EQ(entry.path().filename(), "clip.mp4") << "left behind: " << entry.path();
        EXPECT_FALSE(bumped(calls));
    }

    // A file cut short (its index was at the end) and one of random bytes:
    // every road that reads the video says the file is damaged, as the
    // editor's probe does, and none leaves a file behind.
    TEST(VideoBodies, ADamagedVideoIsCalledDamagedByEveryCommandThatReadsIt)
    {
        ASSERT_TRUE(testing::tool_available("ffmpeg"));
        ModuleCalls calls(BodiesOf::library_and_video);
        auto good = testing::make_clip(calls.home.home(), "good", Clip { .seconds = 2, .width = 160, .height = 120 });
        const std::string bytes = testing::read_file(good);
        const auto halved = calls.save_dir() / "halved.mp4";
        std::ofstream(halved, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
        const auto noise = calls.save_dir() / "noise.mp4";
        {
            std::ofstream out(noise, std::ios::binary);
            std::uint32_t state = 12345;
            for (int i = 0; i < 4096; ++i) {
                state = state * 1664525u + 1013904223u;
                out.put(char(state >> 24));
            }
        }
        const std::string damaged = "This video file is damaged and can't be opened.";
        for (const auto& file : { halved, noise }) {
            const std::string src = json_of(file);
            for (auto [name, payload] : std::initializer_list<std::pair<const char*, std::string>> {
                     { "video_probe", R"({"path":)" + src + "}" },
                     { "video_frame_at", R"({"path":)" + src + R"(,"ms":500})" },
                     { "video_cut", R"({"src":)" + src + R"(,"segments":[[0,1000]]})" },
                     { "video_trim", R"({"src":)" + src + R"(,"startMs":0,"endMs":1000})" },
                     { "video_export_gif", R"({"src":)" + src + R"(,"fps":5})" },
                     { "video_export_webp", R"({"src":)" + src + R"(,"fps":5})" } })
                EXPECT_EQ(calls.harness->error(name, payload), damaged) << name << " of " << file.filename();
        }
        std::set<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(calls.save_dir()))
            left.insert(entry.path().filename().string());
        EXPECT_EQ(left, (std::set<std::string> { "halved.mp4", "noise.mp4" }));
        EXPECT_FALSE(bumped(calls));
    }

    TEST(VideoBodies, ACancelStopsARunningSaveAndItsFileGoes)
    {
        ASSERT_TRUE(testing::tool_available("ffmpeg"));
        ModuleCalls calls(BodiesOf::library_and_video);
        // Three seconds into a ten-second GOP: rebuilt, which takes a while.
        auto clip = testing::make_clip(calls.save_dir(), "long", Clip { .seconds = 30, .width = 320, .height = 240, .gop = 300 });
        auto* engine = calls.states.get<video::VideoEngine>();
        ASSERT_TRUE(engine);
        auto sent = calls.harness->send("video_trim", R"({"src":)" + json_of(clip) + R"(,"startMs":3000,"endMs":29000})");
        ASSERT_TRUE(testing::eventually([&] { return engine->jobs.running() == 1; }));
        EXPECT_EQ(calls.harness->call("video_export_cancel"), "null");
        auto reply = calls.harness->reply(sent.call);
        EXPECT_EQ(reply.json(), R"("[canceled]")") << reply.json();
        EXPECT_TRUE(testing::eventually([&] {
            for (const auto& entry : std::filesystem::directory_iterator(calls.save_dir()))
                if (entry.path().filename() != "long.mp4")
                    return false;
            return true;
        }));
        EXPECT_FALSE(bumped(calls));
    }

}
}

namespace orvane::app {
namespace {

    std::vector<std::string> export_progress(const ModuleCalls& calls)
    {
        std::vector<std::string> out;
        for (const auto& call : calls.effects.calls())
            if (call.starts_with("emit video-export-progress "))
                out.push_back(call.substr(27));
        return out;
    }

    TEST(VideoBodies, ExportsNameTheirFilesBesideTheSourceAndEndTheirProgressAtOne)
    {
        ASSERT_TRUE(testing::tool_available("ffmpeg"));
        ModuleCalls calls(BodiesOf::library_and_video);
        auto clip = testing::make_clip(calls.save_dir(), "clip", Clip { .seconds = 2, .width = 160, .height = 120 });
        const std::string src = R"({"src":)" + nlohmann::json(clip.string()).dump();
        // Two at once: each its own name.
        auto first = calls.harness->send("video_export_gif", src + R"(,"fps":5})");
        auto second = calls.harness->send("video_export_gif", src + R"(,"startMs":500,"endMs":1500})");
        std::set<std::string> gifs { nlohmann::json::parse(calls.harness->reply(first.call).json()).get<std::string>(),
            nlohmann::json::parse(calls.harness->reply(second.call).json()).get<std::string>() };
        EXPECT_EQ(gifs, (std::set<std::string> { (calls.save_dir() / "clip.gif").string(), (calls.save_dir() / "clip-1.gif").string() }));
        EXPECT_EQ(nlohmann::json::parse(calls.harness->call("video_export_webp", src + "}")), (calls.save_dir() / "clip.webp").string());
        auto progress = export_progress(calls);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(nlohmann::json::parse(progress.back()), nlohmann::json::parse(R"({"done_ms":1,"total_ms":1})"));
        EXPECT_TRUE(bumped(calls));
    }

    TEST(VideoBodies, ExportsRefuseEmptySegmentsAndAMissingSourceBeforeAnyFile)
    {
        ASSERT_TRUE(testing::tool_available("ffmpeg"));
        ModuleCalls calls(BodiesOf::library_and_video);
        auto clip = testing::make_clip(calls.save_dir(), "clip", Clip { .seconds = 1, .width = 160, .height = 120 });
        EXPECT_EQ(calls.harness->error("video_export_webp", R"({"src":)" + nlohmann::json(clip.string()).dump() + R"(,"segments":[{"startMs":500,"endMs":500}]})"),
            "Nothing would remain");
        EXPECT_EQ(calls.harness->error("video_export_gif", R"({"src":)" + nlohmann::json((calls.save_dir() / "gone.mp4").string()).dump() + "}"),
            "The source video was not found");
        EXPECT_EQ(calls.harness->error("video_export_gif", R"({"src":)" + nlohmann::json(clip.string()).dump() + R"(,"fps":-1})").find("invalid args `fps`"), 0u);
        for (const auto& entry : std::filesystem::directory_iterator(calls.save_dir()))
            EXPECT_EQ(entry.path().filename(), "clip.mp4");
        EXPECT_TRUE(export_progress(calls).empty());
    }

}
}
