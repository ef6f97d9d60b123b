#include "platform/memory_hints.h"

#include "resident_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace orvane::platform {
namespace {

    constexpr std::size_t screen_bytes = 1920u * 1080u * 4u;

    // Whether every whole page of the buffer is already backed by memory.
    bool all_pages_resident(const std::vector<std::uint8_t>& buffer)
    {
        const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
        const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
        const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
        const std::uintptr_t end = (begin + buffer.size()) & ~(page - 1);
        std::vector<unsigned char> resident((end - first) / page);
        if (::mincore(reinterpret_cast<void*>(first), end - first, resident.data()) != 0)
            return false;
        return std::ranges::all_of(resident, [](unsigned char bit) { return (bit & 1) != 0; });
    }

    TEST(ReadyBuffers, EachPreparedBufferIsHandedOnceZeroedWithItsPagesInPlace)
    {
        prepare_ready_buffers(screen_bytes, 2);
        for (int taken = 0; taken < 2; ++taken) {
            auto buffer = take_ready_buffer(screen_bytes);
            ASSERT_EQ(buffer.size(), screen_bytes);
            EXPECT_TRUE(all_pages_resident(buffer));
            EXPECT_TRUE(std::ranges::all_of(buffer, [](std::uint8_t byte) { return byte == 0; }));
        }
        EXPECT_TRUE(take_ready_buffer(screen_bytes).empty()) << "a third buffer out of two prepared";
    }

    TEST(ReadyBuffers, ASizeNeverPreparedGetsNothingAndLeavesTheOthers)
    {
        prepare_ready_buffers(screen_bytes, 1);
        EXPECT_TRUE(take_ready_buffer(screen_bytes + 4).empty());
        EXPECT_TRUE(take_ready_buffer(0).empty());
        EXPECT_EQ(take_ready_buffer(screen_bytes).size(), screen_bytes);
    }

    // A session that ends before its grab must not leave a screen's worth of
    // memory behind for good.
    TEST(ReadyBuffers, ABufferNobodyTakesIsFreedAfterAFewSeconds)
    {
        constexpr std::size_t big = std::size_t(64) << 20;
        long before = resident_bytes();
        prepare_ready_buffers(big, 1);
        auto held = before;
        for (int waited = 0; waited < 200 && held - before < long(big / 2); ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            held = resident_bytes();
        }
        ASSERT_GE(held - before, long(big / 2)) << "the buffer was never made";
        auto freed = held;
        for (int waited = 0; waited < 100 && freed - before >= long(big / 2); ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            freed = resident_bytes();
        }
        EXPECT_LT(freed - before, long(big / 2));
        EXPECT_TRUE(take_ready_buffer(big).empty());
    }

}
}
