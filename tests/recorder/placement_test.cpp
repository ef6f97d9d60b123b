#include "recorder/placement.h"

#include "../app/log_support.h"
#include "../platform/fakes.h"
#include "recorder/mic_layout.h"
#include "needs.h"
#include "platform/video_encoder.h"
#include "recorder/recorder_support.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>

namespace orvane::recorder {
namespace {

    using testing::ScratchFolder;

    void write_text(const fs::path& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }

    std::uint64_t size_of(const fs::path& path) { return fs::file_size(path); }

    std::string read_bytes(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    // One recording's save folder, work folder and first record.
    struct Recording {
        ScratchFolder scratch;
        fs::path save = scratch.path();
        RecordingPaths paths { save / "OV_Video_T.mp4", save / ".ovrec" / "OV_Video_T", save / ".ovrec" / "OV_Video_T.json" };
        fs::path joined = paths.work_folder / "joined.mp4";

        Recording()
        {
            EXPECT_TRUE(create_parts_folder(paths.work_folder, paths.marker,
                { .final_path = paths.output.string(), .dir = paths.work_folder.string() }));
        }
        fs::path part(std::uint32_t index) const { return part_path(paths.work_folder, index); }
        Marker marker() const { return read_marker(paths.marker).value_or(Marker {}); }
        void commit_mark(const fs::path& dst, std::optional<std::uint64_t> size)
        {
            Marker m = marker();
            m.dst = dst.string();
            m.dst_size = size;
            ASSERT_TRUE(write_marker(paths.marker, m));
        }
        // Every file and folder under the save folder, relative to it.
        std::set<std::string> files() const
        {
            std::set<std::string> found;
            for (const auto& entry : fs::recursive_directory_iterator(save))
                found.insert(fs::relative(entry.path(), save).string());
            return found;
        }
        JoinRequest request(bool leave_out = false) const
        {
            return { .paths = paths, .leave_out_unplayable = leave_out, .mic = recorder::recording_mic_work() };
        }
    };

    bool logged(const testing::ScratchLogs& logs, const std::string& text)
    {
        auto lines = logs.geom_lines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    const std::set<std::string> untouched_folder = { ".ovrec", ".ovrec/OV_Video_T", ".ovrec/OV_Video_T.json" };

    TEST(JoinRecordingParts, EachStateOnDiskEndsPlacedOrKeptAsItShould)
    {
        struct Case {
            const char* name;
            std::function<void(Recording&)> setup;
            bool leave_out;
            std::string error; // empty: placed
            std::string placed; // file name
            std::set<std::string> files; // afterwards, besides the work folder's own files
            std::string log; // a line that must be written
        };
        const std::vector<Case> cases = {
            { "two parts are joined", [](Recording& r) { testing::write_mp4(r.part(1), 10); testing::write_mp4(r.part(2), 10); }, false, "",
                "OV_Video_T.mp4", { "OV_Video_T.mp4" }, "2 parts joined -> " },
            { "a taken destination gives the next free name",
                [](Recording& r) { testing::write_mp4(r.part(1), 10); write_text(r.paths.output, "someone else's"); }, false, "",
                "OV_Video_T-1.mp4", { "OV_Video_T.mp4", "OV_Video_T-1.mp4" }, "1 parts joined" },
            { "no part and no joined file: everything goes", [](Recording&) {}, false, "残っている断片がありません", "", {}, "" },
            { "only unplayable parts: kept and marked",
                [](Recording& r) { write_text(r.part(1), "not a video"); }, true, "読める断片がありません", "",
                { ".ovrec", ".ovrec/OV_Video_T", ".ovrec/OV_Video_T.json", ".ovrec/OV_Video_T/part-0001.mp4" },
                "no playable part: kept" },
            { "no part but a playable joined file: it is committed", [](Recording& r) { testing::write_mp4(r.joined, 10); },
                false, "", "OV_Video_T.mp4", { "OV_Video_T.mp4" }, "0 parts joined" },
            { "a commit mark with the joined file left: the commit resumes",
                [](Recording& r) {
                    testing::write_mp4(r.joined, 10);
                    r.commit_mark(r.paths.output, size_of(r.joined));
                },
                false, "", "OV_Video_T.mp4", { "OV_Video_T.mp4" }, "commit resumed -> " },
            { "placed before a crash: only the clean-up is left",
                [](Recording& r) {
                    testing::write_mp4(r.paths.output, 10);
                    testing::write_mp4(r.part(1), 10);
                    r.commit_mark(r.paths.output, size_of(r.paths.output));
                },
                false, "", "OV_Video_T.mp4", { "OV_Video_T.mp4" }, "already committed -> " },
            { "a foreign file at the committed name: nothing is touched",
                [](Recording& r) {
                    write_text(r.paths.output, "another file");
                    testing::write_mp4(r.part(1), 10);
                    r.commit_mark(r.paths.output, 999'999);
                },
                false, "commit: destination ownership cannot be verified", "",
                { ".ovrec", ".ovrec/OV_Video_T", ".ovrec/OV_Video_T.json", ".ovrec/OV_Video_T/part-0001.mp4",
                    "OV_Video_T.mp4" },
                "" },
            { "a committed file that does not play is rebuilt beside it",
                [](Recording& r) {
                    write_text(r.paths.output, "broken");
                    testing::write_mp4(r.part(1), 10);
                    r.commit_mark(r.paths.output, size_of(r.paths.output));
                },
                false, "", "OV_Video_T-1.mp4", { "OV_Video_T.mp4", "OV_Video_T-1.mp4" }, "does not play -> rebuilding" },
            { "a commit mark pointing outside the save folder is ignored",
                [](Recording& r) {
                    testing::write_mp4(r.part(1), 10);
                    r.commit_mark(fs::temp_directory_path() / "elsewhere.mp4", 1);
                },
                false, "", "OV_Video_T.mp4", { "OV_Video_T.mp4" }, "1 parts joined" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            testing::ScratchLogs logs;
            Recording r;
            c.setup(r);
            auto joined = join_recording_parts(r.request(c.leave_out));
            if (c.error.empty()) {
                ASSERT_TRUE(joined) << joined.error().error;
                EXPECT_EQ(joined->placed, r.save / c.placed);
                EXPECT_TRUE(platform::playable_duration_ms(joined->placed));
            } else {
                ASSERT_FALSE(joined);
                EXPECT_EQ(joined.error().error, c.error);
            }
            EXPECT_EQ(r.files(), c.files);
            if (!c.log.empty()) {
                EXPECT_TRUE(logged(logs, c.log)) << c.log;
            }
        }
    }

    // A part is written in fragments, which carry no sample index; the placed
    // file has one, so a player reading it over HTTP can seek to a keyframe.
    TEST(JoinRecordingParts, OneHealthyPartIsPlacedAsAnIndexedMp4WithAllItsFrames)
    {
        Recording r;
        testing::write_mp4(r.part(1), 10);
        auto fragments_in = [](const fs::path& file) {
            std::ifstream in(file, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), {});
            return bytes.find("moof") != std::string::npos;
        };
        ASSERT_TRUE(fragments_in(r.part(1)));
        auto part_ms = platform::playable_duration_ms(r.part(1));
        ASSERT_TRUE(part_ms);
        auto joined = join_recording_parts(r.request());
        ASSERT_TRUE(joined) << joined.error().error;
        EXPECT_FALSE(fragments_in(joined->placed));
        auto placed_ms = platform::playable_duration_ms(joined->placed);
        ASSERT_TRUE(placed_ms);
        EXPECT_NEAR(double(*placed_ms), double(*part_ms), 150.0);
        EXPECT_FALSE(fs::exists(r.part(1)));
        EXPECT_FALSE(fs::exists(r.save / ".ovrec"));
    }

    // A single part that cannot be copied into a plain MP4 goes in place as
    // it was recorded, whole, and the result says why: a disk with no room
    // for the copy, or a copy that fails otherwise (here a limit on the size
    // of the files written).
    TEST(JoinRecordingParts, APartThatCannotBeCopiedGoesInPlaceAsRecordedAndSaysWhy)
    {
        ASSERT_TRUE(testing::running_as_root());
        struct Case {
            const char* name;
            bool fill_disk;
            AsRecorded why;
        };
        for (const Case& c : { Case { "no room", true, AsRecorded::no_room },
                 Case { "a failing copy", false, AsRecorded::copy_failed } }) {
            SCOPED_TRACE(c.name);
            ScratchFolder scratch;
            const fs::path save = scratch.path() / "disk";
            fs::create_directories(save);
            ASSERT_EQ(::mount("tmpfs", save.c_str(), "tmpfs", 0, "size=2m"), 0) << std::strerror(errno);
            struct Unmount {
                fs::path path;
                ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
            } unmount { save };
            const RecordingPaths paths { save / "OV_Video_T.mp4", save / ".ovrec" / "OV_Video_T", save / ".ovrec" / "OV_Video_T.json" };
            ASSERT_TRUE(create_parts_folder(paths.work_folder, paths.marker,
                { .final_path = paths.output.string(), .dir = paths.work_folder.string() }));
            testing::write_mp4(part_path(paths.work_folder, 1), 30);
            const auto part = read_bytes(part_path(paths.work_folder, 1));
            ASSERT_NE(part.find("moof"), std::string::npos);

            std::optional<testing::FileSizeLimit> limit;
            if (c.fill_disk) {
                std::ofstream filler(save / "filler", std::ios::binary);
                const std::string block(64 * 1024, 'f');
                for (int i = 0; i < 40 && filler.write(block.data(), block.size()); ++i) { }
                filler.close();
                ASSERT_LT(fs::space(save).available, part.size());
            } else {
                limit.emplace(part.size() / 2);
            }
            auto joined = join_recording_parts({ .paths = paths });
            limit.reset();
            ASSERT_TRUE(joined) << joined.error().error;
            EXPECT_EQ(joined->placed, paths.output);
            EXPECT_EQ(joined->as_recorded, c.why);
            EXPECT_FALSE(joined->copy_error.empty());
            EXPECT_EQ(read_bytes(paths.output), part) << "the recording is not the part as it was recorded";
            EXPECT_FALSE(fs::exists(paths.work_folder));
        }
    }

    TEST(JoinRecordingParts, TheRecordNamesEachDestinationBeforeTheMove)
    {
        Recording r;
        testing::write_mp4(r.part(1), 10);
        write_text(r.paths.output, "taken");
        auto request = r.request();
        std::vector<std::pair<std::string, std::string>> moves; // (destination, record's dst then)
        auto rename = request.files.rename;
        request.files.rename = [&](const fs::path& from, const fs::path& to) {
            moves.emplace_back(to.string(), r.marker().dst);
            return rename(from, to);
        };
        ASSERT_TRUE(join_recording_parts(request));
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_EQ(moves.front().first, (r.save / "OV_Video_T-1.mp4").string());
        EXPECT_EQ(moves.front().second, moves.front().first);
    }

    TEST(JoinRecordingParts, AFileHeldBusyIsTriedFourTimesThenResumedByTheNextRun)
    {
        testing::ScratchLogs logs;
        Recording r;
        testing::write_mp4(r.part(1), 10);
        testing::write_mp4(r.part(2), 10);
        auto request = r.request();
        int renames = 0;
        std::vector<std::chrono::milliseconds> waits;
        int held = -1;
        request.files.rename = [&](const fs::path& from, const fs::path&) {
            // This process holds the file open while the move is refused.
            if (held < 0)
                held = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
            ++renames;
            return std::make_error_code(std::errc::device_or_resource_busy);
        };
        request.files.sleep = [&](std::chrono::milliseconds wait) { waits.push_back(wait); };
        auto failed = join_recording_parts(request);
        if (held >= 0)
            ::close(held);
        ASSERT_FALSE(failed);
        EXPECT_TRUE(failed.error().error.starts_with("commit: ")) << failed.error().error;
        EXPECT_EQ(renames, 4);
        EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(3, std::chrono::seconds(3)));
        auto lines = logs.geom_lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.find("place: in use by") != std::string::npos; }), 1);
        EXPECT_TRUE(logged(logs, fmt::format("pid={}", ::getpid())));
        EXPECT_EQ(r.marker().dst, r.paths.output.string());
        EXPECT_TRUE(fs::exists(r.joined));

