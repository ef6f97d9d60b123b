#include "../platform/fakes.h"
#include "recorder/work_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orvane::recorder {
namespace {

    using testing::ScratchFolder;

    void touch(const fs::path& path)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }

    TEST(RecordingMarker, WritesCompactJsonInKeyOrderAndReadsItBack)
    {
        ScratchFolder scratch;
        Marker marker { .final_path = "/s/OV_Video_1.mp4", .dir = "/s/.ovrec/OV_Video_1", .attempts = 2 };
        EXPECT_EQ(marker_json(marker),
            R"({"final_path":"/s/OV_Video_1.mp4","dir":"/s/.ovrec/OV_Video_1","mic":"","replay":false,"dst":"",)"
            R"("dst_size":null,"mic_merged":false,"unrecoverable":false,"attempts":2,"gave_up":false})");
        auto path = scratch.path() / "m.json";
        ASSERT_TRUE(write_marker(path, marker));
        EXPECT_EQ(read_marker(path), marker);
        EXPECT_FALSE(fs::exists(scratch.path() / "m.json.tmp"));
    }

    TEST(RecordingMarker, ReadingRules)
    {
        struct Case {
            const char* text;
            std::optional<Marker> expected;
        };
        const std::vector<Case> cases = {
            { "{}", Marker {} },
            { R"( {"attempts":1,"later_field":[1,{"x":2}]} )", Marker { .attempts = 1 } },
            { R"({"attempts":1,"attempts":2})", std::nullopt },
            { R"({"replay":"true"})", std::nullopt },
            { R"({"attempts":-1})", std::nullopt },
            { R"({"attempts":1.5})", std::nullopt },
            { R"({"attempts":4294967296})", std::nullopt },
            { R"({"dst_size":18446744073709551615})", Marker { .dst_size = 18446744073709551615ull } },
            { R"({} {})", std::nullopt },
            { R"(["a","b","c"])", Marker { .final_path = "a", .dir = "b", .mic = "c" } },
            { R"(["a","b","",true,"d",7,true,true,3,true])",
                Marker { "a", "b", "", true, "d", 7, true, true, 3, true } },
            { R"(["a","b","",true,"d",7,true,true,3,true,1])", std::nullopt },
            { "42", std::nullopt },
        };
        for (const auto& c : cases)
            EXPECT_EQ(parse_marker(c.text), c.expected) << c.text;
    }

    TEST(RecordingMarker, AFailedWriteKeepsTheOldMarker)
    {
        ScratchFolder scratch;
        auto path = scratch.path() / "m.json";
        ASSERT_TRUE(write_marker(path, Marker { .attempts = 1 }));
        // The temporary file's name is a folder: it cannot be created.
        fs::create_directory(scratch.path() / "m.json.tmp");
        auto written = write_marker(path, Marker { .attempts = 2 });
        ASSERT_FALSE(written);
        EXPECT_TRUE(written.error().starts_with("marker write: ")) << written.error();
        EXPECT_EQ(read_marker(path)->attempts, 1u);
    }

    TEST(RecordingNames, EveryLeftoverOfANameMakesItTaken)
    {
        const std::vector<std::string> leftovers = { "OV_Video_T.mp4", ".ovrec/OV_Video_T/part-0001.mp4",
            ".ovrec/OV_Video_T.json", "OV_Video_T.micaudio", "OV_Video_T-mic.m4a" };
        for (const auto& leftover : leftovers) {
            ScratchFolder scratch;
            touch(scratch.path() / leftover);
            auto paths = choose_recording_name(scratch.path(), "OV_Video", "T", "mp4");
            ASSERT_TRUE(paths) << leftover;
            EXPECT_EQ(paths->output, scratch.path() / "OV_Video_T-1.mp4") << leftover;
            EXPECT_EQ(paths->work_folder, scratch.path() / ".ovrec" / "OV_Video_T-1") << leftover;
            EXPECT_EQ(paths->marker, scratch.path() / ".ovrec" / "OV_Video_T-1.json") << leftover;
        }
        ScratchFolder clean;
        EXPECT_EQ(choose_recording_name(clean.path(), "OV_Video", "T", "gif")->output, clean.path() / "OV_Video_T.gif");
    }

    // The names of the user's pattern, as capture naming gives them.
    pixels::NameCandidates given(std::vector<std::string> names, bool running_number)
    {
        return [names = std::move(names), running_number, at = std::size_t(0)]() mutable
                   -> std::optional<pixels::NameCandidate> {
            if (at == names.size())
                return std::nullopt;
            return pixels::NameCandidate { names[at++], false, running_number };
        };
    }

    TEST(RecordingNames, APatternsNameTakesTheRecordingsCounterAndARunningNumberItsNextNumber)
    {
        struct Case {
            const char* name;
            std::vector<std::string> names;
            bool running_number;
            std::vector<std::string> leftovers;
            std::string expected;
        };
        const std::vector<Case> cases = {
            { "free", { "OV_Video_2026-01-31.mp4" }, false, {}, "OV_Video_2026-01-31" },
            // The recordings' own "-1", not the captures' "-2" that follows.
            { "taken", { "OV_Video_2026-01-31.mp4", "OV_Video_2026-01-31-2.mp4" }, false,
                { ".ovrec/OV_Video_2026-01-31.json" }, "OV_Video_2026-01-31-1" },
            { "taken twice", { "OV_Video_2026-01-31.mp4", "OV_Video_2026-01-31-2.mp4" }, false,
                { "OV_Video_2026-01-31.mp4", "OV_Video_2026-01-31-1-mic.m4a" }, "OV_Video_2026-01-31-2" },
            { "running number", { "OV_Video_Take_03.mp4", "OV_Video_Take_04.mp4", "OV_Video_Take_05.mp4" }, true,
                { "OV_Video_Take_03.micaudio", ".ovrec/OV_Video_Take_04/part-0001.mp4" }, "OV_Video_Take_05" },
            { "a dot in the pattern", { "OV_Video_v1.2.mp4" }, false, { "OV_Video_v1.2.mp4" }, "OV_Video_v1.2-1" },
        };
        for (const auto& c : cases) {
            ScratchFolder scratch;
            for (const auto& leftover : c.leftovers)
                touch(scratch.path() / leftover);
            auto paths = choose_recording_name(scratch.path(), given(c.names, c.running_number), "mp4");
            ASSERT_TRUE(paths) << c.name << ": " << paths.error();
            EXPECT_EQ(paths->output, scratch.path() / (c.expected + ".mp4")) << c.name;
            EXPECT_EQ(paths->work_folder, scratch.path() / ".ovrec" / c.expected) << c.name;
            EXPECT_EQ(paths->marker, scratch.path() / ".ovrec" / (c.expected + ".json")) << c.name;
        }
        ScratchFolder full;
        touch(full.path() / "OV_Video_Take_01.mp4");
        auto none = choose_recording_name(full.path(), given({ "OV_Video_Take_01.mp4" }, true), "mp4");
        ASSERT_FALSE(none);
        EXPECT_EQ(none.error(), "every name for OV_Video_Take_01 is taken");
    }

    TEST(RecordingNames, TheFirstMarkerNeverReplacesAnother)
    {
        ScratchFolder scratch;
        auto work = scratch.path() / ".ovrec" / "OV_Video_T";
        auto marker = scratch.path() / ".ovrec" / "OV_Video_T.json";
        ASSERT_TRUE(create_parts_folder(work, marker, Marker { .final_path = "first" }));
        EXPECT_TRUE(fs::is_directory(work));
        EXPECT_EQ(read_marker(marker)->final_path, "first");
        fs::remove(work);
        EXPECT_FALSE(create_parts_folder(work, marker, Marker { .final_path = "second" }));
        EXPECT_EQ(read_marker(marker)->final_path, "first");
    }

    TEST(RecordingParts, NamesIndexesAndListing)
    {
        EXPECT_EQ(part_path("/w", 1), fs::path("/w/part-0001.mp4"));
        EXPECT_EQ(part_path("/w", 12345), fs::path("/w/part-12345.mp4"));
        const std::vector<std::pair<const char*, std::optional<std::uint32_t>>> indexes
            = { { "part-0001.mp4", 1 }, { "part-10.mp4", 10 }, { "part-.mp4", std::nullopt },
                  { "part-1a.mp4", std::nullopt }, { "part-0002.MP4", std::nullopt }, { "xpart-3.mp4", std::nullopt } };
        for (const auto& [name, index] : indexes)
            EXPECT_EQ(parse_part_index(name), index) << name;
        EXPECT_FALSE(is_part_file("/w/part-0001.MP4"));
        EXPECT_FALSE(is_part_file("/w/apart-0001.mp4"));

        ScratchFolder scratch;
        for (const char* name : { "part-0010.mp4", "part-0002.mp4", "part-0003.mp4", "part-0003.skip", "joined.mp4",
                 "part-0001.audio" })
            touch(scratch.path() / name);
        EXPECT_EQ(list_parts(scratch.path()),
            (std::vector<fs::path> { scratch.path() / "part-0002.mp4", scratch.path() / "part-0010.mp4" }));
        EXPECT_TRUE(list_parts(scratch.path() / "missing").empty());
    }

}
}
