#include "windowing/edge_config.h"
#include "windowing/edge_geometry.h"
#include "windowing/edge_launcher.h"
#include "windowing/edge_zorder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace orvane::windowing {
namespace {

    using Rect = std::tuple<std::int32_t, std::int32_t, std::uint32_t, std::uint32_t>;
    Rect tie(const platform::ScreenRect& r) { return { r.x, r.y, r.width, r.height }; }

    TEST(EdgeGeometry, PlacesTheHandleAndTheFanForEveryPositionAndScale)
    {
        struct Case {
            const char* position;
            EdgeMonitor monitor;
            bool expanded;
            Rect want;
        };
        const EdgeMonitor hidpi { 100, 0, 2560, 1440, 1.5 };
        const EdgeMonitor plain { 0, 0, 1920, 1080, 1.0 };
        const Case cases[] = {
            // Logical (827.33, 0): 1241 physical from the origin, 78 × 6.
            { "top-center", hidpi, false, { 100 + 1241, 0, 78, 6 } },
            { "top-center", hidpi, true, { 100 + 740, 0, 1080, 540 } },
            { "bottom-right", plain, false, { 1894, 1054, 26, 26 } },
            { "bottom-right", plain, true, { 1480, 640, 440, 440 } },
            { "top-left", plain, false, { 0, 0, 26, 26 } },
            { "bottom-center", plain, false, { 934, 1076, 52, 4 } },
            { "bottom-center", plain, true, { 600, 720, 720, 360 } },
            // Too short, or no known ending: the top centre.
            { "left", plain, false, { 934, 0, 52, 4 } },
            { "middle", plain, false, { 934, 0, 52, 4 } },
            // No monitor size: laid out on 1920 × 1080.
            { "top-right", { 0, 0, 0, 0, 1.0 }, false, { 1894, 0, 26, 26 } },
        };
        for (const auto& c : cases) {
            auto rect = edge_physical_rect(c.monitor, edge_launcher_geometry(c.monitor, c.position, c.expanded));
            EXPECT_EQ(tie(rect), c.want) << c.position << " expanded=" << c.expanded;
        }
    }

    TEST(EdgeGeometry, TheOpenFanKeepsOnlyItsDiscAndTheTooltip)
    {
        auto bounds = [](const std::vector<platform::ScreenRect>& area) {
            std::int32_t l = 1 << 30, t = 1 << 30, r = -(1 << 30), b = -(1 << 30);
            for (const auto& a : area) {
                l = std::min(l, a.x), t = std::min(t, a.y);
                r = std::max(r, a.x + std::int32_t(a.width)), b = std::max(b, a.y + std::int32_t(a.height));
            }
            return std::array { l, t, r, b };
        };
        EXPECT_FALSE(edge_fan_area("top-center", false, 1.0, std::nullopt)) << "a collapsed handle is the whole window";

        // At 1.25 the half disc is r = 188 about (450, 0) in a 900 × 450 window.
        auto top = edge_fan_area("top-center", true, 1.25, std::nullopt);
        ASSERT_TRUE(top);
        EXPECT_EQ(bounds(*top), (std::array { 262, 0, 638, 188 }));
        // "bottom-left": a quarter disc of 230 about the window's bottom-left corner.
        auto corner = edge_fan_area("bottom-left", true, 1.0, std::nullopt);
        ASSERT_TRUE(corner);
        EXPECT_EQ(bounds(*corner), (std::array { 0, 440 - 230, 230, 440 }));
        // The row at the corner's edge is full, the row near the rim is short.
        EXPECT_EQ(corner->back().width, 230u);
        EXPECT_LT(corner->front().width, 40u);

        // The tooltip's box, in page pixels, joins the outline scaled.
        auto with_tip = edge_fan_area("top-center", true, 2.0, EdgeTipRect { 10.2, 200, 60.6, 220 });
        ASSERT_TRUE(with_tip);
        EXPECT_EQ(tie(with_tip->back()), (Rect { 20, 400, 101, 40 }));
    }

