#include "image/row_bands.h"

#include "base/threads.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace orvane::image {
namespace {

    TEST(ForEachRowBand, CoversEveryRowOnceInWholeConsecutiveBands)
    {
        struct Case {
            std::uint32_t rows;
            std::size_t units_per_row;
        };
        // Small work, one row, rows fewer than threads, and work large enough
        // for every thread, with a row count that does not divide evenly.
        for (const Case c : { Case { 10, 10 }, Case { 1, 1 << 24 }, Case { 3, 1 << 24 }, Case { 1001, 4096 } }) {
            SCOPED_TRACE(c.rows);
            std::vector<std::atomic<int>> seen(c.rows);
            std::mutex lock;
            std::vector<std::pair<std::uint32_t, std::uint32_t>> bands;
            for_each_row_band(c.rows, c.units_per_row, [&](std::uint32_t first, std::uint32_t end) {
                ASSERT_LT(first, end);
                for (std::uint32_t y = first; y < end; ++y)
                    ++seen[y];
                const std::lock_guard guard(lock);
                bands.emplace_back(first, end);
            });
            for (std::uint32_t y = 0; y < c.rows; ++y)
                EXPECT_EQ(seen[y], 1) << "row " << y;
            std::ranges::sort(bands);
            for (std::size_t i = 1; i < bands.size(); ++i)
                EXPECT_EQ(bands[i - 1].second, bands[i].first);
            EXPECT_LE(bands.size(), 8u);
        }
        bool called = false;
        for_each_row_band(0, 100, [&](std::uint32_t, std::uint32_t) { called = true; });
        EXPECT_FALSE(called) << "no rows, no work";
    }

    TEST(ForEachRowBand, SmallWorkStaysOnTheCallingThread)
    {
        std::set<std::thread::id> threads;
        for_each_row_band(100, 100, [&](std::uint32_t, std::uint32_t) { threads.insert(std::this_thread::get_id()); });
        EXPECT_EQ(threads, std::set<std::thread::id> { std::this_thread::get_id() });
    }

    // A process pinned to fewer cores than the machine has (as a busy
    // desktop's tools may be) gets no more bands than it can run at once.
    TEST(ForEachRowBand, APinnedCallerGetsABandPerCoreItMayRunOn)
    {
        cpu_set_t saved;
        ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
        int first_core = 0;
        while (!CPU_ISSET(first_core, &saved))
            ++first_core;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first_core, &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        EXPECT_EQ(base::usable_cores(), 1u);
        std::atomic<int> bands = 0;
        for_each_row_band(64, 1 << 20, [&](std::uint32_t, std::uint32_t) { ++bands; });
        ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
        EXPECT_EQ(bands.load(), 1);
        EXPECT_EQ(base::usable_cores(), unsigned(CPU_COUNT(&saved)));
    }

    TEST(ForEachRowBand, AFailingBandIsRethrownAfterTheOthersEnded)
    {
        std::atomic<int> finished = 0;
        const std::uint32_t rows = 64;
        auto run = [&] {
            for_each_row_band(rows, 1 << 20, [&](std::uint32_t first, std::uint32_t end) {
                if (first == 0)
                    throw std::runtime_error("band failed");
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                finished += int(end - first);
            });
        };
        EXPECT_THROW(run(), std::runtime_error);
        // Every other band ran to its end before the failure reached the caller
        // (none of them is left touching the caller's buffers).
        // The first band is rows / bands long, one band per usable core up to 8.
        const unsigned bands = std::min(base::usable_cores(), 8u);
        EXPECT_EQ(finished.load(), int(rows - rows / bands));
    }

}
}
