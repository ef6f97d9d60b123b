#include "platform/linux/capture_clock.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace orvane::platform {
namespace {

    constexpr int rate = 48000;
    constexpr std::int64_t block = 480; // 10 ms
    constexpr std::int64_t start_us = 5'000'000'000;

    std::int64_t distance(std::int64_t a) { return a < 0 ? -a : a; }

    // What the server reports for block `k` whose first frame was truly
    // captured at `truth_us`: absent, or a measurement of the capture time.
    using Report = std::function<std::optional<std::int64_t>(int k, std::int64_t truth_us)>;

    // Runs `blocks` 10 ms blocks through a clock and answers the largest
    // distance between a stamp and the truth from block `judged_from` on.
    std::int64_t worst_error(const Report& report, int blocks, int judged_from)
    {
        CaptureClock clock(rate);
        std::int64_t worst = 0;
        for (int k = 0; k < blocks; ++k) {
            const std::int64_t truth = start_us + std::int64_t(k) * 10'000;
            const auto stamp = clock.stamp(block, report(k, truth), truth + 12'000);
            if (k >= judged_from)
                worst = std::max(worst, distance(stamp - truth));
        }
        return worst;
    }

    TEST(CaptureClock, StampsStayOnTheTrueTimingWhateverTheServersFiguresDo)
    {
        struct Case {
            std::string what;
            Report report;
            std::int64_t bound_us;
        };
        const Case cases[] = {
            { "exact figures", [](int, std::int64_t t) { return t; }, 0 },
            // A loaded machine: every seventh callback runs 150 ms late on a
            // stale figure, and every 50th second one a whole 400 ms.
            { "late callbacks", [](int k, std::int64_t t) -> std::optional<std::int64_t> {
                 if (k % 5000 == 4999)
                     return t + 400'000;
                 return k % 7 == 3 ? t + 150'000 : t + (k * 37) % 3000; },
                3000 },
            // The first 600 ms report a latency that is stale by ever more.
            { "a stale start", [](int k, std::int64_t t) { return k < 60 ? t + k * 10'000 : t + 1000; }, 2000 },
            // Half a second of stale figures once a minute, each over the gap bound.
            { "half a second of stale figures each minute", [](int k, std::int64_t t) {
                 return k >= 6000 && k % 6000 < 50 ? t + 180'000 : t; },
                1000 },
            // Figures that stop following the clock for 3 s (the timing went
            // stale, the read index ran on) race ahead of the sound.
            { "figures racing ahead mid-recording", [](int k, std::int64_t t) {
                 return k >= 30'000 && k < 30'300 ? t + std::int64_t(k - 30'000) * 10'000 : t; },
                5000 },
            { "no figures at all after the first", [](int k, std::int64_t t) -> std::optional<std::int64_t> {
                 if (k == 0)
                     return t;
                 return std::nullopt; },
                0 },
        };
        for (const auto& c : cases)
            EXPECT_LE(worst_error(c.report, 60'000, 300), c.bound_us) << c.what << " (10 min of blocks)";
    }

    TEST(CaptureClock, TheFirstFigureAfterAStartWithoutOnePlacesTheStampsAtOnce)
    {
        // The server's figures begin with block 3; the first blocks were
        // read 80 ms after their capture, as on a loaded machine, so a stamp
        // guessed from their reading is that far late.
        CaptureClock clock(rate);
        for (int k = 0; k < 100; ++k) {
            const std::int64_t truth = start_us + std::int64_t(k) * 10'000;
            const auto figure = k < 3 ? std::nullopt : std::optional(truth);
            const auto stamp = clock.stamp(block, figure, truth + 90'000);
            if (k >= 3)
                EXPECT_EQ(stamp, truth) << "block " << k;
        }
    }

    TEST(CaptureClock, TheFirstFigurePlacesTheFirstBlockHoweverLongAfterItsCaptureItIsRead)
    {
        // Block k's first frame is heard at `truth` and read `read_after`
        // later: the figure, not the reading, says where it belongs.
        struct Case {
            std::string what;
            std::function<std::int64_t(int k)> read_after_us;
        };
        const Case cases[] = {
            // The reader stalled 300 ms at the start: the first thirty blocks
            // are read at once.
            { "a reader 300 ms behind", [](int k) { return k < 30 ? std::int64_t(30 - k) * 10'000 : 10'000; } },
            // The monitor hears what its output plays 250 ms later.
            { "an output 250 ms behind its monitor", [](int) { return 10'000 - 250'000; } },
        };
        for (const auto& c : cases) {
            CaptureClock clock(rate);
            for (int k = 0; k < 100; ++k) {
                const std::int64_t truth = start_us + std::int64_t(k) * 10'000;
                EXPECT_EQ(clock.stamp(block, truth, truth + c.read_after_us(k)), truth) << c.what << ", block " << k;
            }
        }
    }

    TEST(CaptureClock, FollowsASoundCardWhoseClockRunsOffButNotAtOnce)
    {
        // The card delivers 48,024 frames a second of the monotonic clock
        // (500 ppm fast): the sample count alone falls behind 0.5 ms a second.
        CaptureClock clock(rate);
        std::int64_t worst_late = 0;
        std::int64_t previous = 0;
        for (int k = 0; k < 60'000; ++k) {
            const std::int64_t truth = start_us + std::int64_t(k) * 480 * 1'000'000 / 48'024;
            const auto stamp = clock.stamp(block, truth, truth);
            if (k > 300)
                worst_late = std::max(worst_late, distance(stamp - truth));
            if (k > 0) {
                EXPECT_LE(distance(stamp - previous - 10'000), 500) << "block " << k << " moved by a jump";
            }
            previous = stamp;
        }
        EXPECT_LE(worst_late, 3000);
    }

    TEST(CaptureClock, HolesMoveTheStampsPastThemAndALossOrALastingOffsetReanchors)
    {
        {
            CaptureClock clock(rate);
            EXPECT_EQ(clock.stamp(block, start_us, start_us), start_us);
            clock.skip(4800); // 100 ms the server left out
            EXPECT_EQ(clock.stamp(block, start_us + 110'000, start_us + 110'000), start_us + 110'000);
        }
        {
            CaptureClock clock(rate);
            clock.stamp(block, start_us, start_us);
            clock.lost();
            EXPECT_EQ(clock.stamp(block, start_us + 900'000, start_us + 900'000), start_us + 900'000)
                << "after an overrun the next block anchors on the server's figure";
        }
        {
            // Samples vanished unreported: the figures stay 300 ms past the
            // count; after two whole windows the stamps jump there.
            CaptureClock clock(rate);
            std::int64_t last = 0;
            for (int k = 0; k < 700; ++k) {
                const std::int64_t truth = start_us + std::int64_t(k) * 10'000 + (k >= 300 ? 300'000 : 0);
                last = clock.stamp(block, truth, truth);
                if (k == 310) {
                    EXPECT_LT(last, truth - 200'000) << "a few far figures are no loss yet";
                }
            }
            EXPECT_LE(distance(last - (start_us + 699 * 10'000 + 300'000)), 1000);
            EXPECT_LE(distance(clock.stamp(block, std::nullopt, 0) - (start_us + 700 * 10'000 + 300'000)), 1000);
        }
    }

}
}
