#include "base/pixel_budget.h"

#include <gtest/gtest.h>

#include <future>

namespace orvane::base {
namespace {

    using namespace std::chrono_literals;

    TEST(PixelBudget, ReservationsCountUntilTheyGoAndARequestBeyondTheWholeIsRefusedAtOnce)
    {
        PixelBudget budget(100);
        auto first = budget.reserve(60, 0ms);
        ASSERT_TRUE(first);
        EXPECT_EQ(budget.held_bytes(), 60u);
        // Even an idle budget refuses more than all of it, without waiting.
        PixelBudget idle(100);
        const auto asked = std::chrono::steady_clock::now();
        auto beyond = idle.reserve(101, 60s);
        ASSERT_FALSE(beyond);
        EXPECT_EQ(beyond.error(), PixelRefusal::beyond_budget);
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 30s);
        EXPECT_TRUE(budget.reserve(0, 0ms));
        {
            PixelReservation moved = std::move(*first);
            EXPECT_EQ(moved.bytes(), 60u);
            EXPECT_EQ(budget.held_bytes(), 60u);
            auto rest = budget.reserve(40, 0ms);
            ASSERT_TRUE(rest);
            EXPECT_EQ(budget.held_bytes(), 100u);
            rest->reset();
            EXPECT_EQ(budget.held_bytes(), 60u);
        }
        EXPECT_EQ(budget.held_bytes(), 0u);
    }

    TEST(PixelBudget, ALargeRequestWaitsForTheMemoryOthersHoldAndAWaitThatRunsOutIsRefused)
    {
        PixelBudget budget(100);
        auto held = budget.reserve(70, 0ms);
        ASSERT_TRUE(held);
        auto short_wait = budget.reserve(50, 20ms);
        ASSERT_FALSE(short_wait);
        EXPECT_EQ(short_wait.error(), PixelRefusal::wait_ran_out);
        // A small request still fits beside the holder.
        EXPECT_TRUE(budget.reserve(30, 0ms));
        auto waiting = std::async(std::launch::async, [&budget] { return budget.reserve(50, 60s); });
        EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
        held->reset();
        ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready);
        auto granted = waiting.get();
        ASSERT_TRUE(granted);
        EXPECT_EQ(budget.held_bytes(), 50u);
    }

    TEST(PixelBudget, SizedAnEighthOfTheMachineWithinAFloorAndACap)
    {
        constexpr std::uint64_t mib = std::uint64_t(1) << 20;
        struct Case {
            std::uint64_t physical, budget;
        } cases[] = {
            { 0, 256 * mib },
            { 1024 * mib, 256 * mib },
            { 4096 * mib, 512 * mib },
            { 8192 * mib, 1024 * mib },
            { 65536 * mib, 1024 * mib },
        };
        for (const auto& c : cases)
            EXPECT_EQ(pixel_budget_bytes(c.physical), c.budget) << c.physical;
        EXPECT_GE(pixel_budget().total_bytes(), 256 * mib);
        EXPECT_LE(pixel_budget().total_bytes(), 1024 * mib);
    }

    TEST(PixelBudget, APictureBeyondTheWholeBudgetIsRefusedInTheUiLanguage)
    {
        UiLanguageFlag english, japanese;
        english.set_from_language("en");
        japanese.set_from_language("ja");
        auto refused = reserve_picture(100'000, 100'000, 8, &english);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "This picture is too large to open here (100000 × 100000).");
        EXPECT_EQ(reserve_picture(100'000, 100'000, 8, &japanese).error(),
            "この画像は大きすぎるため、ここでは開けません (100000 × 100000)。");
        EXPECT_EQ(reserve_picture(100'000, 100'000, 8, nullptr).error(), refused.error());
        // Sides whose product in bytes would wrap are refused, not let through.
        EXPECT_FALSE(reserve_picture(std::uint64_t(1) << 32, std::uint64_t(1) << 32, 16, nullptr));
        auto small = reserve_picture(1920, 1080, 8, &english);
        ASSERT_TRUE(small) << small.error();
        EXPECT_EQ(small->bytes(), 1920u * 1080u * 8u);
    }

    // The copy commands run on the main thread: a picture that fits the
    // budget never waits there for what others hold (it goes without a
    // share), and one beyond the whole budget is still refused at once.
    TEST(PixelBudget, AMainThreadRoadNeverWaitsForTheBudget)
    {
        auto& budget = pixel_budget();
        auto others = budget.reserve(budget.total_bytes() - 1024, 0ms);
        ASSERT_TRUE(others);
        auto taken = reserve_picture_at_once(1920, 1080, 8, nullptr);
        ASSERT_TRUE(taken) << taken.error();
        EXPECT_EQ(taken->bytes(), 0u);
        EXPECT_FALSE(reserve_picture_at_once(100'000, 100'000, 8, nullptr));
        others->reset();
        auto free_now = reserve_picture_at_once(1920, 1080, 8, nullptr);
        ASSERT_TRUE(free_now);
        EXPECT_EQ(free_now->bytes(), 1920u * 1080u * 8u);
    }

}
}
