#include "shell/taskbar_progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace orvane::shell {
namespace {

    using namespace std::chrono_literals;
    using platform::TaskbarProgressMode;
    using Clock = std::chrono::steady_clock;

    constexpr auto k_bound = 3s;

    std::uint32_t word(bool overlay, TaskbarProgressMode mode, std::uint8_t percent)
    {
        return TaskbarState { overlay, mode, percent }.word();
    }

    TEST(TaskbarState, CombinesTheEntriesIntoOneState)
    {
        struct Case {
            const char* name;
            std::vector<ProgressCounts> entries;
            bool session;
            TaskbarState expected;
        };
        const std::vector<Case> cases = {
            { "no operation", {}, false, { false, TaskbarProgressMode::none, 0 } },
            { "extent unknown", { { 3, 0 } }, false, { false, TaskbarProgressMode::indeterminate, 0 } },
            { "half and whole", { { 1, 2 }, { 4, 4 } }, false, { false, TaskbarProgressMode::normal, 75 } },
            { "unknown beside a fifth", { { 9, 0 }, { 1, 5 } }, false, { false, TaskbarProgressMode::normal, 20 } },
            { "done past total", { { 7, 5 } }, false, { false, TaskbarProgressMode::normal, 100 } },
            { "a third rounds down", { { 1, 3 } }, false, { false, TaskbarProgressMode::normal, 33 } },
            { "recording alone", {}, true, { true, TaskbarProgressMode::none, 0 } },
            { "recording and a bar", { { 0, 10 } }, true, { true, TaskbarProgressMode::normal, 0 } },
        };
        for (const auto& c : cases) {
            EXPECT_EQ(taskbar_state_of(c.entries, c.session), c.expected) << c.name;
            EXPECT_EQ(TaskbarState::from_word(c.expected.word()), c.expected) << c.name;
        }
        // Bit 0 the mark, bits 8-15 the mode, bits 16-23 the percent.
        EXPECT_EQ(word(true, TaskbarProgressMode::normal, 75), 0x4b0201u);
        EXPECT_EQ(word(false, TaskbarProgressMode::indeterminate, 0), 0x100u);
    }

    // The words the hook was given, with when.
    class AppliedWords {
    public:
        TaskbarApply hook()
        {
            return [this](std::uint32_t word) {
                std::lock_guard lock(m_mutex);
                m_words.push_back(word);
                m_times.push_back(Clock::now());
                m_changed.notify_all();
            };
        }
        std::vector<std::uint32_t> words() const
        {
            std::lock_guard lock(m_mutex);
            return m_words;
        }
        std::vector<Clock::time_point> times() const
        {
            std::lock_guard lock(m_mutex);
            return m_times;
        }
        bool wait_for_count(std::size_t count, std::chrono::milliseconds bound) const
        {
            std::unique_lock lock(m_mutex);
            return m_changed.wait_for(lock, bound, [&] { return m_words.size() >= count; });
        }

    private:
        mutable std::mutex m_mutex;
        mutable std::condition_variable m_changed;
        std::vector<std::uint32_t> m_words;
        std::vector<Clock::time_point> m_times;
    };

    class TaskbarSender : public ::testing::Test {
    protected:
        TaskbarSender() { progress.set_hook(applied.hook()); }

        // The words applied since the last call, once the sender is idle.
        std::vector<std::uint32_t> settle()
        {
            EXPECT_TRUE(progress.wait_idle(k_bound));
            auto all = applied.words();
            std::vector<std::uint32_t> fresh(all.begin() + std::ptrdiff_t(seen), all.end());
            seen = all.size();
            return fresh;
        }

        AppliedWords applied;
        std::atomic<bool> session { false };
        TaskbarProgress progress { [this] { return session.load(); } };
        std::size_t seen = 0;
    };

    TEST_F(TaskbarSender, FirstPassAppliesOnceAndIdenticalUpdatesApplyNothing)
    {
        progress.ensure_sender(TaskbarPass::plain);
        EXPECT_EQ(settle(), std::vector<std::uint32_t> { 0 });
        progress.ensure_sender(TaskbarPass::plain);
        EXPECT_TRUE(settle().empty());

        auto scope = progress.begin("process");
        scope.set(1, 4);
        EXPECT_EQ(settle().back(), word(false, TaskbarProgressMode::normal, 25));
        for (int i = 0; i < 5; ++i) {
            scope.set(1, 4);
            EXPECT_TRUE(settle().empty()) << "update " << i;
        }
        // Forced: the same state once more.
        progress.ensure_sender(TaskbarPass::forced);
        EXPECT_EQ(settle(), std::vector<std::uint32_t> { word(false, TaskbarProgressMode::normal, 25) });
    }

