#include "app/log_support.h"
#include "base/threads.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fmt/format.h>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <regex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace orvane::base {
namespace {

    using namespace std::chrono_literals;
    using orvane::testing::FakeClock;
    using orvane::testing::ScratchLogs;

    // The "[supervisor] …" lines of the panic log, without their time stamps.
    std::vector<std::string> supervisor_lines(const ScratchLogs& logs)
    {
        std::vector<std::string> lines;
        std::istringstream content(logs.read(panic_log_file));
        for (std::string line; std::getline(content, line);) {
            auto tag = line.find("[supervisor] ");
            if (tag != std::string::npos)
                lines.push_back(line.substr(tag));
        }
        return lines;
    }

    struct JobRun {
        std::chrono::milliseconds duration;
        bool fails;
    };

    struct ScriptedJob {
        std::vector<JobRun> runs; // after the script: fail at once, forever
        FakeClock* clock;
        std::shared_ptr<int> count = std::make_shared<int>(0);

        void operator()() const
        {
            JobRun run = static_cast<std::size_t>(*count) < runs.size() ? runs[*count] : JobRun { 0ms, true };
            ++*count;
            clock->advance(run.duration);
            if (run.fails)
                throw std::runtime_error("job failed");
        }
    };

    std::vector<std::chrono::milliseconds> seconds(std::initializer_list<int> values)
    {
        std::vector<std::chrono::milliseconds> out;
        for (int value : values)
            out.push_back(std::chrono::seconds(value));
        return out;
    }

    std::string restart(int number, int wait_s)
    {
        return fmt::format("[supervisor] ov-job panicked; restart #{} in {}s", number, wait_s);
    }

    const std::string give_up
        = "[supervisor] ov-job crash-looping (10 consecutive fast fails) \u2014 GIVING UP; "
          "subsystem stays down until app restart";

    TEST(Supervisor, RestartPolicy)
    {
        struct Case {
            const char* name;
            std::vector<JobRun> runs;
            std::vector<std::chrono::milliseconds> waits;
            std::vector<std::string> lines;
            int run_count;
        };
        const JobRun fast_fail { 0ms, true };
        const Case cases[] = {
            { "returns at once", { { 5ms, false } }, {}, {}, 1 },
            { "always fails at once", {}, seconds({ 2, 4, 8, 16, 32, 64, 64, 64, 64 }),
                { restart(1, 2), restart(2, 4), restart(3, 8), restart(4, 16), restart(5, 32), restart(6, 64),
                    restart(7, 64), restart(8, 64), restart(9, 64), give_up },
                10 },
            { "fails after 45 s, then at once", { { 45s, true }, fast_fail, { 0ms, false } },
                seconds({ 1, 2 }),
                { restart(1, 1), restart(2, 2),
                    "[supervisor] ov-job exited normally after 2 restart(s); not restarting" },
                3 },
            { "exactly 30 s is not fast", { fast_fail, { 30s, true }, { 0ms, false } }, seconds({ 2, 1 }),
                { restart(1, 2), restart(2, 1),
                    "[supervisor] ov-job exited normally after 2 restart(s); not restarting" },
                3 },
            { "just under 30 s is fast", { fast_fail, { 29'999ms, true }, { 0ms, false } }, seconds({ 2, 4 }),
                { restart(1, 2), restart(2, 4),
                    "[supervisor] ov-job exited normally after 2 restart(s); not restarting" },
                3 },
            // A long run resets the count but not the restart number: 9 fast
            // failures, one long one, then ten more fast ones give up.
            { "long run in between",
                { fast_fail, fast_fail, fast_fail, fast_fail, fast_fail, fast_fail, fast_fail, fast_fail,
                    fast_fail, { 60s, true } },
                seconds({ 2, 4, 8, 16, 32, 64, 64, 64, 64, 1, 2, 4, 8, 16, 32, 64, 64, 64, 64 }),
                { restart(1, 2), restart(2, 4), restart(3, 8), restart(4, 16), restart(5, 32), restart(6, 64),
                    restart(7, 64), restart(8, 64), restart(9, 64), restart(10, 1), restart(11, 2),
                    restart(12, 4), restart(13, 8), restart(14, 16), restart(15, 32), restart(16, 64),
                    restart(17, 64), restart(18, 64), restart(19, 64), give_up },
                20 },
        };
        for (auto& c : cases) {
            SCOPED_TRACE(c.name);
            ScratchLogs logs;
            FakeClock clock;
            ScriptedJob job { c.runs, &clock };
            ::testing::internal::CaptureStderr();
            supervise_loop("ov-job", job, clock);
            ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(clock.sleeps(), c.waits);
            EXPECT_EQ(supervisor_lines(logs), c.lines);
            EXPECT_EQ(*job.count, c.run_count);
        }
    }

    TEST(Supervisor, PanicEntryComesBeforeTheSupervisorLine)
    {
        ScratchLogs logs;
        FakeClock clock;
        ScriptedJob job { { { 0ms, true }, { 0ms, false } }, &clock };
        ::testing::internal::CaptureStderr();
        supervise_loop("ov-job", job, clock);
        ::testing::internal::GetCapturedStderr();
        auto content = logs.read(panic_log_file);
        auto panic_at = content.find("PANIC v" ORVANE_VERSION " thread=");
        auto restart_at = content.find(restart(1, 2));
        ASSERT_NE(panic_at, std::string::npos);
        ASSERT_NE(restart_at, std::string::npos);
        EXPECT_LT(panic_at, restart_at);
    }

    TEST(Supervisor, LongNameIsKeptWholeAndCutForTheOs)
    {
        ScratchLogs logs;
        FakeClock clock;
        struct Seen {
            std::mutex mutex;
            std::condition_variable done;
            std::string full_name, os_name;
            bool finished = false;
        };
        auto seen = std::make_shared<Seen>();
        auto runs = std::make_shared<int>(0);
        ::testing::internal::CaptureStderr();
        spawn_supervised(
            "ov-mouse-hook-pump",
            [seen, runs] {
                if (++*runs == 1)
                    throw std::runtime_error("hook lost");
                char os_name[32] = {};
                pthread_getname_np(pthread_self(), os_name, sizeof os_name);
                std::lock_guard lock(seen->mutex);
                seen->full_name = current_thread_name();
                seen->os_name = os_name;
                seen->finished = true;
                seen->done.notify_all();
            },
            clock);
        {
            std::unique_lock lock(seen->mutex);
            ASSERT_TRUE(seen->done.wait_for(lock, 10s, [&] { return seen->finished; }));
        }
        std::this_thread::sleep_for(50ms); // the normal-exit line follows the last run
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(seen->full_name, "ov-mouse-hook-pump");
        EXPECT_EQ(seen->os_name, "ov-mouse-hook-p");
        EXPECT_THAT(logs.read(panic_log_file),
            ::testing::HasSubstr("PANIC v" ORVANE_VERSION " thread=ov-mouse-hook-pump at "));
        EXPECT_THAT(supervisor_lines(logs),
            ::testing::ElementsAre("[supervisor] ov-mouse-hook-pump panicked; restart #1 in 2s",
                "[supervisor] ov-mouse-hook-pump exited normally after 1 restart(s); not restarting"));
    }

    // A one-shot gate the test opens.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;

        void release()
        {
            std::lock_guard lock(mutex);
            open = true;
            changed.notify_all();
        }
        bool wait(std::chrono::milliseconds limit)
        {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, limit, [&] { return open; });
        }
    };

