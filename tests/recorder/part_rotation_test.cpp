#include "../platform/fakes.h"
#include "platform/part_concat.h"
#include "recorder/part_rotation.h"
#include "recorder/recorder_support.h"
#include "recorder/recording_writer.h"
#include "recorder/work_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <thread>

namespace orvane::recorder {
namespace {

    using namespace std::chrono_literals;
    using testing::ScratchFolder;

    // An encoder that notes what it got; its file exists from its opening.
    class NotedEncoder final : public platform::Mp4Encoder {
    public:
        NotedEncoder(fs::path path, std::vector<std::int64_t>* frames, bool finish_fails)
            : m_path(std::move(path))
            , m_frames(frames)
            , m_finish_fails(finish_fails)
        {
            std::ofstream(m_path) << "part";
        }
        std::expected<void, std::string> write_video(
            std::span<const std::uint8_t>, std::size_t, std::int64_t pts) override
        {
            m_frames->push_back(pts);
            return {};
        }
        std::expected<void, std::string> write_audio(std::span<const float>) override { return {}; }
        std::uint64_t audio_frames() const override { return 0; }
        std::expected<void, std::string> finish() override
        {
            if (m_finish_fails)
                return std::unexpected(std::string("disk full"));
            return {};
        }

    private:
        fs::path m_path;
        std::vector<std::int64_t>* m_frames;
        bool m_finish_fails;
    };

    // Parts opened by index, each noting its frames; chosen indexes fail to
    // open or to finish.
    struct Parts {
        ScratchFolder scratch;
        std::mutex mutex;
        std::map<std::uint32_t, std::vector<std::int64_t>> frames;
        std::set<std::uint32_t> open_fails_once, finish_fails;
        std::vector<std::string> lines;
        std::shared_ptr<RotationControl> control = std::make_shared<RotationControl>();

        std::unique_ptr<platform::Mp4Encoder> first()
        {
            return std::make_unique<NotedEncoder>(
                part_path(scratch.path(), 1), &frames[1], finish_fails.contains(1));
        }
        RotationConfig config(std::int64_t part_length, std::uint32_t keep = 0)
        {
            return { .work_folder = scratch.path(),
                .part_length_ticks = part_length,
                .replay_parts_keep = keep,
                .control = control,
                .open = [this](const fs::path& path, const platform::Mp4Settings&)
                    -> std::expected<std::unique_ptr<platform::Mp4Encoder>, std::string> {
                    std::lock_guard lock(mutex);
                    auto index = *parse_part_index(path.filename().string());
                    if (open_fails_once.erase(index))
                        return std::unexpected(std::string("no encoder"));
                    return std::make_unique<NotedEncoder>(path, &frames[index], finish_fails.contains(index));
                },
                .log =
                    [this](std::string_view line) {
                        std::lock_guard lock(mutex);
                        lines.emplace_back(line);
                    } };
        }
        bool logged(std::string_view line)
        {
            std::lock_guard lock(mutex);
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        }
    };

    // Frames at `step` ticks apart through `rotation`, each written to the
    // encoder of its moment; a part being opened is ready before the next
    // frame, as the opener's own thread makes it between frames of a
    // recording, however loaded the machine.
    void feed(PartRotation& rotation, std::unique_ptr<platform::Mp4Encoder>& encoder, std::int64_t from,
        std::int64_t to, std::int64_t step, const std::function<void(std::int64_t)>& before = {})
    {
        for (std::int64_t ts = from; ts < to; ts += step) {
            if (before)
                before(ts);
            (void)rotation.at_frame(ts, encoder, {});
            (void)encoder->write_video({}, 0, ts);
            rotation.wait_for_next_part();
        }
    }

    TEST(PartRotation, ThePartLengthCountsFromEachPartsFirstFrame)
    {
        Parts parts;
        auto encoder = parts.first();
        {
            PartRotation rotation(parts.config(1000));
            feed(rotation, encoder, 0, 2500, 100);
            EXPECT_EQ(rotation.part_index(), 3u);
            (void)encoder->finish();
            EXPECT_TRUE(rotation.settle());
        }
        // Due at 1000, swapped in at the next frame; the second part's
        // length is measured from that frame.
        EXPECT_EQ(parts.frames[1].back(), 1000);
        EXPECT_EQ(parts.frames[2].front(), 1100);
        EXPECT_EQ(parts.frames[2].back(), 2100);
        EXPECT_EQ(parts.frames[3].front(), 2200);
        EXPECT_EQ(parts.control->rotation_count.load(), 2u);
        std::lock_guard lock(parts.mutex);
        EXPECT_TRUE(std::any_of(parts.lines.begin(), parts.lines.end(), [](const std::string& line) {
            return line.starts_with("[video] part 1 closed in ") && line.ends_with("ms (ok)");
        }));
    }

