#include "library/watcher.h"

#include "library_support.h"

#include <gtest/gtest.h>

#include <optional>

namespace orvane::library {
namespace {

    using namespace std::chrono_literals;

    // A scratch folder and a watcher on `folder` (the scratch folder when
    // empty), whose jobs end before it goes.
    struct WatchBench {
        explicit WatchBench(std::function<void()> settled, std::chrono::milliseconds quiet = 350ms,
            std::function<fs::path()> folder_now = {})
        {
            if (!folder_now)
                folder_now = [this] { return folder.path(); };
            watcher.emplace(WatcherHooks { .folder = [folder_now]() -> std::expected<fs::path, std::string> { return folder_now(); },
                                .settled = std::move(settled),
                                .quiet = quiet },
                jobs);
        }
        ~WatchBench()
        {
            jobs.stop();
            jobs.wait_idle(2s);
        }

        testing::ScratchFolder folder;
        testing::ScratchLogs logs;
        base::TaskGroup jobs;
        std::optional<LibraryWatcher> watcher;
    };

    // One wait runs for the whole burst, not one thread per event.
    TEST(Watcher, ABurstOfFiftyFilesSettlesOnceOnOneThread)
    {
        std::atomic<int> settled { 0 };
        std::atomic<std::int64_t> settled_at { 0 };
        fs::path shots;
        WatchBench bench(
            [&] {
                settled_at = std::chrono::steady_clock::now().time_since_epoch().count();
                ++settled;
            },
            350ms, [&] { return shots; });
        shots = bench.folder.path() / "shots";
        bench.watcher->start();
        EXPECT_TRUE(fs::is_directory(shots)); // created when missing
        EXPECT_NE(bench.logs.stderr_text().find("[watch] library watching "), std::string::npos);
        const std::size_t before = testing::thread_count();
        std::size_t peak = before;
        for (int i = 0; i < 50; ++i) {
            testing::write_file(shots / fmt::format("f{}.png", i), "x");
            peak = std::max(peak, testing::thread_count());
        }
        auto last_write = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(1200ms);
        EXPECT_EQ(settled.load(), 1);
        EXPECT_GE(bench.watcher->events(), 50u);
        auto waited = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(settled_at.load())) - last_write;
        EXPECT_GE(waited, 300ms);
        EXPECT_LE(peak, before + 1);

        // Sub-folders are not watched.
        fs::create_directories(shots / "inner");
        std::this_thread::sleep_for(600ms);
        int settled_before = settled.load();
        testing::write_file(shots / "inner" / "deep.png", "x");
        std::this_thread::sleep_for(600ms);
        EXPECT_EQ(settled.load(), settled_before);
    }

    // A file that arrives while the library catches up (a backfill already
    // past its listing) is caught up with after it, never beside it.
    TEST(Watcher, EventsDuringACatchUpAreCaughtUpWithAfterIt)
    {
        std::atomic<int> settled { 0 };
        std::atomic<int> running { 0 };
        std::atomic<int> most_running { 0 };
        fs::path late;
        WatchBench bench(
            [&] {
                most_running = std::max(most_running.load(), ++running);
                if (++settled == 1)
                    testing::write_file(late, "x");
                std::this_thread::sleep_for(500ms);
                --running;
            },
            100ms);
        late = bench.folder.path() / "late.png";
        bench.watcher->start();
        testing::write_file(bench.folder.path() / "first.png", "x");
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!(settled == 2 && running == 0) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(settled.load(), 2);
        EXPECT_EQ(most_running.load(), 1);
    }

    TEST(Watcher, AFolderThatCannotBeWatchedKeepsThePreviousWatch)
    {
        std::atomic<int> settled { 0 };
        fs::path target;
        WatchBench bench([&] { ++settled; }, 350ms, [&] { return target; });
        target = bench.folder.path() / "first";
        bench.watcher->start();
        testing::write_file(bench.folder.path() / "blocker", "a file, not a folder");
        target = bench.folder.path() / "blocker";
        bench.watcher->start();
        EXPECT_NE(bench.logs.stderr_text().find("[watch] failed to watch "), std::string::npos);
        testing::write_file(bench.folder.path() / "first" / "a.png", "x");
        std::this_thread::sleep_for(800ms);
        EXPECT_EQ(settled.load(), 1);
    }

}
}
