#include "../platform/fakes.h"
#include "needs.h"
#include "recorder/part_files.h"
#include "recorder/recorder_support.h"
#include "recorder/recording_writer.h"
#include "recorder/work_folder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace orvane::recorder {
namespace {

    using namespace std::chrono_literals;
    using testing::ScratchFolder;

    void put_file(const fs::path& path, std::string_view text = {})
    {
        std::ofstream(path, std::ios::binary) << text;
    }

    std::string note_file_text(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // An encoder whose finish answers `finish_ok` after `finish_delay`, or
    // only once `release` is set; sound is kept, or refused with `refuse_audio`.
    class ScriptedEncoder final : public platform::Mp4Encoder {
    public:
        std::chrono::milliseconds finish_delay { 0 };
        bool finish_ok = true;
        std::shared_ptr<std::atomic<bool>> release;
        bool refuse_audio = false;
        std::vector<float> audio;

        std::expected<void, std::string> write_video(std::span<const std::uint8_t>, std::size_t, std::int64_t) override
        {
            return {};
        }
        std::expected<void, std::string> write_audio(std::span<const float> samples) override
        {
            if (refuse_audio)
                return std::unexpected(std::string("refused"));
            audio.insert(audio.end(), samples.begin(), samples.end());
            return {};
        }
        std::uint64_t audio_frames() const override { return audio.size() / 2; }
        std::expected<void, std::string> finish() override
        {
            std::this_thread::sleep_for(finish_delay);
            while (release && !release->load())
                std::this_thread::sleep_for(5ms);
            if (!finish_ok)
                return std::unexpected(std::string("disk gone"));
            return {};
        }
    };

    std::unique_ptr<ScriptedEncoder> encoder_that(bool ok, std::chrono::milliseconds delay = 0ms)
    {
        auto encoder = std::make_unique<ScriptedEncoder>();
        encoder->finish_ok = ok;
        encoder->finish_delay = delay;
        return encoder;
    }

    TEST(AudioNotes, ReadingRules)
    {
        using Note = std::optional<AudioNote>;
        const std::vector<std::pair<const char*, Note>> cases = {
            { "skip=1024 rate=48000\n", AudioNote { std::nullopt, 1024, 48000 } },
            { "skip=0 frames=96000 rate=48000\n", AudioNote { 96000, 0, 48000 } },
            { "skip=0\nframes=96000\n\trate=48000", AudioNote { 96000, 0, 48000 } },
            // Other White_Space characters separate too (NO-BREAK SPACE, IDEOGRAPHIC SPACE).
            { "skip=7\u00a0rate=8000\u3000", AudioNote { std::nullopt, 7, 8000 } },
            { "skip=+5 rate=44100", AudioNote { std::nullopt, 5, 44100 } },
            { "skip=1 rate=2 skip=3", AudioNote { std::nullopt, 3, 2 } },
            { "skip=1 rate=2 other=9", AudioNote { std::nullopt, 1, 2 } },
            { "rate=48000", std::nullopt },
            { "skip=1024", std::nullopt },
            { "skip=1024 rate=48000 bits=x", std::nullopt },
            { "skip=1024 rate=4294967296", std::nullopt },
            { "skip=18446744073709551616 rate=1", std::nullopt },
            { "skip=-1 rate=1", std::nullopt },
            { "skip=+ rate=1", std::nullopt },
            { "skip= rate=1", std::nullopt },
            { "skip=1 rate=1 loose", std::nullopt },
            { "skip=1 rate=1 \xff", std::nullopt },
            { "", std::nullopt },
        };
        for (const auto& [text, note] : cases)
            EXPECT_EQ(parse_audio_note(text), note) << text;
    }

    TEST(AudioNotes, WrittenBesideThePartAndReadBack)
    {
        ScratchFolder scratch;
        fs::path part = part_path(scratch.path(), 7);
        EXPECT_EQ(part.filename(), "part-0007.mp4");
        EXPECT_FALSE(read_audio_note(part));
        write_audio_note(part, audio_note_text({ std::nullopt, 1024, 48000 }));
        EXPECT_EQ(note_file_text(scratch.path() / "part-0007.audio"), "skip=1024 rate=48000\n");
        // The note at the part's end replaces the one of its start.
        write_audio_note(part, audio_note_text({ 4800, 1024, 48000 }));
        EXPECT_EQ(note_file_text(scratch.path() / "part-0007.audio"), "skip=1024 frames=4800 rate=48000\n");
        EXPECT_EQ(read_audio_note(part), (AudioNote { 4800, 1024, 48000 }));
        // A folder that is gone loses the note quietly.
        write_audio_note(scratch.path() / "gone" / "part-0001.mp4", "skip=0 rate=1\n");
    }

    TEST(PartNames, IndexesFreeNamesAndSignedDigits)
    {
        const std::vector<std::pair<const char*, std::optional<std::uint64_t>>> indexes = {
            { "part-+3.mp4", 3 },
            { "part-00000000000000000042.mp4", 42 },
            { "part-18446744073709551615.mp4", 18446744073709551615ull },
            { "part-18446744073709551616.mp4", std::nullopt },
            { "part-+.mp4", std::nullopt },
            { "part--3.mp4", std::nullopt },
            { "Part-3.mp4", std::nullopt },
        };
        for (const auto& [name, index] : indexes)
            EXPECT_EQ(parse_part_index(name), index) << name;

        ScratchFolder scratch;
        const fs::path video = scratch.path() / "OV_Video_20250101_120000.mp4";
        EXPECT_EQ(free_output_path(video), video);
        put_file(video);
        EXPECT_EQ(free_output_path(video), scratch.path() / "OV_Video_20250101_120000-1.mp4");
        put_file(scratch.path() / "OV_Video_20250101_120000-1.mp4");
        EXPECT_EQ(free_output_path(video), scratch.path() / "OV_Video_20250101_120000-2.mp4");
        // Whatever the extension asked for, the variant is an MP4.
        put_file(scratch.path() / "clip.webp");
        EXPECT_EQ(free_output_path(scratch.path() / "clip.webp"), scratch.path() / "clip-1.mp4");
        // A dangling link is something there too: it is never replaced.
        fs::create_symlink(scratch.path() / "nowhere", scratch.path() / "link.mp4");
        EXPECT_EQ(free_output_path(scratch.path() / "link.mp4"), scratch.path() / "link-1.mp4");
    }

    TEST(PartAudio, LeadingSilenceIsSentOnceAndCountedOnlyWhenTaken)
    {
        struct Case {
            const char* name;
            PartAudioMode mode;
            bool refuse;
            bool sent;
            std::uint64_t skip;
            std::size_t samples;
        };
        const Case cases[] = {
            { "due", PartAudioMode::silence_due, false, true, 1024, 2048 },
            { "due but refused", PartAudioMode::silence_due, true, true, 0, 0 },
            { "first part", PartAudioMode::normal, false, false, 0, 0 },
            { "no sound", PartAudioMode::no_audio, false, false, 0, 0 },
        };
        for (const auto& c : cases) {
            ScriptedEncoder encoder;
            encoder.refuse_audio = c.refuse;
            PartAudio audio { .mode = c.mode, .channels = 2 };
            EXPECT_EQ(send_leading_silence(audio, encoder), c.sent) << c.name;
            EXPECT_EQ(audio.skip, c.skip) << c.name;
            EXPECT_EQ(encoder.audio.size(), c.samples) << c.name;
            EXPECT_TRUE(std::all_of(encoder.audio.begin(), encoder.audio.end(), [](float v) { return v == 0.0f; }));
            // Never twice for one part.
            EXPECT_FALSE(send_leading_silence(audio, encoder)) << c.name;
        }
    }

    TEST(PartClosing, TheCloseAnswersWithinItsLimit)
    {
        EXPECT_EQ(close_part_writer(encoder_that(true, 20ms), "the last part", 2s), CloseOutcome::closed);
        EXPECT_EQ(close_part_writer(encoder_that(false), "the last part", 2s), CloseOutcome::failed);
        auto hanging = encoder_that(true);
        auto release = hanging->release = std::make_shared<std::atomic<bool>>(false);
        auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(close_part_writer(std::move(hanging), "the last part", 100ms), CloseOutcome::timed_out);
        EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
        release->store(true);
    }

    TEST(PartClosing, TheWaitCountsFailedLateAndThrowingClosesWithOneDeadline)
    {
        auto book = std::make_shared<PartBook>(PartBook::Limits { .closing_wait = 300ms });
        EXPECT_EQ(book->wait_part_closed(), 0u);

        auto finisher = [](std::function<bool()> body) {
            std::packaged_task<bool()> task(std::move(body));
            auto done = task.get_future();
            std::thread(std::move(task)).detach();
            return done;
        };
        auto release = std::make_shared<std::atomic<bool>>(false);
        auto hang = [release] {
            while (!release->load())
                std::this_thread::sleep_for(5ms);
            return true;
        };
        book->register_part_finisher(finisher([] { return true; }));
        book->register_part_finisher(finisher([] { return false; }));
        book->register_part_finisher(finisher([]() -> bool { throw std::runtime_error("panic"); }));
        book->register_part_finisher(finisher(hang));
        book->register_part_finisher(finisher(hang));
        book->register_part_finisher(finisher([] {
            std::this_thread::sleep_for(50ms);
            return true;
        }));
        book->count_failed_closing();
        auto began = std::chrono::steady_clock::now();
        // false, the throw, two still running at the deadline, one counted.
        EXPECT_EQ(book->wait_part_closed(), 5u);
        auto waited = std::chrono::steady_clock::now() - began;
        EXPECT_GE(waited, 290ms);
        EXPECT_LT(waited, 1500ms) << "one deadline for every closing";
        // The registry and the count were taken.
        EXPECT_EQ(book->wait_part_closed(), 0u);
        release->store(true);
    }

    TEST(PartClosing, SlotsFollowTheWriterOfAPartsRecording)
    {
        ASSERT_TRUE(testing::tool_available("ffprobe"));
        struct Case {
            const char* name;
            bool sound;
        };
        for (const auto& c : { Case { "with sound", true }, Case { "silent", false } }) {
            ScratchFolder scratch;
            WriterConfig config;
            config.output_path = scratch.path() / "out.mp4";
            config.extension = "mp4";
            config.width = 320;
            config.height = 240;
            config.work_folder = scratch.path() / "work";
            config.parts = std::make_shared<PartBook>();
            if (c.sound)
                config.audio = std::make_shared<AudioQueue>();
            fs::create_directory(*config.work_folder);
            auto writer = RecordingWriter::open(config);
            ASSERT_TRUE(writer) << writer.error();
            fs::path part = part_path(*config.work_folder, 1);
            EXPECT_EQ(config.parts->part_in_progress(), part) << c.name;
            std::int64_t next_chunk_us = 0;
            for (int frame = 0; frame < 60; ++frame) {
                std::int64_t ts = frame * (ticks_per_second / 30);
                for (; c.sound && next_chunk_us < (ts + ticks_per_second / 30) / 10; next_chunk_us += 10'000)
                    config.audio->push({ next_chunk_us, std::vector<float>(960, 0.25f) });
                ASSERT_TRUE((*writer)->write(testing::solid_frame(320, 240, 10, 20, 30), ts));
            }
            ASSERT_TRUE((*writer)->finish()) << c.name;
            EXPECT_FALSE(config.parts->part_in_progress()) << c.name;
            EXPECT_FALSE(config.parts->part_closing()) << c.name;
            auto note = read_audio_note(part);
            if (!c.sound) {
                EXPECT_FALSE(fs::exists(scratch.path() / "work" / "part-0001.audio")) << c.name;
                continue;
            }
            // The first part has no leading silence; its frames are the
            // sound the file holds.
            ASSERT_TRUE(note) << note_file_text(scratch.path() / "work" / "part-0001.audio");
            EXPECT_EQ(note->skip, 0u);
            EXPECT_EQ(note->rate, 48000u);
            ASSERT_TRUE(note->frames);
            auto probed = testing::probe(part);
            const auto* audio = testing::stream_of(probed, "audio");
            ASSERT_TRUE(audio) << probed.dump();
            EXPECT_NEAR(double(*note->frames) / 48000, std::stod((*audio)["duration"].get<std::string>()), 0.05);
        }
    }

    TEST(LeftOutParts, APartPreparedAtTheStopIsDeletedWhenItsEncoderComes)
    {
        using Opened = std::expected<std::unique_ptr<platform::Mp4Encoder>, std::string>;
        struct Case {
            const char* name;
            std::chrono::milliseconds arrives_after;
            int outcome; // 0 an encoder, 1 an opening error, 2 the opener ends unheard
        };
        // The wait for the encoder is 150 ms here: a later one goes to the reaper.
        const Case cases[] = {
            { "encoder in time", 30ms, 0 },
            { "opening failed", 30ms, 1 },
            { "opener gone", 30ms, 2 },
            { "encoder late", 400ms, 0 },
        };
        auto book = std::make_shared<PartBook>(PartBook::Limits { .prepared_wait = 150ms });
        ScratchFolder scratch;
        for (const auto& c : cases) {
            fs::path part = scratch.path() / fmt::format("part-{:04}.mp4", &c - cases + 2);
            put_file(part);
            std::promise<Opened> promise;
            book->settle_prepared_part(2, part, promise.get_future());
            EXPECT_TRUE(fs::exists(fs::path(part).replace_extension("skip"))) << c.name;
            EXPECT_TRUE(book->left_out(part)) << c.name;
            EXPECT_TRUE(list_parts(scratch.path()).empty()) << c.name;
            std::thread([promise = std::move(promise), c]() mutable {
                std::this_thread::sleep_for(c.arrives_after);
                if (c.outcome == 0)
                    promise.set_value(encoder_that(true));
                else if (c.outcome == 1)
                    promise.set_value(std::unexpected(std::string("encoder init: no codec")));
            }).detach();
            // The settling thread is a part finisher: the stop waits for it.
            EXPECT_EQ(book->wait_part_closed(), 0u) << c.name;
            for (int i = 0; i < 100 && fs::exists(part); ++i)
                std::this_thread::sleep_for(10ms);
            EXPECT_FALSE(fs::exists(part)) << c.name;
            EXPECT_FALSE(fs::exists(fs::path(part).replace_extension("skip"))) << c.name;
            EXPECT_FALSE(book->left_out(part)) << c.name;
        }
    }

    TEST(LeftOutParts, APartThatCannotBeDeletedStaysOutOfTheJoin)
    {
        ScratchFolder scratch;
        auto book = std::make_shared<PartBook>();
        // A part that is gone already counts as discarded.
        fs::path gone = scratch.path() / "part-0002.mp4";
        book->mark_part_left_out(gone);
        EXPECT_TRUE(book->discard_part(gone));
        EXPECT_FALSE(fs::exists(fs::path(gone).replace_extension("skip")));
        EXPECT_FALSE(book->left_out(gone));
        // A non-empty folder in the part's place cannot be removed.
        fs::path stuck = scratch.path() / "part-0003.mp4";
        fs::create_directories(stuck / "inside");
        book->mark_part_left_out(stuck);
        EXPECT_FALSE(book->discard_part(stuck));
        EXPECT_TRUE(book->left_out(stuck));
        EXPECT_TRUE(fs::exists(fs::path(stuck).replace_extension("skip")));
    }

}
}