    TEST(PartRotation, AFailedOpeningKeepsThePartAndTriesAgainOnePartLengthLater)
    {
        Parts parts;
        parts.open_fails_once = { 2 };
        auto encoder = parts.first();
        PartRotation rotation(parts.config(1000));
        feed(rotation, encoder, 0, 1200, 100);
        EXPECT_TRUE(parts.logged("[video] rotate FAILED (kept writing part 1): encoder init: no encoder"));
        EXPECT_TRUE(parts.control->rotation_failed.load());
        EXPECT_EQ(rotation.part_index(), 1u);
        // Failed at the frame of 1100: the next try starts at 2100.
        feed(rotation, encoder, 1200, 2300, 100);
        EXPECT_FALSE(parts.control->rotation_failed.load());
        EXPECT_EQ(parts.frames[1].back(), 2100);
        EXPECT_EQ(parts.frames[2].front(), 2200);
        (void)encoder->finish();
        EXPECT_TRUE(rotation.settle());
    }

    TEST(PartRotation, ARequestRotatesAtOnceAndOneDuringARotationAddsOneMore)
    {
        Parts parts;
        auto encoder = parts.first();
        PartRotation rotation(parts.config(0));
        feed(rotation, encoder, 0, 300, 100);
        EXPECT_EQ(rotation.part_index(), 1u) << "no part length: no rotation by time";
        feed(rotation, encoder, 300, 900, 100, [&](std::int64_t ts) {
            if (ts == 300 || ts == 400)
                parts.control->rotate_now.store(true);
        });
        // The request at 300 opened part 2; the one at 400 waited for that
        // rotation to end (at 400) and opened part 3 there.
        EXPECT_EQ(parts.frames[2].front(), 400);
        EXPECT_EQ(parts.frames[3].front(), 500);
        EXPECT_EQ(rotation.part_index(), 3u);
        (void)encoder->finish();
        EXPECT_TRUE(rotation.settle());
    }

    TEST(PartRotation, APartBeingOpenedAtTheEndIsRemovedAndAFailedCloseIsReported)
    {
        Parts parts;
        parts.finish_fails = { 1 };
        auto encoder = parts.first();
        PartRotation rotation(parts.config(1000));
        feed(rotation, encoder, 0, 1200, 100);
        parts.control->rotate_now.store(true);
        (void)rotation.at_frame(1200, encoder, {});
        EXPECT_EQ(rotation.settle().error(), "1 part(s) did not close");
        EXPECT_FALSE(fs::exists(part_path(parts.scratch.path(), 3)));
        EXPECT_TRUE(fs::exists(part_path(parts.scratch.path(), 2)));
    }

    TEST(PartRotation, AReplayKeepsItsNewestPartsUnlessASaveIsPicking)
    {
        for (bool saving : { false, true }) {
            Parts parts;
            parts.control->replay_save_active = saving;
            auto encoder = parts.first();
            std::ofstream(part_path(parts.scratch.path(), 1).replace_extension("audio"))
                << "skip=0 rate=48000\n";
            PartRotation rotation(parts.config(200, 2));
            feed(rotation, encoder, 0, 1500, 100);
            (void)encoder->finish();
            EXPECT_TRUE(rotation.settle());
            auto left = list_parts(parts.scratch.path());
            ASSERT_FALSE(left.empty());
            EXPECT_EQ(parse_part_index(left.back().filename().string()), rotation.part_index());
            if (saving) {
                EXPECT_EQ(left.size(), rotation.part_index());
                continue;
            }
            // The part being written and the two before it.
            EXPECT_EQ(left.size(), 3u);
            EXPECT_FALSE(fs::exists(part_path(parts.scratch.path(), 1).replace_extension("audio")));
        }
        EXPECT_EQ(replay_parts_to_keep(10), 3u);
        EXPECT_EQ(replay_parts_to_keep(30), 7u);
        EXPECT_EQ(replay_parts_to_keep(31), 8u);
        EXPECT_EQ(replay_parts_to_keep(300), 61u);
        EXPECT_EQ(replay_parts_to_keep(5), 3u);
        EXPECT_EQ(replay_parts_to_keep(900), 61u);
    }

    TEST(PartRotation, RealPartsPlayAndJoinIntoTheWholeRecording)
    {
        ScratchFolder scratch;
        auto work = scratch.path() / "work";
        fs::create_directories(work);
        WriterConfig config { .output_path = scratch.path() / "out.mp4",
            .extension = "mp4",
            .work_folder = work,
            .width = 64,
            .height = 48,
            .frame_rate = 30,
            .part_length_ticks = ticks_per_second };
        auto writer = RecordingWriter::open(config);
        ASSERT_TRUE(writer) << writer.error();
        auto pixels = testing::solid_frame(64, 48, 10, 20, 30);
        for (int frame = 0; frame < 75; ++frame) {
            ASSERT_TRUE((*writer)->write(pixels, frame * ticks_per_second / 30));
            (*writer)->wait_for_next_part();
        }
        ASSERT_TRUE((*writer)->finish());
        auto parts = list_parts(work);
        ASSERT_EQ(parts.size(), 3u);
        for (const auto& part : parts)
            EXPECT_TRUE(platform::playable_duration_ms(part)) << part;
        auto joined = scratch.path() / "joined.mp4";
        ASSERT_TRUE(platform::concat_parts_copied(parts, joined, {}));
        auto duration = platform::playable_duration_ms(joined);
        ASSERT_TRUE(duration);
        EXPECT_NEAR(double(*duration), 2500.0, 120.0);
    }

}
}
