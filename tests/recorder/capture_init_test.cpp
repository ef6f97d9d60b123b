// A recording's capture thread opens its reader and writer itself, and the
// start waits for it within a bound: what the start answers in each way the
// opening can end, and that a thread opening after the bound records nothing.

#include "../platform/fakes.h"
#include "recorder/capture_thread.h"

#include <gtest/gtest.h>

#include <future>

namespace orvane::recorder {
namespace {

    using namespace std::chrono_literals;
    using testing::ScratchFolder;

    // Counts the frames the capture loop asked it for.
    class CountingSource final : public FrameSource {
    public:
        explicit CountingSource(std::shared_ptr<std::atomic<int>> asked)
            : m_asked(std::move(asked))
        {
        }
        std::expected<platform::BgraFrame, platform::AcquireError> next(std::chrono::milliseconds timeout) override
        {
            m_asked->fetch_add(1);
            std::this_thread::sleep_for(timeout);
            return platform::BgraFrame { std::vector<std::uint8_t>(64 * 64 * 4, 128), 64 * 4, 64, 64 };
        }

    private:
        std::shared_ptr<std::atomic<int>> m_asked;
    };

    // A GIF writer at `path`: a real writer the thread can finish.
    std::expected<OpenedCapture, std::string> open_gif(
        const fs::path& path, std::shared_ptr<std::atomic<int>> asked = std::make_shared<std::atomic<int>>(0))
    {
        WriterConfig config;
        config.output_path = path;
        config.extension = "gif";
        config.width = 64;
        config.height = 64;
        config.frame_rate = 10;
        auto writer = RecordingWriter::open(config);
        if (!writer)
            return std::unexpected(writer.error());
        return OpenedCapture { std::make_unique<CountingSource>(std::move(asked)), std::move(*writer) };
    }

    // Waits until the start gave up on the slot.
    void until_abandoned(const CaptureInitSlot& slot)
    {
        while (slot.state() != CaptureInitSlot::State::abandoned)
            std::this_thread::sleep_for(1ms);
    }

    TEST(CaptureInit, AnOpenedThreadCapturesAndAFailedOneHandsBackItsText)
    {
        ScratchFolder scratch;
        auto control = std::make_shared<CaptureControl>();
        control->start = std::chrono::steady_clock::now();
        auto started = CaptureThread::start([&] { return open_gif(scratch.path() / "a.gif"); }, control, 10, FramePacing::animation, nullptr);
        ASSERT_TRUE(started) << started.error();
        std::this_thread::sleep_for(300ms);
        auto summary = (*started)->stop_and_join();
        EXPECT_FALSE(summary.error) << *summary.error;
        EXPECT_GT(summary.frames, 0u);
        EXPECT_TRUE(fs::exists(scratch.path() / "a.gif"));

        auto failed = CaptureThread::start([]() -> std::expected<OpenedCapture, std::string> {
            return std::unexpected(std::string("XShmAttach failed"));
        }, std::make_shared<CaptureControl>(), 10, FramePacing::animation, nullptr);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), "XShmAttach failed");
    }

    TEST(CaptureInit, AThreadThatOpensAfterTheBoundWritesNothingAndTheStartSaysWhichWayItEnded)
    {
        ScratchFolder scratch;
        // It opens just after the start gave up, and ends at once.
        auto slot = std::make_shared<CaptureInitSlot>();
        auto asked = std::make_shared<std::atomic<int>>(0);
        auto late = CaptureThread::start(
            [&] {
                until_abandoned(*slot);
                return open_gif(scratch.path() / "late.gif", asked);
            },
            std::make_shared<CaptureControl>(), 10, FramePacing::animation, nullptr, { .open = 50ms, .wind_down = 20s }, slot);
        ASSERT_FALSE(late);
        EXPECT_EQ(late.error(), capture_init_timeout);
        // It has ended without asking for a single frame.
        EXPECT_EQ(asked->load(), 0);

        // It is still opening when the second bound passes: the start does
        // not wait for it, and its clean-up runs once it has ended.
        std::promise<void> release;
        auto released = release.get_future().share();
        std::promise<void> cleaned;
        slot = std::make_shared<CaptureInitSlot>();
        auto hung = CaptureThread::start(
            [&, released] {
                released.wait();
                return open_gif(scratch.path() / "hung.gif");
            },
            std::make_shared<CaptureControl>(), 10, FramePacing::animation, nullptr, { .open = 50ms, .wind_down = 50ms }, slot,
            [&] { cleaned.set_value(); });
        ASSERT_FALSE(hung);
        EXPECT_EQ(hung.error(), capture_init_timeout_running);
        release.set_value();
        EXPECT_EQ(cleaned.get_future().wait_for(20s), std::future_status::ready);
    }

    TEST(CaptureInitSlot, OnlyTheFirstDecisionCounts)
    {
        auto soon = std::chrono::steady_clock::now() + 5s;
        struct Case {
            const char* name;
            std::function<void(CaptureInitSlot&)> thread_side;
            std::string answer; // "" with ok: started
            bool ok;
        };
        const std::vector<Case> cases = {
            { "ready", [](CaptureInitSlot& s) { EXPECT_TRUE(s.mark_ready()); }, "", true },
            { "failed", [](CaptureInitSlot& s) { s.report_failure("no screen"); }, "no screen", false },
            { "a failure after the ready is dropped",
                [](CaptureInitSlot& s) {
                    EXPECT_TRUE(s.mark_ready());
                    s.report_failure("late");
                },
                "", true },
        };
        for (const auto& c : cases) {
            CaptureInitSlot slot;
            c.thread_side(slot);
            auto waited = slot.wait_until(soon);
            EXPECT_EQ(waited.has_value(), c.ok) << c.name;
            if (!waited)
                EXPECT_EQ(waited.error(), c.answer) << c.name;
        }
        // Given up on first: the thread's ready is refused and its text lost.
        CaptureInitSlot slot;
        auto gave_up = slot.wait_until(std::chrono::steady_clock::now());
        ASSERT_FALSE(gave_up);
        EXPECT_EQ(gave_up.error(), "");
        slot.report_failure("too late");
        EXPECT_FALSE(slot.mark_ready());
        EXPECT_EQ(slot.state(), CaptureInitSlot::State::abandoned);
    }

}
}
