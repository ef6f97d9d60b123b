#include "video/save_jobs.h"

#include "../app/log_support.h"
#include "../log_lines.h"
#include "../platform/fakes.h"
#include "video_support.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <future>

#include <fcntl.h>
#include <unistd.h>

namespace orvane::video {
namespace {

    using namespace std::chrono_literals;
    using testing::ScratchFolder;

    using testing::eventually;
    using testing::on_disk;

    TEST(KeepSegments, NormalisedByDroppingEmptyOnesSortingAndMergingOverlapsAndTouches)
    {
        struct Case {
            const char* name;
            std::vector<Segment> in, out;
        };
        const Case cases[] = {
            { "overlap, touch and empty merge into one", { { 1000, 2000 }, { 0, 1000 }, { 1500, 1500 } }, { { 0, 2000 } } },
            { "apart stay apart", { { 700, 900 }, { 0, 500 } }, { { 0, 500 }, { 700, 900 } } },
            { "reversed is dropped", { { 3000, 1000 }, { 0, 500 } }, { { 0, 500 } } },
            { "only reversed and empty leaves nothing", { { 3000, 1000 }, { 5000, 5000 } }, {} },
            { "inner segment is absorbed", { { 0, 10'000 }, { 2000, 3000 } }, { { 0, 10'000 } } },
            { "the later end wins", { { 0, 1000 }, { 500, 2000 }, { 3000, 3000 } }, { { 0, 2000 } } },
        };
        for (const auto& c : cases)
            EXPECT_EQ(normalize_keep_segments(c.in), c.out) << c.name;
    }