        auto resumed = join_recording_parts(r.request());
        ASSERT_TRUE(resumed) << resumed.error().error;
        EXPECT_EQ(resumed->placed, r.paths.output);
        EXPECT_TRUE(logged(logs, "commit resumed -> "));
        EXPECT_EQ(r.files(), std::set<std::string> { "OV_Video_T.mp4" });
    }

    TEST(JoinRecordingParts, AnotherFailureOfTheMoveEndsItAtOnce)
    {
        Recording r;
        testing::write_mp4(r.part(1), 10);
        auto request = r.request();
        int renames = 0;
        request.files.rename = [&](const fs::path&, const fs::path&) {
            ++renames;
            return std::make_error_code(std::errc::no_space_on_device);
        };
        request.files.sleep = [](std::chrono::milliseconds) { ADD_FAILURE() << "no wait for a full disk"; };
        auto failed = join_recording_parts(request);
        ASSERT_FALSE(failed);
        EXPECT_EQ(renames, 1);
        EXPECT_TRUE(read_marker(r.paths.marker)->dst == r.paths.output.string());
    }

    // The tracks ffprobe reads, in file order.
    std::vector<std::string> stream_kinds(const fs::path& file)
    {
        std::vector<std::string> kinds;
        auto probed = testing::probe(file);
        for (const auto& stream : probed["streams"])
            kinds.push_back(stream["codec_type"].get<std::string>());
        return kinds;
    }