    TEST(EdgeGeometry, TheTriggerZonesOfThePrimaryMonitor)
    {
        struct Case {
            const char* position;
            int x, y;
            bool in;
        };
        const Case cases[] = {
            { "top-center", 940, 0, true },
            { "top-center", 1000, 3, true },
            { "top-center", 1001, 0, false },
            { "top-center", 960, 4, false },
            { "bottom-right", 1916, 1076, true },
            { "bottom-right", 1915, 1076, false },
            // A second monitor right of the primary: still the right band.
            { "top-right", 2500, 2, true },
            { "top-left", -300, -5, true },
            { "bottom-center", 960, 1079, true },
            // Only the six names have a zone.
            { "Top-Center", 960, 0, false },
            { "", 0, 0, false },
        };
        for (const auto& c : cases)
            EXPECT_EQ(edge_trigger_zone(c.position, c.x, c.y, 1920, 1080), c.in) << c.position << " (" << c.x << "," << c.y << ")";
    }

    // The stacking list as the desk has it, topmost first.
    platform::TopWindow top(std::uint64_t id, platform::ScreenEdges frame, bool above = false, bool mapped = true,
        bool minimised = false)
    {
        platform::TopWindow w;
        w.id = id;
        w.frame = frame;
        w.look.mapped = mapped;
        w.look.minimised = minimised;
        w.look.above = above;
        return w;
    }

    TEST(EdgeZOrder, ACoveredLauncherGoesJustUnderTheLowestTopmostAboveItsCover)
    {
        const platform::ScreenEdges launcher { 934, 0, 986, 4 };
        const std::uint64_t self = 1;
        // Top to bottom: a panel kept above, a topmost window elsewhere, the
        // cover, the launcher.
        std::vector<platform::TopWindow> desk { top(50, { 0, 1040, 1920, 1080 }, true), top(40, { 1500, 500, 1600, 600 }, true),
            top(30, { 900, 0, 1200, 300 }), top(self, launcher, true) };
        auto above = windows_above(desk, self, std::nullopt);
        ASSERT_EQ(above.size(), 3u);
        EXPECT_EQ(above.front().window, 30u) << "the list runs upwards from just above the launcher";
        EXPECT_TRUE(window_is_covered(launcher, above));
        EXPECT_EQ(first_overlapping_anchor(launcher, above), 40u);

        // Nothing kept above over the cover: no anchor, the caller toggles.
        std::vector<platform::TopWindow> plain { top(30, { 900, 0, 1200, 300 }), top(self, launcher, true) };
        EXPECT_EQ(first_overlapping_anchor(launcher, windows_above(plain, self, std::nullopt)), std::nullopt);
        // Excluded, minimised and unmapped windows neither cover nor anchor.
        std::vector<platform::TopWindow> ghosts { top(40, { 0, 0, 10, 10 }, true, false), top(31, { 900, 0, 1200, 300 }, false, true, true),
            top(30, { 900, 0, 1200, 300 }, false, false), top(self, launcher, true) };
        EXPECT_FALSE(window_is_covered(launcher, windows_above(ghosts, self, std::nullopt)));
        std::vector<platform::TopWindow> excluded { top(30, { 900, 0, 1200, 300 }), top(self, launcher, true) };
        EXPECT_FALSE(window_is_covered(launcher, windows_above(excluded, self, 30u)));
        // Touching edges do not overlap.
        std::vector<platform::TopWindow> beside { top(30, { 986, 0, 1200, 300 }), top(self, launcher, true) };
        EXPECT_FALSE(window_is_covered(launcher, windows_above(beside, self, std::nullopt)));
    }

