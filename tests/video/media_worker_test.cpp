#include "video/media_worker.h"
#include "video/open_error.h"

#include "../app/log_support.h"

#include <gtest/gtest.h>

namespace orvane::video {
namespace {

    TEST(MediaWorker, AThrowingBodyAnswersTheWorkerTextAndTheCallerGoesOn)
    {
        testing::ScratchLogs logs;
        auto panicked = run_media_worker<int>([]() -> std::expected<int, std::string> { throw std::logic_error("decoder fault"); });
        ASSERT_FALSE(panicked);
        EXPECT_EQ(panicked.error(), "mf thread panicked");
        EXPECT_NE(logs.read("orvane-panic.log").find("decoder fault"), std::string::npos);
        auto answered = run_media_worker<int>([] { return std::expected<int, std::string>(5); });
        EXPECT_EQ(answered.value_or(0), 5);
    }

    TEST(MediaWorker, ACheckpointStampsProgressUntilTheJobIsCancelled)
    {
        EXPECT_TRUE(job_checkpoint(nullptr));
        ConvertJob job;
        job.started -= std::chrono::milliseconds(250);
        ASSERT_TRUE(job_checkpoint(&job));
        EXPECT_GE(job.last_progress_ms.load(), 250u);
        job.cancel = true;
        auto stopped = job_checkpoint(&job);
        ASSERT_FALSE(stopped);
        EXPECT_EQ(stopped.error(), "canceled");
    }

    TEST(OpenErrorText, TheLastEightDigitCodeNamesWhyAVideoCannotBeOpened)
    {
        struct Case {
            const char* error;
            bool regular;
            const char* text;
        };
        const Case cases[] = {
            { "open: Device or resource busy (0xFFFFFFF0)", true, "This video is in use by another app." },
            { "open: 0x1234567 short", true, "This video couldn't be opened." },
            { "first (0xBEBBB1B7) then (0xFFFFFFF3)", true, "You don't have permission to open this video file." },
            { "no video (0xadabac08)", true, "This video format can't be opened on this computer." },
            { "Invalid data found when processing input (0xBEBBB1B7)", true, "This video file is damaged and can't be opened." },
            { "anything (0xBEBBB1B7)", false, "This video file can't be found." },
            { "nothing to read", true, "This video couldn't be opened." },
            { "with nine 0x123456789", true, "This video couldn't be opened." },
        };
        for (const auto& c : cases)
            EXPECT_EQ(video_open_error_text(c.error, c.regular, true), c.text) << c.error;
        EXPECT_EQ(video_open_error_text("busy (0xFFFFFFF0)", true, false), "ほかのアプリが使用中のため、この動画を開けません。");
    }

}
}
