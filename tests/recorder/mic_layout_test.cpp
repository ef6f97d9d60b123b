#include "recorder/mic_layout.h"

#include "base/atomic_file.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <unistd.h>

namespace orvane::recorder {
namespace {

    namespace fs = std::filesystem;

    std::set<std::string> names_in(const fs::path& dir)
    {
        std::set<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir))
            out.insert(entry.path().filename().string());
        return out;
    }

    TEST(MicLayout, AFailedMergeNeverLosesTheRecordingOrTheMicrophone)
    {
        const fs::path dir = fs::temp_directory_path() / ("ov-mic-layout-" + std::to_string(::getpid()));
        auto put = [&](const std::string& name, const std::string& text) {
            ASSERT_TRUE(base::write_file_replacing(dir / name, text));
        };
        auto read = [&](const std::string& name) { return base::read_text_file(dir / name).value_or("<missing>"); };
        MixMic merges = [&](const fs::path&, const fs::path&, const fs::path& out) -> std::expected<std::string, std::string> {
            put(out.filename().string(), "merged");
            return "mix+sys+mic";
        };
        MixMic fails = [](const fs::path&, const fs::path&, const fs::path&) -> std::expected<std::string, std::string> {
            return std::unexpected(std::string("no audio"));
        };
        // Claims success but leaves nothing to move into place.
        MixMic writes_nothing = [](const fs::path&, const fs::path&, const fs::path&) -> std::expected<std::string, std::string> {
            return "sys+mic";
        };
        ProbeAudio readable = [](const fs::path&) -> std::expected<void, std::string> { return {}; };
        ProbeAudio unreadable = [](const fs::path&) -> std::expected<void, std::string> {
            return std::unexpected(std::string("no stream"));
        };

        struct Case {
            const char* what;
            std::function<void()> setup;
            MixMic mix;
            ProbeAudio probe;
            std::string recording; // its content afterwards
            std::string answer; // file name, empty for none
            std::set<std::string> files;
        };
        const Case cases[] = {
            { "a merge", [] {}, merges, readable, "merged", "", { "clip.mp4" } },
            { "a failed mix keeps the mic beside", [] {}, fails, readable, "video", "clip-mic.m4a",
                { "clip.mp4", "clip-mic.m4a" } },
            { "the kept name skips taken ones",
                [&] {
                    put("clip-mic.m4a", "old");
                    put("clip-mic-1.m4a", "old");
                },
                fails, readable, "video", "clip-mic-2.m4a", { "clip.mp4", "clip-mic.m4a", "clip-mic-1.m4a", "clip-mic-2.m4a" } },
            { "an unreadable mic stays hidden", [] {}, fails, unreadable, "video", "clip.micaudio",
                { "clip.mp4", "clip.micaudio" } },
            { "an empty sidecar is deleted", [&] { put("clip.micaudio", ""); }, fails, readable, "video", "", { "clip.mp4" } },
            { "the backup name is taken",
                [&] {
                    fs::create_directories(dir / "clip.premerge");
                    put("clip.premerge/inside", "x");
                },
                merges, readable, "video", "clip-mic.m4a", { "clip.mp4", "clip-mic.m4a", "clip.premerge" } },
            { "the merged file cannot take the name", [] {}, writes_nothing, readable, "video", "clip-mic.m4a",
                { "clip.mp4", "clip-mic.m4a" } },
        };
        for (const auto& c : cases) {
            fs::remove_all(dir);
            fs::create_directories(dir);
            put("clip.mp4", "video");
            put("clip.micaudio", "mic");
            c.setup();
            auto answer = merge_mic_sidecar(dir / "clip.mp4", dir / "clip.micaudio", c.mix, c.probe);
            EXPECT_EQ(read("clip.mp4"), c.recording) << c.what;
            EXPECT_EQ(answer ? answer->filename().string() : std::string(), c.answer) << c.what;
            EXPECT_EQ(names_in(dir), c.files) << c.what;
            if (!c.answer.empty() && c.answer.ends_with(".m4a"))
                EXPECT_EQ(read(c.answer), "mic") << c.what;
        }

        // A mic kept before is answered as it is.
        EXPECT_EQ(keep_mic_sidecar(dir / "clip.mp4", dir / "clip-mic.m4a", unreadable), dir / "clip-mic.m4a");
        EXPECT_EQ(mic_keep_name(dir / ".mp4").filename(), ".mp4-mic.m4a");
        EXPECT_EQ(mic_keep_name("/nowhere/x/"), fs::path("/nowhere/x/OV_Video-mic.m4a"));
        fs::remove_all(dir);
    }

    TEST(MicLayout, APlacedRecordingsSidecarIsDeletedWhenMergedAndKeptWhenNot)
    {
        const fs::path dir = fs::temp_directory_path() / ("ov-mic-finish-" + std::to_string(::getpid()));
        ProbeAudio readable = [](const fs::path&) -> std::expected<void, std::string> { return {}; };
        struct Case {
            const char* what;
            std::optional<std::string> sidecar; // its content; none: no sidecar given
            bool merged;
            std::string answer; // file name, empty for none
            std::set<std::string> files;
        };
        const Case cases[] = {
            { "merged: the sidecar goes", "mic", true, "", { "clip.mp4" } },
            { "not merged: kept beside the recording", "mic", false, "clip-mic.m4a", { "clip.mp4", "clip-mic.m4a" } },
            { "not merged and empty: deleted", "", false, "", { "clip.mp4" } },
            { "no sidecar: nothing happens", std::nullopt, false, "", { "clip.mp4" } },
        };
        for (const auto& c : cases) {
            fs::remove_all(dir);
            fs::create_directories(dir);
            ASSERT_TRUE(base::write_file_replacing(dir / "clip.mp4", "video"));
            std::optional<fs::path> sidecar;
            if (c.sidecar) {
                sidecar = dir / "clip.micaudio";
                ASSERT_TRUE(base::write_file_replacing(*sidecar, *c.sidecar));
            }
            auto answer = finish_mic_sidecar(dir / "clip.mp4", sidecar, c.merged, readable);
            EXPECT_EQ(answer ? answer->filename().string() : std::string(), c.answer) << c.what;
            EXPECT_EQ(names_in(dir), c.files) << c.what;
        }
        // A sidecar that went missing is left alone and nothing is kept.
        EXPECT_FALSE(finish_mic_sidecar(dir / "clip.mp4", dir / "gone.micaudio", false, readable));
        fs::remove_all(dir);
    }

}
}