    TEST(EdgeKeeper, RepairsBackOffAndTheFanClosesOnTheThirdSampleAway)
    {
        EXPECT_TRUE(edge_repair_due(0, 1));
        EXPECT_TRUE(edge_repair_due(3, std::nullopt));
        const std::pair<std::uint32_t, std::uint64_t> waits[] = { { 1, 2 }, { 2, 4 }, { 3, 8 }, { 4, 16 }, { 5, 32 }, { 9, 32 } };
        for (auto [streak, seconds] : waits) {
            EXPECT_FALSE(edge_repair_due(streak, seconds - 1)) << streak;
            EXPECT_TRUE(edge_repair_due(streak, seconds)) << streak;
        }

        using P = PointerOnLauncher;
        CollapseWatch watch;
        EXPECT_FALSE(watch.sample(P::off));
        EXPECT_FALSE(watch.sample(P::unknown)) << "an unreadable pointer neither counts nor resets";
        EXPECT_FALSE(watch.sample(P::off));
        EXPECT_TRUE(watch.sample(P::off));
        CollapseWatch back;
        EXPECT_FALSE(back.sample(P::off));
        EXPECT_FALSE(back.sample(P::off));
        EXPECT_FALSE(back.sample(P::on)) << "the pointer back on the fan starts the count again";
        EXPECT_FALSE(back.sample(P::off));
        EXPECT_FALSE(back.sample(P::off));
        EXPECT_TRUE(back.sample(P::off));
    }

    TEST(EdgeConfig, TheAnswerCarriesTogglesThemeAndStates)
    {
        settings::AppSettings record;
        record.edge_launcher_position = "bottom-left";
        record.capture_dock = true;
        record.theme = "dark";
        struct Format {
            const char* value;
            const char* lit; // none: all six off
        };
        const Format formats[] = { { "JPEG", "format_jpg" }, { "", "format_jpg" }, { "tif", "format_tiff" },
            { "PNG", "format_png" }, { "avif", nullptr } };
        for (const auto& f : formats) {
            record.image_format = f.value;
            auto config = nlohmann::json::parse(edge_config_text(record, { .replay = true, .recording = true }));
            for (const char* key : { "format_jpg", "format_png", "format_webp", "format_bmp", "format_gif", "format_tiff" })
                EXPECT_EQ(config["toggles"][key].get<bool>(), f.lit && std::string(f.lit) == key) << f.value << " " << key;
            EXPECT_EQ(config["position"], "bottom-left");
            EXPECT_EQ(config["inner"], nlohmann::json({ "region", "ocr" }));
            EXPECT_EQ(config["outer"]["ocr"], nlohmann::json({ "translate", "clip", "templates" }));
            EXPECT_TRUE(config["toggles"]["toggle_dock"].get<bool>());
            EXPECT_FALSE(config["toggles"]["toggle_sync"].get<bool>());
            EXPECT_EQ(config["theme"], "dark");
            EXPECT_EQ(config["states"], nlohmann::json({ { "replay", true }, { "recording", false } }));
        }
    }

    TEST(EdgeConfig, TogglesFlipFormatsSetAndUnknownKeysChangeNothing)
    {
        settings::AppSettings record;
        record.image_format = "webp";
        EXPECT_EQ(apply_edge_toggle(record, "toggle_dock"), true);
        EXPECT_EQ(apply_edge_toggle(record, "toggle_dock"), false);
        EXPECT_EQ(apply_edge_toggle(record, "toggle_rename"), true);
        EXPECT_TRUE(record.smart_rename_enabled);
        EXPECT_EQ(apply_edge_toggle(record, "toggle_toast"), !settings::AppSettings {}.feedback_thumbnail);
        EXPECT_EQ(apply_edge_toggle(record, "format_webp"), true) << "setting the format it has still answers true";
        EXPECT_EQ(record.image_format, "webp");
        EXPECT_EQ(apply_edge_toggle(record, "format_tiff"), true);
        EXPECT_EQ(record.image_format, "tiff");
        auto before = record;
        EXPECT_EQ(apply_edge_toggle(record, "toggle_edge"), std::nullopt);
        EXPECT_EQ(apply_edge_toggle(record, "Format_png"), std::nullopt);
        EXPECT_EQ(record, before);
    }