    TEST(JoinRecordingParts, TheMicrophoneIsMixedAddedOrKeptBesideTheRecording)
    {
        ASSERT_TRUE(testing::tool_available("ffprobe"));
        struct Case {
            const char* name;
            bool system_sound; // the parts carry the system sound
            std::string sidecar; // "tone", "garbage", "empty"
            std::vector<std::string> streams;
            std::set<std::string> files;
            std::optional<std::string> kept; // file name of the kept microphone
            std::string layout;
        };
        const std::vector<Case> cases = {
            { "both sources: the mix leads, then the system sound and the microphone", true, "tone",
                { "video", "audio", "audio", "audio" }, { "OV_Video_T.mp4" }, std::nullopt, "layout=mix+sys+mic" },
            { "no system sound to mix: the microphone is added", false, "tone", { "video", "audio" },
                { "OV_Video_T.mp4" }, std::nullopt, "layout=sys+mic" },
            { "an unreadable microphone stays hidden where it was", true, "garbage", { "video", "audio" },
                { "OV_Video_T.mp4", "OV_Video_T.micaudio" }, "OV_Video_T.micaudio", "mic merge FAILED" },
            { "an empty microphone file is deleted", true, "empty", { "video", "audio" }, { "OV_Video_T.mp4" },
                std::nullopt, "2 parts joined" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            testing::ScratchLogs logs;
            Recording r;
            testing::write_mp4(r.part(1), 10, c.system_sound);
            testing::write_mp4(r.part(2), 10, c.system_sound);
            fs::path sidecar = mic_sidecar_path(r.paths);
            if (c.sidecar == "tone")
                testing::write_mic(sidecar, 2);
            else
                write_text(sidecar, c.sidecar == "garbage" ? "not sound" : "");
            auto request = r.request();
            request.sidecar = sidecar;
            auto joined = join_recording_parts(request);
            ASSERT_TRUE(joined) << joined.error().error;
            EXPECT_EQ(stream_kinds(joined->placed), c.streams);
            EXPECT_EQ(r.files(), c.files);
            EXPECT_EQ(joined->kept_mic, c.kept ? std::optional<fs::path>(r.save / *c.kept) : std::nullopt);
            EXPECT_TRUE(logged(logs, c.layout)) << c.layout;
        }
    }

    TEST(JoinRecordingParts, AFailedJoinKeepsTheMicrophoneUnderTheNameTheRecordHolds)
    {
        Recording r;
        // A part that does not open cannot be joined.
        testing::write_mp4(r.part(1), 10, true);
        write_text(r.part(2), "not a video");
        fs::path sidecar = mic_sidecar_path(r.paths);
        testing::write_mic(sidecar, 1);
        auto request = r.request();
        request.sidecar = sidecar;
        auto failed = join_recording_parts(request);
        ASSERT_FALSE(failed);
        fs::path kept = r.save / "OV_Video_T-mic.m4a";
        EXPECT_EQ(failed.error().kept_mic, kept);
        EXPECT_TRUE(fs::exists(kept));
        EXPECT_FALSE(fs::exists(sidecar));
        EXPECT_EQ(r.marker().mic, kept.string());
        // The parts stay for a later try; the joined file does not.
        EXPECT_TRUE(fs::exists(r.part(1)) && fs::exists(r.part(2)));
        EXPECT_FALSE(fs::exists(r.joined));
    }

    TEST(RecoverFolder, AHalfDoneCommitIsFinishedAtTheNextStart)
    {
        testing::ScratchLogs logs;
        Recording r;
        testing::write_mp4(r.joined, 10);
        r.commit_mark(r.paths.output, size_of(r.joined));
        auto notices = recover_folder(r.save, std::nullopt, recorder::recording_mic_work());
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices.front().kind, "recovered");
        EXPECT_EQ(notices.front().path, r.paths.output);
        EXPECT_TRUE(logged(logs, "commit resumed -> "));
        EXPECT_EQ(r.files(), std::set<std::string> { "OV_Video_T.mp4" });
    }

