#include "platform/part_concat.h"

#include "../app/log_support.h"
#include "../platform/fakes.h"
#include "recorder/mic_layout.h"
#include "needs.h"
#include "recorder/part_files.h"
#include "recorder/placement.h"
#include "recorder/recorder_support.h"
#include "recorder/recording_writer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>

namespace orvane::recorder {
namespace {

    using namespace std::chrono_literals;
    using platform::DriftFilter;
    using platform::DriftPlan;
    using testing::ScratchFolder;

    TEST(DriftPlan, SmallDriftIsLeftAloneAndLargerDriftMovesAtMostOneFrameIn20000)
    {
        struct Case {
            const char* name;
            std::uint64_t written, limit, target;
            std::optional<DriftPlan> plan;
        };
        const Case cases[] = {
            { "in step", 0, 2'880'000, 2'880'000, std::nullopt },
            { "20 ms long is in step", 0, 2'880'000, 2'880'000 - 960, std::nullopt },
            { "30 ms long: 144 drops", 0, 2'880'000, 2'880'000 - 1440, DriftPlan { 144, 20'000 } },
            { "30 ms short: 144 repeats", 0, 2'880'000, 2'880'000 + 1440, DriftPlan { -144, 20'000 } },
            { "what came before counts", 1440, 2'880'000, 2'880'000, DriftPlan { 144, 20'000 } },
            { "few moves for a large error", 0, 100'000, 50'000, DriftPlan { 5, 20'000 } },
            { "too short to move a frame", 0, 19'999, 0, std::nullopt },
            { "no sound", 0, 0, 48'000, std::nullopt },
        };
        for (const auto& c : cases)
            EXPECT_EQ(platform::drift_plan(c.written, c.limit, c.target, 48'000), c.plan) << c.name;
    }

    // `frames` mono frames counting up (frame i holds i % 20000), fed in
    // random pieces.
    std::vector<std::int16_t> filtered(DriftFilter filter, std::size_t frames)
    {
        std::mt19937 random(3);
        std::vector<std::int16_t> out;
        for (std::size_t at = 0; at < frames;) {
            std::size_t piece = std::min<std::size_t>(frames - at, 1 + random() % 3000);
            std::vector<std::int16_t> in(piece);
            for (std::size_t i = 0; i < piece; ++i)
                in[i] = std::int16_t((at + i) % 20000);
            auto got = filter.feed(in);
            out.insert(out.end(), got.begin(), got.end());
            at += piece;
        }
        auto rest = filter.flush();
        out.insert(out.end(), rest.begin(), rest.end());
        return out;
    }

    TEST(DriftFilter, DropsAndRepeatsOneFrameEachPeriodUnderA64FrameBlend)
    {
        // 144 drops planned over a minute at 48 kHz, each after 20,000 frames
        // and its blend: the 144th would fall past the end and is given up.
        auto dropped = filtered(DriftFilter({ 144, 20'000 }, 48'000, 1), 2'880'000);
        EXPECT_EQ(dropped.size(), 2'880'000u - 143);
        auto repeated = filtered(DriftFilter({ -144, 20'000 }, 48'000, 1), 2'880'000);
        EXPECT_EQ(repeated.size(), 2'880'000u + 143);
        auto longer = filtered(DriftFilter({ 144, 20'000 }, 48'000, 1), 2'900'000);
        EXPECT_EQ(longer.size(), 2'900'000u - 144);

        // The first move: frames pass unchanged for a period, then 64 frames
        // are blended towards the next one and one frame is gone, so what
        // follows is the input shifted by one.
        auto once = filtered(DriftFilter({ 1, 100 }, 48'000, 1), 400);
        ASSERT_EQ(once.size(), 399u);
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(once[i], i);
        // Each blended frame lies between its frame and the next, nearer the
        // next the further it is.
        EXPECT_EQ(once[100], 100);
        EXPECT_EQ(once[163], 164);
        for (int i = 164; i < 399; ++i)
            ASSERT_EQ(once[i], i + 1) << i;
        // A repeat: 64 frames blended back towards the one before, the last
        // of them once more, and what follows is the input shifted back by one.
        auto back = filtered(DriftFilter({ -1, 100 }, 48'000, 1), 400);
        ASSERT_EQ(back.size(), 401u);
        EXPECT_EQ(back[100], 100);
        EXPECT_EQ(back[163], 162);
        for (int i = 164; i < 401; ++i)
            ASSERT_EQ(back[i], i - 1) << i;
    }

    // A part of `seconds` s at 10 fps with a 440 Hz tone led by `silence`
    // frames of nothing, and its note.
    void write_part(const fs::path& path, int seconds, std::uint64_t silence, bool note = true)
    {
        platform::Mp4Settings settings { .width = 64, .height = 64, .frame_rate = 10, .audio = platform::Mp4AudioSettings {} };
        auto encoder = platform::open_mp4_encoder(path, settings);
        ASSERT_TRUE(encoder) << encoder.error();
        ASSERT_TRUE((*encoder)->write_audio(std::vector<float>(silence * 2, 0.0f)));
        auto frame = testing::solid_frame(64, 64, 10, 20, 30);
        std::vector<float> tone(4800 * 2);
        for (int n = 0; n < seconds * 10; ++n) {
            for (std::size_t i = 0; i < 4800; ++i)
                tone[i * 2] = tone[i * 2 + 1]
                    = 0.3f * float(std::sin(2.0 * M_PI * 440.0 * double(std::size_t(n) * 4800 + i) / 48000.0));
            ASSERT_TRUE((*encoder)->write_video(frame, 64 * 4, std::int64_t(n) * 1'000'000));
            ASSERT_TRUE((*encoder)->write_audio(tone));
        }
        ASSERT_TRUE((*encoder)->finish());
        if (note)
            write_audio_note(path, audio_note_text({ .frames = std::uint64_t(seconds) * 48000, .skip = silence, .rate = 48000 }));
    }

    // A part of `video_s` s at `fps` whose sound is `audio_blocks` AAC
    // blocks of 1024 frames (the encoder's priming block included) of a
    // 440 Hz tone, quiet for 60 ms from `dip_s` into the sound, which starts
    // `late_s` after the video. No blocks: a part without sound.
    void write_uneven_part(
        const fs::path& path, double video_s, std::uint64_t audio_blocks, double dip_s, double late_s, int fps = 10)
    {
        const fs::path made = late_s > 0 ? fs::path(path).replace_extension(".made.mp4") : path;
        platform::Mp4Settings settings { .width = 64, .height = 64, .frame_rate = std::uint32_t(fps) };
        if (audio_blocks > 0)
            settings.audio = platform::Mp4AudioSettings {};
        auto encoder = platform::open_mp4_encoder(made, settings);
        ASSERT_TRUE(encoder) << encoder.error();
        auto frame = testing::solid_frame(64, 64, 10, 20, 30);
        for (int n = 0; n < int(std::lround(video_s * fps)); ++n)
            ASSERT_TRUE((*encoder)->write_video(frame, 64 * 4, std::int64_t(n) * 10'000'000 / fps));
        std::vector<float> tone(audio_blocks > 0 ? (audio_blocks - 1) * 1024 * 2 : 0, 0.0f);
        for (std::size_t i = 0; i < tone.size() / 2; ++i) {
            double at = double(i) / 48000;
            if (at < dip_s || at >= dip_s + 0.060)
                tone[i * 2] = tone[i * 2 + 1] = 0.3f * float(std::sin(2.0 * M_PI * 440.0 * at));
        }
        if (audio_blocks > 0)
            ASSERT_TRUE((*encoder)->write_audio(tone));
        ASSERT_TRUE((*encoder)->finish());
        if (late_s > 0) {
            ASSERT_EQ(testing::run_command(fmt::format(
                          "ffmpeg -v error -i '{0}' -itsoffset {1} -i '{0}' -map 0:v -map 1:a -c copy -f mp4 '{2}'",
                          made.string(), late_s, path.string())),
                0);
            fs::remove(made);
        }
    }

    // The AAC blocks that hold about `seconds` of sound.
    std::uint64_t blocks(double seconds) { return std::uint64_t(std::lround(seconds * 48000 / 1024)); }

    // The middle of the quiet mark (30 to 100 ms) within `reach` s of `near`
    // nearest to it; nothing when there is none. A shorter stretch is an
    // encoder's priming, one running past the reach a longer silence.
    std::optional<double> quiet_middle(const std::vector<std::int16_t>& sound, double near, double reach)
    {
        const double from = std::max(near - reach, 0.0);
        const double to = std::min(near + reach, double(sound.size()) / 2 / 48000 - 0.010);
        std::optional<double> best, first;
        double at = from;
        for (; at < to; at += 0.002) {
            bool quiet = testing::tone_level(sound, 440, at, at + 0.010) < 0.05;
            if (quiet && !first)
                first = at;
            if (!quiet && first) {
                double middle = (*first + at) / 2 + 0.004;
                if (*first > from && at - *first >= 0.03 && at - *first <= 0.1 && (!best || std::abs(middle - near) < std::abs(*best - near)))
                    best = middle;
                first.reset();
            }
        }
        return best;
    }

    struct Gap {
        std::string stream;
        double at; // where the packets stop, s
        double size; // s; negative: an overlap
    };

    // Every break in a stream's packets of more than half a packet: the
    // step from one packet's time to the next against the usual step (the
    // file's own durations hide a gap in the packet before it).
    std::vector<Gap> packet_gaps(const nlohmann::json& probed)
    {
        std::vector<Gap> gaps;
        for (const char* type : { "video", "audio" }) {
            const auto* stream = testing::stream_of(probed, type);
            if (!stream)
                continue;
            std::vector<double> times;
            for (const auto& packet : probed["packets"])
                if (packet["stream_index"] == (*stream)["index"])
                    times.push_back(std::stod(packet["pts_time"].get<std::string>()));
            std::sort(times.begin(), times.end());
            if (times.size() < 3)
                continue;
            std::vector<double> steps;
            for (std::size_t i = 1; i < times.size(); ++i)
                steps.push_back(times[i] - times[i - 1]);
            std::vector<double> sorted = steps;
            std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
            const double usual = sorted[sorted.size() / 2];
            for (std::size_t i = 0; i < steps.size(); ++i)
                if (std::abs(steps[i] - usual) > usual / 2)
                    gaps.push_back({ type, times[i] + usual, steps[i] - usual });
        }
        return gaps;
    }

    TEST(JoinOffsets, EachStreamGoesOnFromItsOwnEndUnlessItStrayedMoreThanHalfASecond)
    {
        ASSERT_TRUE(testing::tool_available("ffprobe"));
        struct Part {
            double video_s;
            double audio_s; // coded, priming included
            std::optional<double> note_s; // the sound the recording noted
            double late_s = 0; // where the sound starts in the part
        };
        struct Case {
            const char* name;
            bool notes; // the sound rebuilt from the notes, else copied
            std::vector<Part> parts;
            double dip_s;
            // At each part after the first: how far its sound lies from its
            // video, s (positive: later); none for a part without sound.
            std::vector<std::optional<double>> lags;
            std::vector<Gap> gaps;
        };
        const Case cases[] = {
            { "copied: sound a little short, every part", false,
                { { 1.0, 0.8, {} }, { 1.0, 0.8, {} }, { 1.0, 0.8, {} }, { 1.0, 0.8, {} } }, 0.5,
                // Each part's sound goes on from the last until it would
                // lag 0.6 s, then it starts with its video after a gap.
                { -0.2, -0.4, 0.0 }, { { "audio", 2.4, 0.6 } } },
            // A part without sound is joined: the sound resumes with the
            // video after it.
            { "copied: a part without sound", false, { { 1.0, 1.0, {} }, { 1.0, 0.0, {} }, { 1.0, 1.0, {} } }, 0.5,
                { std::nullopt, 0.0 }, { { "audio", 1.0, 1.04 } } },
            { "copied: sound a little long", false, { { 1.0, 1.2, {} }, { 1.0, 1.0, {} } }, 0.5, { 0.2 }, {} },
            { "copied: sound far short", false, { { 1.0, 0.2, {} }, { 1.0, 1.0, {} } }, 0.05, { 0.0 },
                { { "audio", 0.2, 0.8 } } },
            { "copied: sound far long", false, { { 1.0, 1.8, {} }, { 1.0, 1.0, {} } }, 0.5, { 0.0 },
                { { "video", 1.0, 0.8 } } },
            // The late start runs the sound 0.09 s past the video's end.
            { "copied: sound starting late", false, { { 1.0, 0.8, {}, 0.3 }, { 1.0, 1.0, {} } }, 0.5, { 0.09 }, {} },
            { "rebuilt: sound starting late keeps its silence", true, { { 1.0, 0.8, 1.1, 0.3 }, { 1.0, 1.0, 1.0 } }, 0.5,
                { 0.07 }, {} },
            { "rebuilt: sound a little short", true, { { 1.0, 0.8, 0.8 }, { 1.0, 1.0, 1.0 } }, 0.5, { -0.2 }, {} },
            { "rebuilt: sound far short is followed by silence", true, { { 1.0, 0.2, 0.2 }, { 1.0, 1.0, 1.0 } }, 0.05,
                { 0.0 }, {} },
            { "rebuilt: sound far long loses its excess at the next part", true,
                { { 1.0, 1.8, 1.8 }, { 1.0, 1.0, 1.0 } }, 0.9, { 0.0 }, {} },
            { "rebuilt: sound cut short of its note is filled", true, { { 1.0, 0.6, 1.0 }, { 1.0, 1.0, 1.0 } }, 0.3,
                { 0.0 }, {} },
            // Parts as a rotation writes them, sound as long as video (75 AAC
            // blocks of 1.6 s and the priming's): the priming each part's
            // sound drops is no time of its video either, so the sound stays
            // with the video however many parts there are.
            { "rebuilt: many parts keep their sound with their video", true,
                { { 1.6, 1.6213, 1.6213 }, { 1.6, 1.6213, 1.6213 }, { 1.6, 1.6213, 1.6213 }, { 1.6, 1.6213, 1.6213 },
                    { 1.6, 1.6213, 1.6213 }, { 1.6, 1.6213, 1.6213 } },
                0.5, { 0.0, 0.0, 0.0, 0.0, 0.0 }, {} },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            ScratchFolder scratch;
            std::vector<fs::path> parts;
            std::vector<platform::PartSound> notes;
            for (const auto& part : c.parts) {
                parts.push_back(scratch.path() / fmt::format("part{}.mp4", parts.size() + 1));
                write_uneven_part(parts.back(), part.video_s, blocks(part.audio_s), c.dip_s, part.late_s);
                notes.push_back({ part.note_s ? blocks(*part.note_s) * 1024 - 1024 : 0, 0, 48000 });
            }
            fs::path joined = scratch.path() / "joined.mp4";
            auto length = c.notes ? platform::concat_parts_rebuilt(parts, notes, joined, {}, [](std::string) { })
                                  : platform::concat_parts_copied(parts, joined, {});
            ASSERT_TRUE(length) << length.error();

            auto probed = testing::probe(joined, true);
            auto gaps = packet_gaps(probed);
            std::string seen;
            for (const auto& gap : gaps)
                seen += fmt::format("{} at {:.3f}: {:+.3f}\n", gap.stream, gap.at, gap.size);
            ASSERT_EQ(gaps.size(), c.gaps.size()) << seen;
            for (std::size_t i = 0; i < gaps.size(); ++i) {
                EXPECT_EQ(gaps[i].stream, c.gaps[i].stream) << i;
                EXPECT_NEAR(gaps[i].at, c.gaps[i].at, 0.04) << i;
                EXPECT_NEAR(gaps[i].size, c.gaps[i].size, 0.04) << i;
            }
            // Each part's quiet mark against where its video begins, less
            // the delay the first part's mark shows (the codec's, and the
            // mark's place in the sound).
            auto frames = testing::video_packet_times(probed);
            auto sound = testing::decoded_audio(joined, 0, true);
            auto first = quiet_middle(sound, c.parts[0].late_s + c.dip_s, 0.1);
            ASSERT_TRUE(first);
            const double delay = *first - c.parts[0].late_s;
            std::size_t frame = 0;
            for (std::size_t k = 1; k < c.parts.size(); ++k) {
                frame += std::size_t(std::lround(c.parts[k - 1].video_s * 10));
                ASSERT_LT(frame, frames.size());
                if (!c.lags[k - 1])
                    continue;
                const double start = frames[frame] + c.parts[k].late_s + delay;
                auto mark = quiet_middle(sound, start + *c.lags[k - 1], 0.25);
                ASSERT_TRUE(mark) << "part " << k + 1;
                EXPECT_NEAR(*mark - start, *c.lags[k - 1], 0.04) << "part " << k + 1;
            }
        }
    }

    // At 60 fps a frame is shorter than the priming a part's rebuilt sound
    // drops: each part's first frame still follows the last frame before it
    // (a join that wrote them out of order would fail), and the seams do not
    // add up to a frame.
    TEST(JoinOffsets, PartsAt60FpsJoinWithEveryFrameInOrder)
    {
        ASSERT_TRUE(testing::tool_available("ffprobe"));
        ScratchFolder scratch;
        std::vector<fs::path> parts;
        std::vector<platform::PartSound> notes;
        for (int k = 0; k < 3; ++k) {
            parts.push_back(scratch.path() / fmt::format("part{}.mp4", k + 1));
            write_uneven_part(parts.back(), 1.6, 76, 0.5, 0, 60);
            notes.push_back({ 75 * 1024, 0, 48000 });
        }
        fs::path joined = scratch.path() / "joined.mp4";
        auto length = platform::concat_parts_rebuilt(parts, notes, joined, {}, [](std::string) { });
        ASSERT_TRUE(length) << length.error();
        auto frames = testing::video_packet_times(testing::probe(joined, true));
        ASSERT_EQ(frames.size(), 3u * 96);
        for (std::size_t i = 1; i < frames.size(); ++i)
            ASSERT_GT(frames[i], frames[i - 1]) << "frame " << i;
        // The last frame where its own time puts it (its part's priming
        // included), within a frame: a seam costs no more than the little
        // each first frame is moved on by.
        EXPECT_NEAR(frames.back(), 4.8 - 1.0 / 60 + 1024.0 / 48000, 1.0 / 60);
    }

    TEST(JoinWithNotes, TheSilenceANoteNamesIsDroppedAndWithoutNotesTheSoundIsCopied)
    {
        ASSERT_TRUE(testing::tool_available("ffmpeg"));
        struct Case {
            const char* name;
            bool second_note;
            bool gap; // silence at the start of the second part's stretch
        };
        const Case cases[] = {
            { "notes for every part", true, false },
            { "a part without its note: no notes at all", false, true },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            ScratchFolder scratch;
            RecordingPaths paths { scratch.path() / "OV_Video_T.mp4", scratch.path() / ".ovrec" / "OV_Video_T",
                scratch.path() / ".ovrec" / "OV_Video_T.json" };
            ASSERT_TRUE(create_parts_folder(paths.work_folder, paths.marker, { .final_path = paths.output.string() }));
            write_part(part_path(paths.work_folder, 1), 1, 0);
            write_part(part_path(paths.work_folder, 2), 1, 1024, c.second_note);
            auto joined = join_recording_parts({ .paths = paths, .mic = recorder::recording_mic_work() });
            ASSERT_TRUE(joined) << joined.error().error;
            auto sound = testing::decoded_audio(joined->placed, 0);
            // The quietest 10 ms around the seam: the tone goes on through it
            // unless the second part's silence is heard.
            double quietest = 1.0;
            for (double at = 0.9; at < 1.2; at += 0.005)
                quietest = std::min(quietest, testing::tone_level(sound, 440, at, at + 0.010));
            if (c.gap) {
                EXPECT_LT(quietest, 0.05);
            } else {
                EXPECT_NEAR(quietest, 0.3, 0.05);
                EXPECT_NEAR(double(sound.size()) / 2 / 48000, 2.0, 0.03);
            }
        }
    }

    // A single part is rebuilt when its noted sound runs past its video:
    // the rebuild fits the sound to the video. A note that claims more sound
    // than the part holds is not used, and the part is joined as it is.
    TEST(JoinWithNotes, ASinglePartIsRebuiltWhenItsNotedSoundOutrunsItsVideo)
    {
        struct Case {
            const char* name;
            double audio_s; // coded (the priming block included)
            double note_s;
            const char* log_line;
            double sound_s;
        };
        const Case cases[] = {
            { "sound runs on past the video", 2.6, 2.6, "[video] concat: part 1 audio moves by 6 frames, one every ", 2.6 },
            { "a note claiming lost sound", 2.0, 2.5, "[video] concat: audio notes not used (", 2.0 },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            testing::ScratchLogs logs;
            ScratchFolder scratch;
            RecordingPaths paths { scratch.path() / "OV_Video_T.mp4", scratch.path() / ".ovrec" / "OV_Video_T",
                scratch.path() / ".ovrec" / "OV_Video_T.json" };
            ASSERT_TRUE(create_parts_folder(paths.work_folder, paths.marker, { .final_path = paths.output.string() }));
            fs::path part = part_path(paths.work_folder, 1);
            write_uneven_part(part, 2.0, blocks(c.audio_s), 0.5, 0);
            write_audio_note(part, audio_note_text({ .frames = std::uint64_t(c.note_s * 48000), .skip = 0, .rate = 48000 }));
            auto joined = join_recording_parts({ .paths = paths, .mic = recorder::recording_mic_work() });
            ASSERT_TRUE(joined) << joined.error().error;
            std::string all;
            for (const auto& line : logs.geom_lines())
                all += line + "\n";
            EXPECT_NE(all.find(c.log_line), std::string::npos) << all;
            auto sound = testing::decoded_audio(joined->placed, 0);
            EXPECT_NEAR(double(sound.size()) / 2 / 48000, c.sound_s, 0.05);
        }
    }

    TEST(RotatedParts, EachPartNotesItsSoundAndTheJoinHasNoGapAtTheSeams)
    {
        ASSERT_TRUE(testing::tool_available("ffmpeg"));
        ScratchFolder scratch;
        RecordingPaths paths { scratch.path() / "OV_Video_T.mp4", scratch.path() / ".ovrec" / "OV_Video_T",
            scratch.path() / ".ovrec" / "OV_Video_T.json" };
        ASSERT_TRUE(create_parts_folder(paths.work_folder, paths.marker, { .final_path = paths.output.string() }));
        auto queue = std::make_shared<AudioQueue>();
        WriterConfig config { .output_path = paths.output,
            .extension = "mp4",
            .work_folder = paths.work_folder,
            .width = 64,
            .height = 48,
            .frame_rate = 30,
            .audio = queue,
            .part_length_ticks = ticks_per_second };
        auto writer = RecordingWriter::open(config);
        ASSERT_TRUE(writer) << writer.error();
        auto pixels = testing::solid_frame(64, 48, 10, 20, 30);
        std::uint64_t chunks = 0;
        std::optional<std::string> second_note_at_start;
        for (int frame = 0; frame < 75; ++frame) {
            std::int64_t ts = frame * ticks_per_second / 30;
            // 10 ms of a steady tone for every 10 ms up to this frame.
            for (; std::int64_t(chunks) * 100'000 <= ts; ++chunks) {
                std::vector<float> tone(960);
                for (std::size_t i = 0; i < 480; ++i)
                    tone[i * 2] = tone[i * 2 + 1]
                        = 0.3f * float(std::sin(2.0 * M_PI * 440.0 * double(chunks * 480 + i) / 48000.0));
                queue->push({ std::int64_t(chunks) * 10'000, std::move(tone) });
            }
            ASSERT_TRUE((*writer)->write(pixels, ts));
            if (!second_note_at_start)
                if (auto note = read_audio_note(part_path(paths.work_folder, 2)))
                    second_note_at_start = audio_note_text(*note);
            (*writer)->wait_for_next_part();
        }
        ASSERT_TRUE((*writer)->finish());
        ASSERT_EQ(list_parts(paths.work_folder).size(), 3u);
        // The first part has no leading silence; the later ones have the
        // silence their encoders eat, noted when it is written.
        EXPECT_EQ(second_note_at_start, "skip=1024 rate=48000\n");
        auto first = read_audio_note(part_path(paths.work_folder, 1));
        auto second = read_audio_note(part_path(paths.work_folder, 2));
        auto third = read_audio_note(part_path(paths.work_folder, 3));
        ASSERT_TRUE(first && second && third);
        EXPECT_EQ(first->skip, 0u);
        EXPECT_EQ(second->skip, 1024u);
        EXPECT_EQ(third->skip, 1024u);
        for (const auto& note : { *first, *second, *third })
            ASSERT_TRUE(note.frames);
        EXPECT_NEAR(double(*first->frames + *second->frames + *third->frames) / 48000, 2.5, 0.05);

        auto joined = join_recording_parts({ .paths = paths, .mic = recorder::recording_mic_work() });
        ASSERT_TRUE(joined) << joined.error().error;
        auto sound = testing::decoded_audio(joined->placed, 0);
        // The seams lie where each part's sound ended.
        double first_seam = double(*first->frames) / 48000;
        for (double seam : { first_seam, first_seam + double(*second->frames) / 48000 })
            EXPECT_NEAR(testing::tone_level(sound, 440, seam + 0.002, seam + 0.018), 0.3, 0.06) << seam;
    }

}
}
