#include "app/startup.h"
#include "commands/harness.h"
#include "library/module.h"
#include "platform/clipboard_writer.h"
#include "platform/image_codec.h"
#include "platform/recycle_bin.h"
#include "platform/video_frames.h"
#include "settings/settings_store.h"
#include "settings/settings_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace orvane::app {
namespace {

    using commands::testing::Harness;
    using settings::testing::RecordingEffects;
    using settings::testing::ScratchHome;

    // The library family as the pages reach it: the dispatcher with the
    // library module's bodies, over a settings state whose save folder is
    // "<home>/Captures".
    struct LibraryCalls {
        LibraryCalls()
        {
            settings::AppSettings record;
            record.save_dir = save_dir();
            record.language = "en";
            states.manage(std::make_shared<settings::SettingsState>(home.folders(), record));
            commands::ModuleFill fill(bodies,
                { .startup_steps = startup_step_names(), .effects = &slots, .states = &states });
            fill.begin("library", library::module_owner);
            library::fill_module(fill,
                { .folders = home.folders(),
                    .codec = *codec,
                    .video = video.get(),
                    .recycle_bin = *recycle_bin,
                    .clipboard = *clipboard,
                    .states = states,
                    .effects = effects,
                    .events = effects });
            EXPECT_TRUE(fill.result()) << fill.result().error();
            harness = std::make_unique<Harness>(std::move(bodies), commands::DispatcherOptions { .states = &states });
            std::filesystem::create_directories(save_dir());
        }
        std::filesystem::path save_dir() const { return home.home() / "Captures"; }
        void write(const std::filesystem::path& path, std::string_view bytes) const
        {
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << bytes;
        }

        ScratchHome home;
        // The services the application's platform gives the module.
        std::unique_ptr<platform::ImageCodec> codec = platform::make_linux_image_codec();
        std::unique_ptr<platform::VideoFrames> video = platform::make_linux_video_frames();
        std::unique_ptr<platform::RecycleBin> recycle_bin = platform::make_linux_recycle_bin();
        std::unique_ptr<platform::ClipboardWriter> clipboard = platform::make_linux_clipboard_writer();
        RecordingEffects effects;
        settings::SettingsEffects slots;
        commands::StateRegistry states;
        commands::Bodies bodies;
        std::unique_ptr<Harness> harness;
    };

    std::string quoted(const std::filesystem::path& path) { return nlohmann::json(path.string()).dump(); }

    TEST(LibraryBodies, ListingAndEntriesAnswerTheirRecords)
    {
        LibraryCalls calls;
        calls.write(calls.save_dir() / "a.mp4", "xyz");
        auto listed = nlohmann::ordered_json::parse(calls.harness->call("list_captures", "{}"));
        ASSERT_EQ(listed.size(), 1u);
        std::vector<std::string> keys;
        for (const auto& item : listed[0].items())
            keys.push_back(item.key());
        EXPECT_EQ(keys, (std::vector<std::string> { "path", "file_name", "size_bytes", "modified_unix_ms",
                            "created_unix_ms", "width", "height" }));
        EXPECT_EQ(listed[0]["size_bytes"], 3);
        EXPECT_EQ(calls.harness->call("capture_entry", R"({"path":"/no/such/file.png"})"), "null");
        EXPECT_EQ(calls.harness->call("list_library_subfolders"), "[]");
    }

    TEST(LibraryBodies, PagePathsOutsideTheLibraryAreRefused)
    {
        LibraryCalls calls;
        auto outside = calls.home.home() / "private.png";
        calls.write(outside, "secret");
        EXPECT_EQ(calls.harness->error("get_full_image", R"({"path":)" + quoted(outside) + "}"),
            "The file is outside the library: " + outside.string());
        auto inside = calls.save_dir() / "ok.png";
        calls.write(inside, "png");
        EXPECT_EQ(calls.harness->call("get_full_image", R"({"path":)" + quoted(inside) + "}"), R"("data:image/png;base64,cG5n")");
        auto renamed = nlohmann::json::parse(calls.harness->call(
            "rename_files", R"({"items":[[)" + quoted(inside) + R"(,"new.png"]]})"));
        EXPECT_EQ(renamed["renamed"], 1);
        EXPECT_TRUE(std::filesystem::exists(calls.save_dir() / "new.png"));
        EXPECT_EQ(calls.harness->call("has_rename_undo"), "true");
        EXPECT_EQ(calls.harness->error("rename_files", R"({"items":[{"from":)" + quoted(calls.save_dir() / "new.png") + R"(,"to":"../up.png"}]})"),
            "Contains characters that cannot be used: ../up.png");
        auto calls_made = calls.effects.calls();
        EXPECT_NE(std::find(calls_made.begin(), calls_made.end(), "bump_library_rev"), calls_made.end());
    }

}
}
