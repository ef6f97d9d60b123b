#include "library/watcher.h"

#include "library_support.h"

#include <gtest/gtest.h>

namespace orvane::library {
namespace {

    using namespace std::chrono_literals;

    TEST(Watcher, ABurstOfFiftyFilesSettlesOnce)
    {
        testing::ScratchFolder folder;
        testing::ScratchLogs logs;
        base::TaskGroup jobs;
        std::atomic<int> settled { 0 };
        std::atomic<std::int64_t> settled_at { 0 };
        LibraryWatcher watcher({ .folder = [&]() -> std::expected<fs::path, std::string> { return folder.path() / "shots"; },
                                   .settled =
                                       [&] {
                                           settled_at = std::chrono::steady_clock::now().time_since_epoch().count();
                                           ++settled;
                                       } },
            jobs);
        watcher.start();
        EXPECT_TRUE(fs::is_directory(folder.path() / "shots")); // created when missing
        EXPECT_NE(logs.stderr_text().find("[watch] library watching "), std::string::npos);
        for (int i = 0; i < 50; ++i)
            testing::write_file(folder.path() / "shots" / fmt::format("f{}.png", i), "x");
        auto last_write = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(1200ms);
        EXPECT_EQ(settled.load(), 1);
        EXPECT_GE(watcher.events(), 50u);
        auto waited = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(settled_at.load())) - last_write;
        EXPECT_GE(waited, 300ms);

        // Sub-folders are not watched.
        fs::create_directories(folder.path() / "shots" / "inner");
        std::this_thread::sleep_for(600ms);
        int before = settled.load();
        testing::write_file(folder.path() / "shots" / "inner" / "deep.png", "x");
        std::this_thread::sleep_for(600ms);
        EXPECT_EQ(settled.load(), before);
        jobs.stop();
        jobs.wait_idle(2s);
    }

    TEST(Watcher, AFolderThatCannotBeWatchedKeepsThePreviousWatch)
    {
        testing::ScratchFolder folder;
        testing::ScratchLogs logs;
        base::TaskGroup jobs;
        std::atomic<int> settled { 0 };
        fs::path target = folder.path() / "first";
        LibraryWatcher watcher({ .folder = [&]() -> std::expected<fs::path, std::string> { return target; },
                                   .settled = [&] { ++settled; } },
            jobs);
        watcher.start();
        testing::write_file(folder.path() / "blocker", "a file, not a folder");
        target = folder.path() / "blocker";
        watcher.start();
        EXPECT_NE(logs.stderr_text().find("[watch] failed to watch "), std::string::npos);
        testing::write_file(folder.path() / "first" / "a.png", "x");
        std::this_thread::sleep_for(800ms);
        EXPECT_EQ(settled.load(), 1);
        jobs.stop();
        jobs.wait_idle(2s);
    }

}
}