    TEST(ClickRing, KeepsTheLast64PressesInOrderAndCountsTheOverwrittenAsLost)
    {
        ClickRing ring;
        EXPECT_EQ(ring.read_from(0).presses.size(), 0u);
        ring.record(-5, 7);
        ring.record(2304, -1);
        auto first = ring.read_from(0);
        EXPECT_EQ(first.presses, (std::vector<ClickPress> { { 1, -5, 7 }, { 2, 2304, -1 } })) << "negative and wide points";
        EXPECT_EQ(first.lost, 0u);
        EXPECT_EQ(first.next, 2u);
        EXPECT_TRUE(ring.read_from(first.next).presses.empty());

        // 65 presses behind: the 65th took the first one's slot.
        for (int i = 3; i <= 66; ++i)
            ring.record(i, i);
        auto behind = ring.read_from(first.next);
        EXPECT_EQ(behind.lost, 0u);
        ASSERT_EQ(behind.presses.size(), 64u);
        EXPECT_EQ(behind.presses.front(), (ClickPress { 3, 3, 3 }));
        auto from_start = ring.read_from(0);
        EXPECT_EQ(from_start.lost, 2u);
        EXPECT_EQ(from_start.presses.front().number, 3u);
        EXPECT_EQ(from_start.next, 66u);
    }

    TEST(ClickRing, AReaderBesideTheWriterNeverTakesAHalfWrittenPress)
    {
        ClickRing ring;
        constexpr std::uint64_t total = 200'000;
        std::thread writer([&] {
            for (std::uint64_t n = 1; n <= total; ++n)
                ring.record(std::int32_t(n), -std::int32_t(n));
        });
        std::uint64_t next = 0, taken = 0, lost = 0;
        while (next < total) {
            auto reading = ring.read_from(next);
            for (const auto& press : reading.presses) {
                ASSERT_EQ(press.x, std::int32_t(press.number));
                ASSERT_EQ(press.y, -std::int32_t(press.number));
            }
            if (!reading.presses.empty()) {
                EXPECT_GT(reading.presses.front().number, next);
            }
            taken += reading.presses.size();
            lost += reading.lost;
            next = reading.next;
        }
        writer.join();
        EXPECT_EQ(taken + lost, total) << "every press is either read or counted lost";
    }

    TEST(EdgeLauncher, ItsPointerWatchRecordsPressesAndAWheelTurnClearsTheModifierTaps)
    {
        base::TaskGroup jobs;
        std::mutex mutex;
        std::optional<platform::PointerHandlers> handlers;
        std::atomic<int> wheels = 0;
        struct Watch final : platform::PointerPresses { };
        EdgeLauncherInputs in;
        in.jobs = &jobs;
        in.log = [](std::string_view) {};
        in.seams.wheel_turned = [&] { wheels += 1; };
        in.watch_pointer = [&](platform::PointerHandlers given)
            -> std::expected<std::unique_ptr<platform::PointerPresses>, std::string> {
            std::lock_guard lock(mutex);
            handlers = std::move(given);
            return std::make_unique<Watch>();
        };
        auto launcher = std::make_shared<EdgeLauncher>(std::move(in));
        // The watch starts with the wake, also while the launcher is off.
        launcher->spawn_wake();
        ASSERT_TRUE(jobs.wait_idle(std::chrono::seconds(5)));
        std::lock_guard lock(mutex);
        ASSERT_TRUE(handlers && handlers->pressed && handlers->wheel && handlers->moved);

        handlers->pressed(40, -3);
        EXPECT_EQ(wheels, 0) << "a press is no wheel turn";
        handlers->wheel();
        EXPECT_EQ(wheels, 1);
        EXPECT_EQ(launcher->clicks().read_from(0).presses, (std::vector<ClickPress> { { 1, 40, -3 } }));
        jobs.stop();
    }

}
}
