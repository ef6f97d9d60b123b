#include "library/index_pool.h"

#include "library_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace orvane::library {
namespace {

    using testing::LibraryFixture;

    using testing::thread_count;

    // Saves `count` captures the scripted recogniser reads as "word <n>".
    std::vector<std::string> save_captures(LibraryFixture& f, int count)
    {
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            auto path = (f.save_dir() / fmt::format("shot{:03}.png", i)).string();
            testing::write_file(path, fmt::format("TEXT:word {}", i));
            paths.push_back(path);
        }
        return paths;
    }

    // The process's threads at most while the library's jobs run, sampled
    // until they are idle (10 s at most).
    std::size_t peak_threads_until_idle(LibraryFixture& f)
    {
        std::size_t peak = thread_count();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!f.library().jobs().wait_idle(std::chrono::milliseconds(2))
            && std::chrono::steady_clock::now() < deadline)
            peak = std::max(peak, thread_count());
        return peak;
    }

    // A worker that has ended stays a thread of the process until its exit
    // is through, which a loaded machine may put off: waits (10 s at most)
    // until the threads are back to `count`.
    bool threads_back_to(std::size_t count)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (thread_count() > count) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // The files are all queued before any is read (the recognitions wait at
    // the latch meanwhile), so no worker finds the queue empty and ends
    // while another starts: each thread counted is one the pool holds.
    TEST(IndexPool, ManyFilesAreIndexedByAtMostTheCoreCountOfThreads)
    {
        const unsigned cores = default_index_workers();
        LibraryFixture f;
        ASSERT_TRUE(f.library().open_index());
        f.recognizer.delay = std::chrono::milliseconds(15);
        const int files = int(cores) * 3 + 20;
        auto saved = save_captures(f, files);
        const std::size_t before = thread_count();
        f.recognizer.latched = true;
        for (const auto& path : saved)
            f.library().spawn_index_file(path);
        f.recognizer.open_latch();
        EXPECT_LE(peak_threads_until_idle(f), before + cores);
        EXPECT_LE(f.recognizer.most_in_flight.load(), int(cores));
        EXPECT_EQ(f.recognizer.calls.load(), files);
        for (const auto& path : saved)
            EXPECT_TRUE(f.library().index().has_row(path)) << path;

        // A backfill's files go through the same pool, queued at once.
        auto more = save_captures(f, files * 2);
        ASSERT_TRUE(threads_back_to(before)) << "the first files' workers did not end";
        f.recognizer.most_in_flight = 0;
        auto backfill = std::async(std::launch::async, [&] { f.library().backfill(); });
        std::size_t peak = thread_count();
        while (backfill.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready)
            peak = std::max(peak, thread_count());
        EXPECT_LE(peak, before + cores + 1) << "the backfill's own thread waits for the pool";
        EXPECT_LE(f.recognizer.most_in_flight.load(), int(cores));
        for (const auto& path : more)
            EXPECT_TRUE(f.library().index().has_row(path)) << path;
    }

    // Files whose recognitions take 2, 3, 6 or 12 units, read within 10 by
    // four threads: never more than the bound at once, the file too large
    // for it alone read alone, and small files several at a time.
    TEST(IndexPool, RecognitionsInFlightStayWithinTheMemoryBound)
    {
        struct Case {
            std::string name;
            std::vector<int> costs;
            int gather; // this many must be read at once
        };
        const Case cases[] = {
            { "small files", std::vector<int>(6, 3), 3 },
            { "large and small files", { 6, 2, 2, 6, 2, 6, 6, 2, 2, 2, 6, 2 }, 0 },
            { "a file too large for the bound", { 2, 2, 12, 2, 2, 12, 2 }, 0 },
        };
        constexpr int bound = 10;
        for (const auto& c : cases) {
            LibraryFixture f;
            ASSERT_TRUE(f.library().open_index());
            f.recognizer.delay = std::chrono::milliseconds(10);
            f.recognizer.gather = c.gather;
            std::vector<std::string> paths;
            for (std::size_t i = 0; i < c.costs.size(); ++i) {
                auto path = (f.save_dir() / fmt::format("shot{:02} cost {}.png", i, c.costs[i])).string();
                testing::write_file(path, fmt::format("TEXT:{}", c.costs[i]));
                paths.push_back(path);
            }
            // A recognition of 12 while another runs shows as more than 12.
            f.recognizer.weight = [](const std::string& text) { return std::stoi(text.substr(5)); };
            auto cost_of = [](const std::string& path) {
                return std::uint64_t(std::stoi(path.substr(path.rfind("cost ") + 5)));
            };
            base::TaskGroup jobs;
            IndexPool pool(f.library().index(), jobs, IndexLimits { 4, bound, cost_of });
            pool.run(paths);
            // The batch is done when its last file is; the workers still end
            // after it, and the pool must outlive them, as the library's does.
            EXPECT_TRUE(jobs.wait_idle(std::chrono::seconds(10))) << c.name;
            const bool too_large = std::ranges::count(c.costs, 12) > 0;
            EXPECT_LE(f.recognizer.most_weight_in_flight.load(), too_large ? 12 : bound) << c.name;
            EXPECT_GE(f.recognizer.most_in_flight.load(), c.gather) << c.name;
            for (const auto& path : paths)
                EXPECT_TRUE(f.library().index().has_row(path)) << c.name << ": " << path;
        }
    }

    TEST(IndexPool, AStopEndsTheWorkersAfterTheFileInHand)
    {
        LibraryFixture f;
        ASSERT_TRUE(f.library().open_index());
        f.recognizer.delay = std::chrono::milliseconds(30);
        for (const auto& path : save_captures(f, 200))
            f.library().spawn_index_file(path);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (f.recognizer.calls == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        f.library().jobs().stop();
        EXPECT_TRUE(f.library().jobs().wait_idle(std::chrono::seconds(5)));
        EXPECT_LT(f.recognizer.calls.load(), 200) << "what waited is dropped";
        const int after_stop = f.recognizer.calls;
        f.library().spawn_index_file((f.save_dir() / "late.png").string());
        EXPECT_TRUE(f.library().jobs().wait_idle(std::chrono::seconds(1)));
        EXPECT_EQ(f.recognizer.calls.load(), after_stop);
    }

    // A long page in hand is told to stop rather than read to its end, so an
    // exit waits for no recognition; nothing is written or counted against it.
    TEST(IndexPool, AStopReachesTheRecognitionInHand)
    {
        LibraryFixture f;
        ASSERT_TRUE(f.library().open_index());
        const auto held = (f.save_dir() / "long.png").string();
        testing::write_file(held, "HOLD");
        auto waiting = save_captures(f, 5);
        base::TaskGroup jobs;
        IndexPool pool(f.library().index(), jobs, 1);
        pool.add(held);
        for (const auto& path : waiting)
            pool.add(path);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (f.recognizer.in_flight == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(f.recognizer.in_flight.load(), 1);
        jobs.stop();
        EXPECT_TRUE(jobs.wait_idle(std::chrono::seconds(1))) << "the recognition in hand ran on";
        EXPECT_TRUE(f.recognizer.stopped_while_held.load());
        EXPECT_EQ(f.recognizer.calls.load(), 1) << "what waited is dropped";
        EXPECT_FALSE(f.library().index().has_row(held));
        EXPECT_EQ(f.logs.stderr_text().find("long.png"), std::string::npos) << "a stop is no failure to report";
    }

    // The models go when the last file is read, not while others are read.
    TEST(IndexPool, TheRecognizerRestsOnceTheLastFileIsRead)
    {
        LibraryFixture f;
        ASSERT_TRUE(f.library().open_index());
        f.recognizer.delay = std::chrono::milliseconds(5);
        base::TaskGroup jobs;
        IndexPool pool(f.library().index(), jobs, 3);
        pool.run(save_captures(f, 12));
        EXPECT_TRUE(jobs.wait_idle(std::chrono::seconds(5)));
        EXPECT_EQ(f.recognizer.rests.load(), 1);
        EXPECT_EQ(f.recognizer.in_flight_at_rest.load(), 0);
        pool.add((f.save_dir() / "one more.png").string());
        EXPECT_TRUE(jobs.wait_idle(std::chrono::seconds(5)));
        EXPECT_EQ(f.recognizer.rests.load(), 2) << "a single capture's indexing keeps no models either";
    }

    bool soon(const std::function<bool()>& done)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // A capture is handed over by its save and found again, still without a
    // row, by the watcher's catch-up, while it waits for a worker or is being
    // read, or as its worker lets it go (the catch-up looked before the row
    // was written): it is read once. Handed over again while it is read, it
    // may have been rewritten since: it is read again.
    TEST(IndexPool, AFileAskedForAgainBeforeItsRowIsWrittenIsReadOnce)
    {
        enum class Asked { while_waiting, while_read, once_read };
        struct Case {
            std::string name;
            Asked asked;
            bool by_backfill; // else by another save
            int reads;
        };
        const Case cases[] = {
            { "a backfill while it waits", Asked::while_waiting, true, 1 },
            { "a backfill while it is read", Asked::while_read, true, 1 },
            { "a backfill that listed it before its row was written", Asked::once_read, true, 1 },
            { "another save while it waits", Asked::while_waiting, false, 1 },
            { "another save while it is read", Asked::while_read, false, 2 },
        };
        for (const auto& c : cases) {
            LibraryFixture f;
            ASSERT_TRUE(f.library().open_index());
            auto paths = save_captures(f, 2);
            const auto& ahead = paths[0];
            const auto& capture = paths[1];
            f.recognizer.latched = true;
            base::TaskGroup jobs;
            IndexPool pool(f.library().index(), jobs, 1);
            const bool waits = c.asked == Asked::while_waiting;
            if (waits)
                pool.add(ahead);
            pool.add(capture);
            ASSERT_TRUE(soon([&] { return f.recognizer.in_flight == 1; })) << c.name;
            if (c.asked == Asked::once_read) {
                f.recognizer.open_latch();
                ASSERT_TRUE(jobs.wait_idle(std::chrono::seconds(5))) << c.name;
            }
            std::future<void> backfill;
            if (c.by_backfill)
                backfill = std::async(std::launch::async, [&] { pool.run({ capture }); });
            else
                pool.add(capture);
            // A batch of nothing to queue returns at once, before the file in
            // hand is read; one that queued the capture again waits for it.
            if (backfill.valid())
                backfill.wait_for(std::chrono::seconds(2));
            f.recognizer.open_latch();
            if (backfill.valid())
                backfill.get();
            EXPECT_TRUE(jobs.wait_idle(std::chrono::seconds(5))) << c.name;
            EXPECT_EQ(f.recognizer.calls.load() - (waits ? 1 : 0), c.reads) << c.name;
            EXPECT_TRUE(f.library().index().has_row(capture)) << c.name;
        }
    }

    TEST(IndexPool, ABatchReturnsOnceEachOfItsFilesIsDone)
    {
        LibraryFixture f;
        ASSERT_TRUE(f.library().open_index());
        base::TaskGroup jobs;
        IndexPool pool(f.library().index(), jobs, 2);
        auto paths = save_captures(f, 9);
        pool.run(paths);
        for (const auto& path : paths)
            EXPECT_TRUE(f.library().index().has_row(path)) << path;
        pool.run({});
        jobs.stop();
        // Nothing runs after the stop; a batch then returns without waiting.
        auto late = save_captures(f, 12);
        pool.run({ late.back() });
        EXPECT_TRUE(jobs.wait_idle(std::chrono::seconds(2)));
        EXPECT_FALSE(f.library().index().has_row(late.back()));
    }

}
}