    TEST(KeepSegments, StallLimitAllowsThirtySecondsPlusOnePerMinuteOfMaterial)
    {
        EXPECT_EQ(stall_limit_ms(600'000), 40'000u); // a ten-minute trim
        EXPECT_EQ(stall_limit_ms(kept_length_ms({ { 0, 30'000 }, { 60'000, 120'000 } })), 31'500u);
        EXPECT_EQ(stall_limit_ms(kept_length_ms(normalize_keep_segments({ { 0, 1000 }, { 500, 2000 }, { 3000, 3000 } }))),
            30'033u);
        EXPECT_EQ(stall_limit_ms(kept_length_ms({ { 5000, 3000 } })), 30'000u);
    }

    std::string text_of(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The name is held by its hidden partial file alone: a save killed
    // before its end leaves nothing under the name a user would open.
    TEST(OutputNames, TakeTheFirstFreeCounterAndHoldItByItsPartialFileOnly)
    {
        ScratchFolder folder;
        std::ofstream(folder.path() / "clip_cut.mp4") << "x";
        std::ofstream(folder.path() / "clip_cut-1.mp4") << "x";
        auto reserved = reserve_output_path(folder.path(), "clip", "_cut", "mp4", true);
        ASSERT_TRUE(reserved) << reserved.error();
        EXPECT_EQ(*reserved, folder.path() / "clip_cut-2.mp4");
        EXPECT_FALSE(fs::exists(*reserved));
        EXPECT_EQ(fs::file_size(folder.path() / ".clip_cut-2.mp4.part"), 0u);
        EXPECT_EQ(*reserve_output_path(folder.path(), "clip", "", "gif", true), folder.path() / "clip.gif");
        EXPECT_EQ(*reserve_output_path(folder.path(), "clip", "", "gif", true), folder.path() / "clip-1.gif");

        // The finished file takes the name, never over one that came meanwhile.
        std::ofstream(folder.path() / ".clip.gif.part") << "GIF89a";
        ASSERT_TRUE(place_output(folder.path() / ".clip.gif.part", folder.path() / "clip.gif"));
        EXPECT_EQ(text_of(folder.path() / "clip.gif"), "GIF89a");
        std::ofstream(folder.path() / "clip-1.gif") << "the user's";
        EXPECT_FALSE(place_output(folder.path() / ".clip-1.gif.part", folder.path() / "clip-1.gif"));
        EXPECT_EQ(text_of(folder.path() / "clip-1.gif"), "the user's");
    }

    // What a killed save left is swept by its name alone; a user's file, a
    // link, or a partial file another instance still writes stays.
    TEST(OutputNames, TheSweepRemovesOnlyOurPartialFilesThatNoOneWrites)
    {
        ScratchFolder folder;
        auto const root = folder.path();
        fs::create_directories(root / "sub" / "deeper");
        struct Case {
            fs::path path;
            bool swept;
        };
        const Case cases[] = {
            { root / ".clip.gif.part", true },
            { root / ".clip_cut-2.mp4.part", true },
            { root / "sub" / ".take 1.webp.part", true },
            { root / "sub" / "deeper" / ".far.gif.part", false }, // deeper than the sweep looks
            { root / "clip.gif.part", false }, // not hidden: a download, not ours
            { root / ".notes.txt.part", false },
            { root / ".gif.part", false },
            { root / "clip.gif", false },
            { root / ".held.webp.part", false },
        };
        for (const auto& c : cases)
            std::ofstream(c.path) << "bytes";
        fs::create_symlink(root / "clip.gif", root / ".link.gif.part");
        int held = ::open((root / ".held.webp.part").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        sweep_stale_partials(root);
        ::close(held);
        for (const auto& c : cases)
            EXPECT_EQ(fs::exists(c.path), !c.swept) << c.path;
        EXPECT_TRUE(fs::is_symlink(root / ".link.gif.part"));
    }

    TEST(OutputNames, AFolderThatCannotHoldTheFileAnswersTheExportTextAndLogsWhy)
    {
        ScratchFolder folder;
        testing::ScratchLogs logs;
        auto english = reserve_output_path(folder.path() / "gone", "clip", "_cut", "mp4", true);
        ASSERT_FALSE(english);
        EXPECT_EQ(english.error(), "Couldn't export. Check the save folder");
        auto japanese = reserve_output_path(folder.path() / "gone", "clip", "_cut", "mp4", false);
        EXPECT_EQ(japanese.error(), "書き出せませんでした。保存先のフォルダを確認してください");
        auto lines = testing::lines_holding(logs.geom_lines(), "[video] export: cannot create ");
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[0].find("gone/clip_cut.mp4: No such file or directory"), std::string::npos) << lines[0];
    }

    // A conversion the test lets go when it wants, and what it does then.
    struct Gate {
        std::promise<void> open;
        std::shared_future<void> opened = open.get_future().share();
    };

    class SaveJobRun : public ::testing::Test {
    protected:
        ScratchFolder folder;
        testing::ScratchLogs logs;
        SaveJobs jobs;
        TempOutputs temps { folder.path() / "index", 1 };
        bool english = true;
        SaveWatch watch { jobs, temps, [this] { return english; }, 5ms };
        fs::path output = folder.path() / "clip_cut.mp4";

        void SetUp() override { std::ofstream(output).flush(); }

        template<class T>
        std::expected<T, std::string> run(std::function<std::expected<T, std::string>()> conversion,
            const JobRef& job, std::uint64_t limit_ms = 30'000)
        {
            return run_save_job<T>("cut", job, limit_ms, output, std::move(conversion), watch);
        }
    };

    TEST_F(SaveJobRun, AValueIsAnsweredAndTheOutputStays)
    {
        auto job = std::make_shared<ConvertJob>();
        auto answer = run<int>([] { return std::expected<int, std::string>(42); }, job);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(*answer, 42);
        EXPECT_TRUE(on_disk(output));
        EXPECT_EQ(jobs.running(), 0u);
        EXPECT_EQ(testing::lines_holding(logs.geom_lines(), "[video] save cut: done in ").size(), 1u);
    }

    TEST_F(SaveJobRun, AConversionErrorReachesOnlyTheLogAndTheOutputGoes)
    {
        auto job = std::make_shared<ConvertJob>();
        english = false;
        auto answer = run<int>([] { return std::expected<int, std::string>(std::unexpected("終了位置が開始位置より前です")); }, job);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), "保存できませんでした。もう一度お試しください");
        EXPECT_FALSE(on_disk(output));
        EXPECT_EQ(testing::lines_holding(logs.geom_lines(), "[video] save cut: failed: 終了位置が開始位置より前です").size(), 1u);
    }

    TEST_F(SaveJobRun, AConversionThatThrowsIsAWorkerWithoutAResult)
    {
        auto job = std::make_shared<ConvertJob>();
        auto answer = run<int>([]() -> std::expected<int, std::string> { throw std::runtime_error("codec fault"); }, job);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), "Couldn't save. Please try again");
        EXPECT_FALSE(on_disk(output));
        EXPECT_EQ(testing::lines_holding(logs.geom_lines(), "[video] save cut: worker ended without a result").size(), 1u);
    }

    TEST_F(SaveJobRun, ACancelAnswersAtOnceAndTheLateConversionRemovesWhatItWrote)
    {
        auto job = std::make_shared<ConvertJob>();
        Gate gate;
        std::atomic<bool> finished { false };
        auto running = std::async(std::launch::async, [&] {
            return run<int>(
                [&, opened = gate.opened]() -> std::expected<int, std::string> {
                    opened.wait();
                    std::ofstream(output) << "late bytes";
                    finished = true;
                    return 7;
                },
                job);
        });
        ASSERT_TRUE(eventually([&] { return jobs.running() == 1; }));
        jobs.cancel_all();
        auto answer = running.get();
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), "[canceled]");
        EXPECT_FALSE(on_disk(output));
        EXPECT_EQ(jobs.running(), 0u);
        gate.open.set_value();
        ASSERT_TRUE(eventually([&] { return finished.load(); }));
        EXPECT_TRUE(eventually([&] { return !on_disk(output); })) << "the late conversion's output stayed";
        EXPECT_EQ(testing::lines_holding(logs.geom_lines(), "[video] save cut: canceled").size(), 1u);
    }

    TEST_F(SaveJobRun, ACancelSetBeforeTheValueIsReadStillAnswersCanceled)
    {
        auto job = std::make_shared<ConvertJob>();
        auto answer = run<int>(
            [job]() -> std::expected<int, std::string> {
                job->cancel = true; // the cancel command came just before the answer
                return 1;
            },
            job);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), "[canceled]");
        EXPECT_FALSE(on_disk(output));
        EXPECT_TRUE(testing::lines_holding(logs.geom_lines(), "[video] save cut").empty());
    }

    TEST_F(SaveJobRun, NoProgressPastTheLimitGivesUpAndCancelsTheJob)
    {
        auto job = std::make_shared<ConvertJob>();
        Gate gate;
        auto answer = run<int>(
            [job, opened = gate.opened]() -> std::expected<int, std::string> {
                while (opened.wait_for(1ms) != std::future_status::ready)
                    if (job->canceled())
                        return std::unexpected(std::string(canceled_text));
                return 1;
            },
            job, 60);
        gate.open.set_value();
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), "This took too long and was stopped. Please try again");
        EXPECT_TRUE(job->canceled());
        EXPECT_FALSE(on_disk(output));
        EXPECT_EQ(testing::lines_holding(logs.geom_lines(), "[video] save cut: no progress for 60ms -> gave up after ").size(), 1u);
    }

    TEST_F(SaveJobRun, AGrowingOutputOrACheckpointCountsAsProgress)
    {
        for (bool by_checkpoint : { false, true }) {
            SCOPED_TRACE(by_checkpoint ? "checkpoints" : "file growth");
            std::ofstream(output).flush();
            auto job = std::make_shared<ConvertJob>();
            auto answer = run<int>(
                [this, job, by_checkpoint]() -> std::expected<int, std::string> {
                    // Twice the limit in all, never longer than half of it without progress.
                    for (int step = 0; step < 25; ++step) {
                        std::this_thread::sleep_for(40ms);
                        if (by_checkpoint)
                            (void)job_checkpoint(job.get());
                        else
                            std::ofstream(output, std::ios::app) << "more";
                    }
                    return 3;
                },
                job, 500);
            ASSERT_TRUE(answer) << answer.error();
            EXPECT_GT(job->last_progress_ms.load(), 0u);
        }
    }

}
}