    // A stop wakes a sleeping job at once, which then skips its work; later
    // jobs are dropped unrun.
    TEST(TaskGroup, StopWakesSleepersAndDropsLaterJobs)
    {
        TaskGroup jobs;
        auto asleep = std::make_shared<Gate>();
        auto worked = std::make_shared<std::atomic<int>>(0);
        jobs.start("ov-test-sleeper", [asleep, worked, sleep = jobs.sleeper()] {
            asleep->release();
            if (sleep(60s))
                ++*worked;
        });
        ASSERT_TRUE(asleep->wait(10s));
        auto stopped_at = std::chrono::steady_clock::now();
        jobs.stop();
        EXPECT_TRUE(jobs.wait_idle(10s));
        EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 30s);
        jobs.start("ov-test-late", [worked] { ++*worked; });
        jobs.start_unnamed([worked] { ++*worked; });
        EXPECT_TRUE(jobs.wait_idle(0ms));
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(worked->load(), 0);
        EXPECT_FALSE(jobs.sleeper()(0ms));
    }

    // A nudge ends a wait whose condition now holds, and only that one; the
    // stop ends every wait and says so.
    TEST(TaskGroup, ANudgeWakesTheWaitWhoseConditionHolds)
    {
        TaskGroup jobs;
        std::atomic<bool> mine = false, other = false;
        auto answers = std::make_shared<std::vector<std::pair<std::string, bool>>>();
        std::mutex answers_mutex;
        auto wait_on = [&](std::string name, std::atomic<bool>& flag) {
            jobs.start(name, [&, name, wait = jobs.waiter()] {
                bool going_on = wait(60s, [&] { return flag.load(); });
                std::lock_guard lock(answers_mutex);
                answers->emplace_back(name, going_on);
            });
        };
        wait_on("ov-test-mine", mine);
        wait_on("ov-test-other", other);
        // Set before a wait began or during it, the condition ends only that wait.
        mine = true;
        jobs.nudge();
        auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            {
                std::lock_guard lock(answers_mutex);
                if (!answers->empty())
                    break;
            }
            std::this_thread::sleep_for(5ms);
        }
        {
            std::lock_guard lock(answers_mutex);
            EXPECT_EQ(*answers, (std::vector<std::pair<std::string, bool>> { { "ov-test-mine", true } }));
        }
        jobs.stop();
        EXPECT_TRUE(jobs.wait_idle(10s));
        EXPECT_EQ(answers->back(), (std::pair<std::string, bool> { "ov-test-other", false }));
        EXPECT_FALSE(jobs.waiter()(0ms, [] { return true; }));
    }

    // The owner's wait is bounded; a job that outlives the group still ends
    // cleanly, and its sleep reports the stop.
    TEST(TaskGroup, JobOutlivingTheGroupEndsCleanly)
    {
        auto release = std::make_shared<Gate>();
        auto ended = std::make_shared<Gate>();
        auto slept = std::make_shared<std::atomic<int>>(-1);
        {
            TaskGroup jobs;
            jobs.start_unnamed([release, ended, slept, sleep = jobs.sleeper()] {
                release->wait(10s);
                *slept = sleep(1ms) ? 1 : 0;
                ended->release();
            });
            EXPECT_FALSE(jobs.wait_idle(20ms));
        }
        release->release();
        ASSERT_TRUE(ended->wait(10s));
        EXPECT_EQ(slept->load(), 0);
    }

    // An owner's state handed to the group at the end of its wait: kept for
    // the job still running, which reads it after the owner is gone, and let
    // go once that job ends; with no job left, it goes at once. The state
    // holds the group itself, as an owner's does.
    TEST(TaskGroup, AStateLeftToTheJobsGoesWithTheLastOfThem)
    {
        struct Owner {
            TaskGroup jobs;
            std::atomic<int> value { 7 };
            ~Owner() { value = -1; }
        };
        auto release = std::make_shared<Gate>();
        auto read = std::make_shared<std::atomic<int>>(0);
        auto owner = std::make_shared<Owner>();
        std::weak_ptr<Owner> seen = owner;
        owner->jobs.start("ov-test-late", [release, read, state = owner.get()] {
            release->wait(10s);
            *read = state->value.load();
        });
        auto& jobs = owner->jobs;
        jobs.stop();
        EXPECT_FALSE(jobs.wait_idle_or_leave(20ms, std::move(owner)));
        EXPECT_FALSE(seen.expired()) << "kept while its job runs";
        release->release();
        auto until = std::chrono::steady_clock::now() + 10s;
        while (!seen.expired() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(seen.expired()) << "let go when its job ended";
        EXPECT_EQ(read->load(), 7);

        auto idle = std::make_shared<Owner>();
        std::weak_ptr<Owner> idle_seen = idle;
        auto& idle_jobs = idle->jobs;
        EXPECT_TRUE(idle_jobs.wait_idle_or_leave(0ms, std::move(idle)));
        EXPECT_TRUE(idle_seen.expired());
    }

    TEST(ThreadsDeathTest, SpawnFailureIsLoggedAndTheJobDropped)
    {
        ScratchLogs logs;
        // Threads that libraries started in this process (WebKit starts one
        // when it loads) leave their stacks in the C library's cache in the
        // forked child, where a new thread would reuse them without a new
        // mapping; blocking threads take them up first.
        auto others = std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                          std::filesystem::directory_iterator {})
            - 1;
        EXPECT_EXIT(
            {
                for (long i = 0; i < others; ++i)
                    std::thread([] { ::pause(); }).detach();
                // No room left for another thread's stack.
                struct rlimit limit { };
                std::ifstream statm("/proc/self/statm");
                std::size_t pages = 0;
                statm >> pages;
                limit.rlim_cur = limit.rlim_max = pages * ::sysconf(_SC_PAGESIZE) + 1024 * 1024;
                ::setrlimit(RLIMIT_AS, &limit);
                auto named = spawn_named("ov-selfcheck", [] { std::_Exit(9); });
                // A job that can only be moved goes before the return, so
                // what waits on its promise learns at once.
                std::promise<void> promise;
                auto answer = promise.get_future();
                auto moved = spawn_named("ov-part-close", [promise = std::move(promise)] { std::_Exit(9); });
                bool gone = answer.wait_for(0s) == std::future_status::ready;
                spawn_supervised("ov-clip-monitor", [] { std::_Exit(9); });
                std::this_thread::sleep_for(100ms);
                bool told = !named && !named.error().empty() && !moved && !moved.error().empty();
                std::_Exit(told && gone ? 0 : 3);
            },
            ::testing::ExitedWithCode(0), "");
        auto content = logs.read(panic_log_file);
        std::regex lines(R"(\S+ \S+ pid=\d+ spawn_named\(ov-selfcheck\) FAILED: \S[^\n]*\n)"
                         R"(\S+ \S+ pid=\d+ spawn_named\(ov-part-close\) FAILED: \S[^\n]*\n)"
                         R"(\S+ \S+ pid=\d+ spawn_supervised\(ov-clip-monitor\) FAILED: \S[^\n]*\n)");
        EXPECT_TRUE(std::regex_match(content, lines)) << content;
    }

}
}