    TEST_F(TaskbarSender, EndedEntriesLeaveTheMeanAndTheLastOneClears)
    {
        auto first = progress.begin("rename");
        auto second = progress.begin("combine");
        first.set(1, 2);
        second.set(2, 2);
        EXPECT_EQ(settle().back(), word(false, TaskbarProgressMode::normal, 75));
        second.end();
        EXPECT_EQ(settle().back(), word(false, TaskbarProgressMode::normal, 50));
        taskbar_progress_end(first);
        EXPECT_EQ(settle().back(), 0u);
        first.set(2, 2); // an ended scope reports nothing
        EXPECT_TRUE(settle().empty());
    }

    TEST_F(TaskbarSender, RecordingAloneShowsOnlyTheMark)
    {
        progress.ensure_sender(TaskbarPass::plain);
        settle();
        session = true;
        progress.ensure_sender(TaskbarPass::plain);
        EXPECT_EQ(settle(), std::vector<std::uint32_t> { word(true, TaskbarProgressMode::none, 0) });
        session = false;
        progress.ensure_sender(TaskbarPass::plain);
        EXPECT_EQ(settle(), std::vector<std::uint32_t> { 0 });
    }

    TEST_F(TaskbarSender, RefreshAppliesTwiceAbout400MsApart)
    {
        progress.ensure_sender(TaskbarPass::plain);
        settle();
        progress.spawn_refresh();
        ASSERT_TRUE(applied.wait_for_count(seen + 2, k_bound));
        auto times = applied.times();
        auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(times[seen + 1] - times[seen]);
        EXPECT_GE(gap.count(), 380);
        EXPECT_LT(gap.count(), 1500);
        EXPECT_EQ(settle(), (std::vector<std::uint32_t> { 0, 0 }));
    }

    TEST_F(TaskbarSender, AfterShutDownRequestsAreTakenButNothingIsApplied)
    {
        session = true;
        auto scope = progress.begin("save");
        scope.set(1, 2);
        EXPECT_EQ(settle().back(), word(true, TaskbarProgressMode::normal, 50));
        progress.shut_down();
        EXPECT_EQ(settle(), std::vector<std::uint32_t> { 0 });
        scope.set(2, 2);
        progress.ensure_sender(TaskbarPass::forced);
        progress.spawn_refresh();
        EXPECT_FALSE(applied.wait_for_count(seen + 1, 700ms));
        EXPECT_TRUE(settle().empty());
    }

    TEST_F(TaskbarSender, ThrowInsideAnOperationLeavesNoEntry)
    {
        auto operation = [this] {
            auto scope = progress.begin("process");
            scope.set(3, 10);
            throw std::runtime_error("decoder gave up");
        };
        EXPECT_THROW(operation(), std::runtime_error);
        EXPECT_EQ(settle().back(), 0u);
        EXPECT_FALSE(taskbar_thread_state());

        // A scope moved out of its operation still ends exactly once.
        auto moved = [this] {
            auto scope = progress.begin("combine");
            scope.set(1, 1);
            return scope;
        }();
        EXPECT_EQ(settle().back(), word(false, TaskbarProgressMode::normal, 100));
        moved = ProgressScope();
        EXPECT_EQ(settle().back(), 0u);
    }

    TEST_F(TaskbarSender, ThreadStateReportsIntoTheThreadsOwnEntry)
    {
        EXPECT_FALSE(taskbar_thread_state());
        auto scope = progress.begin("recover");
        auto report = taskbar_thread_state();
        ASSERT_TRUE(report);
        (*report)(3, 4);
        EXPECT_EQ(settle().back(), word(false, TaskbarProgressMode::normal, 75));

        bool other_has_one = true;
        std::thread([&] { other_has_one = taskbar_thread_state().has_value(); }).join();
        EXPECT_FALSE(other_has_one);

        scope.end();
        EXPECT_FALSE(taskbar_thread_state());
        EXPECT_EQ(settle(), std::vector<std::uint32_t> { 0 });
        (*report)(4, 4); // the ended entry is off the list: nothing shows
        EXPECT_TRUE(settle().empty());
    }

    TEST_F(TaskbarSender, OperationsOnManyThreadsEndCleared)
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([this] {
                auto scope = progress.begin("process");
                for (std::uint64_t i = 0; i <= 200; ++i)
                    scope.set(i, 200);
            });
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(settle().back(), 0u);
    }

    TEST(TaskbarLink, OutlivesItsProgressAndAnEmptyOneDoesNothing)
    {
        TaskbarLink link;
        {
            TaskbarProgress progress({});
            link = progress.link();
        }
        auto scope = link.start("rename");
        scope.set(1, 2);
        link.changed();
        TaskbarLink empty;
        empty.start("save").set(1, 1);
        empty.changed();
        EXPECT_FALSE(taskbar_thread_state());
    }

}
}