    // What each start's recovery tells the user of a recording it cannot
    // place, start after start, and what it leaves on disk.
    TEST(RecoverFolder, ARecordingThatCannotBePlacedIsRetriedThenKeptOrLost)
    {
        using Starts = std::vector<std::vector<std::string>>; // the kinds told at each start
        struct Case {
            const char* name;
            std::function<void(Recording&)> setup;
            Starts told;
            std::string log; // a line of the first start
        };
        const std::vector<Case> cases = {
            { "a failure that may pass: tried at three starts, then kept",
                [](Recording& r) {
                    write_text(r.paths.output, "another file");
                    testing::write_mp4(r.part(1), 10);
                    r.commit_mark(r.paths.output, 999'999);
                },
                { { "retry" }, { "retry" }, { "kept" }, {} },
                "[video] recovery retry (attempt 1): commit: destination ownership cannot be verified" },
            { "parts that can never play: lost at once, then left alone",
                [](Recording& r) { write_text(r.part(1), "not a video"); }, { { "lost" }, {} },
                "[video] recovery lost (attempt 1): " },
            { "a record that does not read: left as it is",
                [](Recording& r) { write_text(r.paths.marker, "{ not json"); }, { {} },
                "[video] recovery: unreadable marker " },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            testing::ScratchLogs logs;
            Recording r;
            c.setup(r);
            Starts told;
            for (std::size_t start = 0; start < c.told.size(); ++start) {
                auto notices = recover_folder(r.save, std::nullopt, recorder::recording_mic_work());
                told.emplace_back();
                for (const auto& notice : notices) {
                    told.back().push_back(notice.kind);
                    EXPECT_EQ(notice.path, notice.kind == "kept" ? r.paths.work_folder : r.paths.output);
                }
            }
            EXPECT_EQ(told, c.told);
            EXPECT_TRUE(logged(logs, c.log)) << c.log;
            // A failure never deletes the record or the parts.
            EXPECT_TRUE(fs::exists(r.paths.marker));
            EXPECT_TRUE(fs::exists(r.paths.work_folder));
        }
    }

    TEST(RecoverFolder, TheMicrophoneOfAnInterruptedRecordingIsLaidOutToo)
    {
        ASSERT_TRUE(testing::tool_available("ffprobe"));
        Recording r;
        testing::write_mp4(r.part(1), 10);
        testing::write_mic(mic_sidecar_path(r.paths), 1);
        auto notices = recover_folder(r.save, std::nullopt, recorder::recording_mic_work());
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices.front().kind, "recovered");
        EXPECT_EQ(stream_kinds(r.paths.output), (std::vector<std::string> { "video", "audio", "audio", "audio" }));
        EXPECT_EQ(r.files(), std::set<std::string> { "OV_Video_T.mp4" });
    }

}
}
