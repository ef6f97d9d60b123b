#include "capture/grab/grab_housekeeping.h"
#include "capture/region/region_commands.h"
#include "capture/region/region_freeze.h"
#include "capture/region/region_overlay.h"
#include "capture/region/region_save.h"
#include "capture/region/region_session.h"
#include "capture/region/region_watchdogs.h"
#include "platform/fakes.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace orvane::capture {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;

// A desktop of fakes around the sessions: the overlay's presence and
// visibility, the settings and a record of what the sessions did.
struct Desk {
    FakeClock clock;
    bool overlay = true;
    bool visible = false;
    bool live_display = false;
    bool video_enabled = true;
    std::uint32_t timer_setting = 0;
    std::uint8_t safe_level = 3;
    bool english = true;
    std::optional<std::string> overlay_failure; // set: creating the overlay fails so
    bool main_shown = false;
    // Whether the main window, shown again, takes the focus back.
    bool main_takes_focus = false;
    // Whether the main window is seen off the screen; none: it cannot be watched.
    std::optional<bool> main_off_glass;
    // The window that has the focus and whether it is ours; remembered in
    // `memory` (when set) and given back through `foreground`.
    std::uint64_t focused = 0;
    bool focused_own = false;
    ForegroundMemory* memory = nullptr;
    ForegroundMemory::Desktop foreground;
    std::function<void()> on_visibility_query;
    // Sees the main window's and the freeze thread's steps as they happen.
    std::function<void(std::string step)> on_step;
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<std::string> events;
    std::vector<std::chrono::steady_clock::time_point> ready_emits;
    std::vector<FreezeRequest> freezes;
    std::atomic<int> freezes_started = 0;
    int warm_stops = 0;
    int clip_releases = 0;
    int refreshes = 0;
    int hides = 0;
    // The overlay's and the freeze window's shows and hides, in order.
    std::vector<std::string> window_steps;
    bool windows_seen_gone = true;

    std::unique_ptr<RegionSessions> sessions;

    Desk();
    bool logged(std::string_view part) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != l.npos; });
    }
    void step(std::string name)
    {
        if (on_step)
            on_step(std::move(name));
    }
};

// Every peer of the sessions, answering from the desk and recording there.
struct DeskPeers final : RegionOverlayWindows, RegionDesktop, RegionSessionSettings, RegionSessionHost {
    explicit DeskPeers(Desk& desk)
        : desk(desk)
    {
    }
    Desk& desk;

    bool overlay_exists() override { return desk.overlay; }
    std::expected<bool, std::string> overlay_visible() override
    {
        if (desk.on_visibility_query)
            desk.on_visibility_query();
        return desk.visible;
    }
    std::expected<void, std::string> create_overlay() override
    {
        if (desk.overlay_failure)
            return std::unexpected(*desk.overlay_failure);
        desk.overlay = true;
        return {};
    }
    void hide_overlay() override
    {
        ++desk.hides;
        desk.visible = false;
        desk.window_steps.push_back("overlay hide");
    }
    void hide_overlay_for_session() override
    {
        desk.visible = false;
        desk.window_steps.push_back("overlay hide for the session");
    }
    void freeze_window_hide() override { desk.window_steps.push_back("freeze hide"); }
    bool windows_off_glass(std::chrono::milliseconds) override { return desk.windows_seen_gone; }
    bool refresh_overlay_onglass() override
    {
        ++desk.refreshes;
        return true;
    }

    bool hide_main_for_capture() override
    {
        desk.step("hide");
        return desk.main_shown;
    }
    bool main_off_glass() override
    {
        if (!desk.main_off_glass)
            return false;
        desk.step("off glass");
        return *desk.main_off_glass;
    }
    bool restore_main_after_capture() override
    {
        desk.step("restore");
        return desk.main_takes_focus;
    }
    void dismiss_toast_for_capture() override { }
    void remember_foreground() override
    {
        if (desk.memory)
            desk.memory->remember(desk.focused, desk.focused_own);
    }
    void restore_foreground() override
    {
        if (desk.memory)
            desk.memory->restore(desk.foreground);
    }

    bool region_live_display() override { return desk.live_display; }
    bool video_capture_enabled() override { return desk.video_enabled; }
    std::uint32_t video_timer_setting() override { return desk.timer_setting; }
    std::uint8_t safe_mode_level() override { return desk.safe_level; }
    bool ui_english() override { return desk.english; }

    void start_freeze_thread(FreezeRequest r) override
    {
        ++desk.freezes_started;
        {
            std::lock_guard lock(desk.mutex);
            desk.freezes.push_back(r);
        }
        desk.step("freeze");
    }
    void end_warm_monitor_grabs() override { ++desk.warm_stops; }
    void release_cursor_clip() override { ++desk.clip_releases; }
    void schedule_esc_grab_refresh() override { }
    void emit(std::string_view e, std::string) override
    {
        desk.events.emplace_back(e);
        if (e == "frozen-image-ready")
            desk.ready_emits.push_back(desk.clock.monotonic_now());
    }
    bool scroll_running() override { return false; }
    void request_scroll_abort() override { }
    std::string describe_monitors() override { return {}; }
    void region_start_failed(std::string_view, std::string_view) override { }
    void start_clip_watch() override { }
};

Desk::Desk()
{
    auto peers = std::make_shared<DeskPeers>(*this);
    RegionSessionSeams seams {
        .overlay = peers,
        .desktop = peers,
        .settings = peers,
        .host = peers,
        .spawn = [](std::function<void()> work) { work(); },
        .log = [this](std::string_view l) { std::lock_guard lock(mutex); lines.emplace_back(l); },
    };
    sessions = std::make_unique<RegionSessions>(clock, std::move(seams));
}

RgbaImage filled(std::uint32_t w, std::uint32_t h, std::uint8_t value)
{
    RgbaImage image = RgbaImage::blank(w, h);
    std::fill(image.pixels.begin(), image.pixels.end(), value);
    return image;
}

TEST(RegionRecency, TableOfAges)
{
    constexpr std::uint64_t s = 1'000'000;
    struct Case {
        RecencyStamps stamps;
        bool recent;
    } cases[] = {
        { { 0, 0, s }, false },
        { { s, 0, s + 29'999 }, true },
        { { s, 0, s + 30'000 }, false },
        { { s, s + 40'000, s + 40'000 + 2'999 }, true },
        { { s, s + 40'000, s + 40'000 + 3'000 }, false },
        // A visible stamp from before the start does not count.
        { { s, s - 1, s + 30'001 }, false },
        // An unreadable clock saturates every age at 0.
        { { s, 0, 0 }, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(region_session_recent(c.stamps), c.recent)
            << c.stamps.started_ms << " " << c.stamps.overlay_visible_ms << " " << c.stamps.now_ms;
}

TEST(RegionStart, SecondStartFiveSecondsLaterIsSwallowed)
{
    Desk desk;
    ASSERT_TRUE(desk.sessions->start({}));
    ASSERT_EQ(desk.sessions->session_seq.load(), 1u);
    desk.clock.advance(5s);
    EXPECT_TRUE(desk.sessions->start({}));
    EXPECT_EQ(desk.sessions->session_seq.load(), 1u);
    EXPECT_EQ(desk.freezes.size(), 1u);
    EXPECT_EQ(desk.warm_stops, 1);
    EXPECT_TRUE(desk.logged("region-start SWALLOWED by debounce (session age 5000ms) overlay_visible=false scroll=false"));
}

TEST(RegionStart, LateStartProceedsOnlyWithoutARecentOverlay)
{
    for (auto [visible_age, swallowed] : { std::pair { 1s, true }, std::pair { 4s, false } }) {
        Desk desk;
        ASSERT_TRUE(desk.sessions->start({}));
        desk.clock.advance(40s - visible_age);
        desk.sessions->note_overlay_visible();
        desk.clock.advance(visible_age);
        ASSERT_TRUE(desk.sessions->start({}));
        EXPECT_EQ(desk.sessions->session_seq.load(), swallowed ? 1u : 2u) << visible_age.count();
    }
}

TEST(RegionStart, RacingStartsOpenOneSession)
{
    // The loser of the stamp's compare-and-swap is swallowed: a start that
    // read the stamp as free but lost the claim to another.
    Desk desk;
    desk.on_visibility_query = nullptr;
    std::atomic<int>& opened = desk.freezes_started;
    RegionSessions sessions(desk.clock, desk.sessions->seams());
    std::vector<std::thread> starters;
    for (int i = 0; i < 8; ++i)
        starters.emplace_back([&] { (void)sessions.start({}); });
    for (auto& t : starters)
        t.join();
    EXPECT_EQ(opened.load(), 1);
    EXPECT_EQ(sessions.session_seq.load(), 1u);
}

TEST(RegionStart, AfterTheEndANewStartProceedsAtOnce)
{
    Desk desk;
    ASSERT_TRUE(desk.sessions->start({}));
    desk.sessions->restore_after_session();
    EXPECT_EQ(desk.clip_releases, 1);
    EXPECT_TRUE(desk.logged("region-session END (lived 0ms)"));
    ASSERT_TRUE(desk.sessions->start({}));
    EXPECT_EQ(desk.sessions->session_seq.load(), 2u);
    EXPECT_EQ(desk.freezes.back().generation, 2u);
}

// A window still shown by its warm-up or its pass on glass would paint its
// page as soon as the session's event came, before the image; the session
// hides it before its freeze thread starts, and leaves a hidden one alone.
TEST(RegionStart, AnOverlayLeftShownByItsWarmUpIsHiddenBeforeTheFreeze)
{
    struct Case {
        const char* name;
        bool warming, compositing, hidden;
    } cases[] = {
        { "hidden", false, false, false },
        { "warming", true, false, true },
        { "composing on glass", false, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk;
        desk.sessions->overlay_warming.store(c.warming);
        desk.sessions->overlay_compositing.store(c.compositing);
        std::vector<std::string> order;
        desk.on_step = [&](std::string name) { order.push_back(name + " after " + std::to_string(desk.window_steps.size())); };
        ASSERT_TRUE(desk.sessions->start({}));
        EXPECT_EQ(desk.window_steps, c.hidden ? std::vector<std::string> { "overlay hide for the session" } : std::vector<std::string> {});
        EXPECT_EQ(std::count(order.begin(), order.end(), c.hidden ? "freeze after 1" : "freeze after 0"), 1)
            << ::testing::PrintToString(order);
    }
}

TEST(RegionStart, CompositeAgeDecidesTheRitual)
{
    struct Case {
        std::optional<std::chrono::milliseconds> age; // none: stamp 0
        int refreshes;
    } cases[] = { { std::nullopt, 0 }, { 179'999ms, 0 }, { 180'000ms, 1 } };
    for (const auto& c : cases) {
        Desk desk;
        if (c.age)
            desk.sessions->last_onglass_composite_ms.store(desk.sessions->now_ms() - c.age->count());
        ASSERT_TRUE(desk.sessions->start({}));
        EXPECT_EQ(desk.refreshes, c.refreshes) << (c.age ? c.age->count() : 0);
    }
}

TEST(RegionStart, FrozenFlagFromCountdownOrSetting)
{
    struct Case {
        bool live;
        bool countdown;
        bool frozen;
    } cases[] = { { false, false, true }, { true, false, false }, { true, true, true } };
    for (const auto& c : cases) {
        Desk desk;
        desk.live_display = c.live;
        ASSERT_TRUE(desk.sessions->start({ .countdown = c.countdown }));
        EXPECT_EQ(desk.sessions->session_frozen.load(), c.frozen);
        EXPECT_EQ(desk.freezes.at(0).freeze, c.frozen);
    }
}

TEST(RegionStart, OverlayFailureEndsTheSessionAndAnswersTheError)
{
    Desk desk;
    desk.overlay_failure = "No monitor detected";
    RegionSessions sessions(desk.clock, desk.sessions->seams());
    auto started = sessions.start({});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "No monitor detected");
    EXPECT_EQ(sessions.started_ms.load(), 0u);
    EXPECT_TRUE(desk.freezes.empty());
}

TEST(RegionGate, SafeModeLevels)
{
    struct Case {
        std::uint8_t level;
        bool english;
        std::string refusal; // empty: allowed
    } cases[] = {
        { 0, true, "Region capture is currently unavailable" },
        { 0, false, "領域選択キャプチャは現在無効です" },
        { 1, true, "" },
        { 2, true, "" },
        { 3, true, "" },
    };
    for (const auto& c : cases) {
        Desk desk;
        desk.safe_level = c.level;
        desk.english = c.english;
        for (RegionMode mode : { RegionMode::image, RegionMode::ocr, RegionMode::video }) {
            auto gated = desk.sessions->gate(mode);
            if (c.refusal.empty()) {
                EXPECT_TRUE(gated);
            } else {
                ASSERT_FALSE(gated);
                EXPECT_EQ(gated.error(), c.refusal);
            }
        }
        auto timed = desk.sessions->start_video_timer_capture();
        EXPECT_EQ(timed.has_value(), c.refusal.empty());
        if (c.refusal.empty())
            continue;
        EXPECT_TRUE(desk.freezes.empty());
        EXPECT_TRUE(desk.lines.empty()) << desk.lines.front();
        EXPECT_EQ(desk.sessions->video_timer().armed_secs(), 0u);
    }
}

TEST(RegionGate, ModesReachTheStartWithTheirFlag)
{
    Desk desk;
    ASSERT_TRUE(desk.sessions->gate(RegionMode::ocr));
    EXPECT_TRUE(desk.logged("[trigger] app-ui mode=Ocr"));
    ASSERT_EQ(desk.freezes.size(), 1u);
    EXPECT_TRUE(desk.freezes[0].ocr);
    EXPECT_FALSE(desk.freezes[0].video);

    Desk off;
    off.video_enabled = false;
    ASSERT_TRUE(off.sessions->gate(RegionMode::video));
    EXPECT_TRUE(off.freezes.empty());

    Desk shown;
    shown.visible = true;
    ASSERT_TRUE(shown.sessions->gate(RegionMode::image));
    EXPECT_TRUE(shown.freezes.empty());

    // Shown by its warm-up only: the start opens the session, and the
    // warm-up lets go of the window when it sees it.
    Desk warming;
    warming.visible = true;
    warming.sessions->overlay_warming.store(true);
    ASSERT_TRUE(warming.sessions->gate(RegionMode::image));
    EXPECT_EQ(warming.freezes.size(), 1u);

    // The same for the moment its on-glass composite shows it.
    Desk compositing;
    compositing.visible = true;
    compositing.sessions->overlay_compositing.store(true);
    ASSERT_TRUE(compositing.sessions->gate(RegionMode::image));
    EXPECT_EQ(compositing.freezes.size(), 1u);

    // A warm-up that starts while the window is being looked at: the
    // window it shows is no selection either.
    Desk racing;
    racing.on_visibility_query = [&racing] {
        racing.sessions->overlay_warming.store(true);
        racing.visible = true;
    };
    EXPECT_FALSE(racing.sessions->overlay_visible());
}

TEST(RegionGate, TheMainWindowLeavesTheScreenBeforeTheFreezeAndComesBackWhenTheStartFails)
{
    struct Case {
        const char* name;
        bool main_shown;
        bool overlay_fails;
        std::vector<std::string> steps;
        // Whether the window is seen off the screen; none: it cannot be watched.
        std::optional<bool> off_glass = std::nullopt;
    } cases[] = {
        { "shown", true, false, { "hide", "wait 250", "freeze" } },
        { "in the tray", false, false, { "hide", "freeze" } },
        // The failed session's teardown brings it back; the start's own
        // failure path asks again, which a shown window ignores.
        { "start fails", true, true, { "hide", "wait 250", "restore", "restore" } },
        { "shown, seen leaving", true, false, { "hide", "off glass", "freeze" }, true },
        { "shown, not seen leaving", true, false, { "hide", "off glass", "wait 250", "freeze" }, false },
        { "in the tray, never watched", false, false, { "hide", "freeze" }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk;
        std::vector<std::string> steps;
        std::size_t waits_seen = 0;
        desk.on_step = [&](std::string name) {
            auto sleeps = desk.clock.sleeps();
            for (; waits_seen < sleeps.size(); ++waits_seen)
                steps.push_back(fmt::format("wait {}", sleeps[waits_seen].count()));
            steps.push_back(std::move(name));
        };
        desk.main_shown = c.main_shown;
        desk.main_off_glass = c.off_glass;
        if (c.overlay_fails) {
            desk.overlay = false;
            desk.overlay_failure = "No monitor detected";
        }
        RegionSessions sessions(desk.clock, desk.sessions->seams());
        ASSERT_TRUE(sessions.gate(RegionMode::image));
        EXPECT_EQ(steps, c.steps);
    }
}

TEST(RegionGate, VideoTimerClamp)
{
    struct Case {
        std::uint32_t setting;
        std::uint32_t armed;
    } cases[] = { { 0, 3 }, { 1, 1 }, { 60, 60 }, { 90, 60 } };
    for (const auto& c : cases) {
        EXPECT_EQ(clamp_video_timer_secs(c.setting), c.armed);
        Desk desk;
        desk.timer_setting = c.setting;
        ASSERT_TRUE(desk.sessions->start_video_timer_capture());
        EXPECT_EQ(desk.sessions->video_timer().armed_secs(), c.armed);
    }
    Desk desk;
    desk.sessions->video_timer().arm(10);
    ASSERT_TRUE(desk.sessions->start_video_capture());
    EXPECT_EQ(desk.sessions->video_timer().armed_secs(), 0u);
}

TEST(RegionCancel, OldSessionNumberNeverEndsANewerSession)
{
    Desk desk;
    ASSERT_TRUE(desk.sessions->start({}));
    desk.sessions->end_session("first");
    ASSERT_TRUE(desk.sessions->start({}));
    desk.sessions->store().set(filled(4, 4, 1));
    desk.events.clear();

    desk.sessions->cancel("esc-webview", 1);
    EXPECT_NE(desk.sessions->started_ms.load(), 0u);
    EXPECT_TRUE(desk.sessions->store().holds());
    EXPECT_TRUE(desk.events.empty());

    desk.sessions->cancel(std::nullopt, 2);
    EXPECT_EQ(desk.sessions->started_ms.load(), 0u);
    EXPECT_FALSE(desk.sessions->store().holds());
    EXPECT_EQ(desk.events, std::vector<std::string> { "region-session-ended" });
    EXPECT_TRUE(desk.logged("[teardown] cancel-unspecified"));
}

TEST(RegionCancel, WithoutOverlayOnlyEmptiesTheStore)
{
    Desk desk;
    desk.overlay = false;
    desk.sessions->store().set(filled(2, 2, 0));
    desk.sessions->video_timer().arm(5);
    desk.sessions->cancel(std::nullopt);
    EXPECT_FALSE(desk.sessions->store().holds());
    EXPECT_TRUE(desk.events.empty());
    EXPECT_EQ(desk.sessions->video_timer().armed_secs(), 0u);
}

TEST(RegionCancel, ALiveSessionEndsEvenWhenTheWindowLookupGoesUnanswered)
{
    Desk desk;
    ASSERT_TRUE(desk.sessions->start({}));
    desk.sessions->store().set(filled(4, 4, 1));
    // The main thread, busy under load, gives no answer about the window.
    desk.overlay = false;
    desk.sessions->cancel("esc-global");
    EXPECT_EQ(desk.sessions->started_ms.load(), 0u);
    EXPECT_EQ(desk.hides, 1);
    EXPECT_EQ(desk.events, std::vector<std::string> { "region-session-ended" });
    EXPECT_TRUE(desk.logged("[teardown] esc-global"));
}

TEST(RegionKeys, PopupKeyRouting)
{
    Desk desk;
    PopupKeys popup { .registered_mask = 0b0000101, .opened_without_activation = true, .open = true };
    EXPECT_EQ(desk.sessions->route_region_key(7, popup), KeyRoute::not_a_popup_key);
    EXPECT_EQ(desk.sessions->route_region_key(1, popup), KeyRoute::not_a_popup_key);
    EXPECT_EQ(desk.sessions->route_region_key(2, popup), KeyRoute::to_popup);
    ASSERT_TRUE(desk.sessions->start({}));
    EXPECT_EQ(desk.sessions->route_region_key(2, popup), KeyRoute::swallow);
    desk.sessions->restore_after_session();
    popup.open = false;
    EXPECT_EQ(desk.sessions->route_region_key(0, popup), KeyRoute::swallow);
}

// The delivery a region's save hands its selection to: records the hints it
// was given and the results, or fails to start the result thread.
struct FakeRegionDelivery final : RegionDelivery {
    std::vector<std::uint64_t> begun, settled;
    std::vector<std::pair<RgbaImage, PixelRect>> results;
    std::optional<std::string> start_failure;

    std::uint64_t begin_hint() override
    {
        begun.push_back(begun.size() + 1);
        return begun.back();
    }
    void settle_hint(std::uint64_t generation) override { settled.push_back(generation); }
    std::expected<void, std::string> start_result_thread(std::uint64_t, RgbaImage image, PixelRect rect) override
    {
        if (start_failure)
            return std::unexpected(*start_failure);
        results.emplace_back(std::move(image), rect);
        return {};
    }
};

// save_region against a started frozen session with an image in the store.
struct SaveDesk : Desk {
    FakeRegionDelivery delivery;
    RegionSaveServices services;
    std::vector<std::uint64_t>& begun = delivery.begun;
    std::vector<std::uint64_t>& settled = delivery.settled;
    std::vector<std::pair<RgbaImage, PixelRect>>& results = delivery.results;
    std::optional<PixelRect> last_region;
    std::optional<std::expected<RgbaImage, std::string>> fresh;

    SaveDesk()
    {
        services.remember_last_region = [this](PixelRect r) { last_region = r; };
        services.grab_desktop_composite = [this]() -> std::expected<RgbaImage, std::string> {
            if (!fresh)
                return std::unexpected("no grab");
            return *fresh;
        };
    }
    auto save(PixelRect r, RegionDelivery* to) { return save_region(*sessions, to, services, r); }
    auto save(PixelRect r) { return save(r, &delivery); }
};

TEST(RegionSave, ClampsAndRemembersTheRegion)
{
    SaveDesk desk;
    ASSERT_TRUE(desk.sessions->start({}));
    desk.sessions->store().set(filled(1920, 1080, 200));
    auto saved = desk.save({ 5000, 10, 100, 100 });
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, "");
    ASSERT_EQ(desk.results.size(), 1u);
    EXPECT_EQ(desk.results[0].second, (PixelRect { 1919, 10, 1, 100 }));
    EXPECT_EQ(desk.last_region, (PixelRect { 1919, 10, 1, 100 }));
    EXPECT_EQ(desk.results[0].first.width, 1920u);
    EXPECT_FALSE(desk.sessions->store().holds());
    EXPECT_EQ(desk.sessions->started_ms.load(), 0u);
    EXPECT_EQ(desk.clip_releases, 1);
    EXPECT_GE(desk.hides, 1);
}

// The overlay page hears of a saved session's end as of any other: a page
// still in the saved session took the next session's event for more of it,
// never reported that session's first frame, and its overlay stayed cut
// for a second after every capture.
TEST(RegionSave, TheSaveEndsThePagesSessionOnce)
{
    for (bool live_display : { false, true }) {
        SCOPED_TRACE(live_display ? "live session" : "frozen session");
        SaveDesk desk;
        desk.live_display = live_display;
        desk.fresh = filled(10, 10, 2);
        ASSERT_TRUE(desk.sessions->start({}));
        desk.sessions->store().set(filled(10, 10, 1));
        desk.events.clear();
        ASSERT_TRUE(desk.save({ 0, 0, 5, 5 }));
        ASSERT_TRUE(desk.save({ 0, 0, 5, 5 })); // stale: the session is over
        EXPECT_EQ(std::count(desk.events.begin(), desk.events.end(), "region-session-ended"), 1);
    }
}

TEST(RegionSave, StaleAfterEndAndSecondSave)
{
    SaveDesk desk;
    ASSERT_TRUE(desk.sessions->start({}));
    desk.sessions->store().set(filled(10, 10, 1));
    ASSERT_TRUE(desk.save({ 0, 0, 5, 5 }));
    // A second save of the same session after the first finished.
    auto second = desk.save({ 0, 0, 5, 5 });
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, "");
    EXPECT_EQ(desk.results.size(), 1u);
    EXPECT_TRUE(desk.logged("[stale-confirm] save_region arrived after the region session ended: ignored"));

    // After Esc ended a session.
    ASSERT_TRUE(desk.sessions->start({}));
    desk.sessions->store().set(filled(10, 10, 1));
    desk.sessions->cancel("esc-webview");
    ASSERT_TRUE(desk.save({ 0, 0, 5, 5 }));
    EXPECT_EQ(desk.results.size(), 1u);
    EXPECT_EQ(desk.begun.size(), 1u);
}

TEST(RegionSave, OverlappingSaveFindsNoImage)
{
    SaveDesk desk;
    ASSERT_TRUE(desk.sessions->start({}));
    // The first save has taken the image but not yet run the housekeeping.
    (void)desk.sessions->store().take();
    auto saved = desk.save({ 0, 0, 5, 5 });
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "No frozen image");
    EXPECT_EQ(desk.settled, desk.begun);
    EXPECT_TRUE(desk.logged("[teardown] save_region FAILED: No frozen image"));
    EXPECT_NE(desk.sessions->started_ms.load(), 0u);
}

TEST(RegionSave, LiveSessionImageChoice)
{
    struct Case {
        std::optional<std::uint8_t> fresh; // none: the grab fails
        std::uint8_t frozen;
        std::uint8_t saved;
        bool regrab_line;
    } cases[] = {
        { 120, 200, 120, false },
        { 0, 200, 200, true }, // black fresh crop, frozen not: the overlay surface broke
        { 0, 0, 0, false },
        { std::nullopt, 200, 200, false },
    };
    for (const auto& c : cases) {
        SaveDesk desk;
        desk.live_display = true;
        ASSERT_TRUE(desk.sessions->start({}));
        desk.sessions->store().set(filled(64, 64, c.frozen));
        if (c.fresh)
            desk.fresh = filled(64, 64, *c.fresh);
        ASSERT_TRUE(desk.save({ 0, 0, 32, 32 }));
        ASSERT_EQ(desk.results.size(), 1u);
        EXPECT_EQ(desk.results[0].first.pixels[0], c.saved);
        EXPECT_EQ(desk.logged("[live-regrab]"), c.regrab_line);
        EXPECT_EQ(desk.clock.sleeps().at(0), 50ms);
    }
}

TEST(RegionSave, FailedResultThreadIsAnError)
{
    SaveDesk desk;
    desk.delivery.start_failure = "thread start failed";
    ASSERT_TRUE(desk.sessions->start({}));
    desk.sessions->store().set(filled(4, 4, 9));
    auto saved = desk.save({ 0, 0, 0, 0 });
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "thread start failed");
    EXPECT_EQ(desk.settled, desk.begun);
}

TEST(RegionSave, WithoutDeliveryTheSessionStillEnds)
{
    // Nothing wired: an error, yet the overlay is hidden and the image let go.
    SaveDesk desk;
    ASSERT_TRUE(desk.sessions->start({}));
    desk.sessions->store().set(filled(4, 4, 9));
    auto saved = desk.save({ 0, 0, 2, 2 }, nullptr);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "capture delivery is not available");
    EXPECT_FALSE(desk.sessions->store().holds());
    EXPECT_EQ(desk.sessions->started_ms.load(), 0u);
    EXPECT_EQ(desk.last_region, (PixelRect { 0, 0, 2, 2 }));

    // The stand-in takes it, numbering the captures and saying where it went.
    std::vector<std::string> lines;
    auto stand_in = stand_in_region_delivery([&](std::string_view line) { lines.emplace_back(line); });
    for (std::uint64_t expected : { 1u, 2u }) {
        ASSERT_TRUE(desk.sessions->start({}));
        desk.sessions->store().set(filled(4, 4, 9));
        auto taken = desk.save({ 1, 1, 2, 3 }, stand_in.get());
        ASSERT_TRUE(taken) << taken.error();
        ASSERT_EQ(lines.size(), expected);
        EXPECT_EQ(lines.back(),
            fmt::format("[capture] region {} (1,1 2x3 of 4x4) has no delivery yet", expected));
    }
}

TEST(RegionWatchdog, SessionWatchdogReasons)
{
    struct Case {
        bool frozen_flag;
        bool image;
        bool idle;
        std::string reason;
        std::chrono::seconds after;
        std::chrono::seconds idle_before = 0s; // no input for this long before the session started
    } cases[] = {
        { true, false, false, "watchdog-anomaly-20s", 20s },
        { false, false, false, "watchdog-max-600s", 600s },
        { true, true, true, "watchdog-idle-180s", 180s },
        { true, true, false, "watchdog-max-600s", 600s },
        // Started by a command or hotkey after 200 s without input: the
        // session's own start counts as input.
        { true, true, true, "watchdog-idle-180s", 180s, 200s },
    };
    for (const auto& c : cases) {
        Desk desk;
        desk.live_display = !c.frozen_flag;
        desk.visible = true;
        ASSERT_TRUE(desk.sessions->start({}));
        if (c.image)
            desk.sessions->store().set(filled(2, 2, 1));
        auto begun = desk.clock.wall_now();
        WatchdogSeams seams;
        seams.input_idle = [&]() -> std::optional<std::chrono::milliseconds> {
            auto since = std::chrono::duration_cast<std::chrono::milliseconds>(desk.clock.wall_now() - begun);
            return c.idle ? since + c.idle_before : 0ms;
        };
        auto arm = arm_session_watchdog(*desk.sessions, desk.freezes.at(0).generation);
        auto reason = run_session_watchdog(*desk.sessions, seams, arm);
        ASSERT_TRUE(reason);
        EXPECT_EQ(*reason, c.reason);
        EXPECT_EQ(desk.clock.wall_now() - begun, c.after) << c.reason;
        EXPECT_EQ(desk.sessions->started_ms.load(), 0u);
        EXPECT_TRUE(desk.logged("[teardown] " + c.reason));
        EXPECT_GT(desk.sessions->overlay_last_visible_ms.load(), 0u);
    }
}

TEST(RegionWatchdog, StandsDownForNewerSessionAndResultPhase)
{
    // A newer session started while the overlay was hidden: the old
    // watchdog sees the generation moved on and leaves it alone.
    Desk desk;
    ASSERT_TRUE(desk.sessions->start({}));
    auto arm = arm_session_watchdog(*desk.sessions, desk.freezes.at(0).generation);
    desk.sessions->restore_after_session();
    ASSERT_TRUE(desk.sessions->start({}));
    EXPECT_FALSE(run_session_watchdog(*desk.sessions, {}, arm));
    EXPECT_NE(desk.sessions->started_ms.load(), 0u);

    // The result phase disarms the session watchdog at its next check.
    Desk phase;
    phase.visible = true;
    ASSERT_TRUE(phase.sessions->start({}));
    phase.sessions->store().set(filled(2, 2, 1));
    auto session_arm = arm_session_watchdog(*phase.sessions, phase.freezes.at(0).generation);
    (void)enter_result_phase(*phase.sessions);
    EXPECT_FALSE(run_session_watchdog(*phase.sessions, {}, session_arm));
    EXPECT_EQ(phase.clock.sleeps().size(), 1u);
}

TEST(RegionWatchdog, ResultPhaseWatchdog)
{
    // Entered at 5 s: 60 s later the session has run 65 s and is closed.
    Desk desk;
    desk.visible = true;
    ASSERT_TRUE(desk.sessions->start({}));
    desk.clock.advance(5s);
    std::vector<std::string> err;
    WatchdogSeams seams { .stderr_line = [&](std::string_view l) { err.emplace_back(l); } };
    auto arm = enter_result_phase(*desk.sessions);
    EXPECT_EQ(run_overlay_watchdog(*desk.sessions, seams, arm, 60s), "watchdog-60s");
    EXPECT_EQ(err, std::vector<std::string> { "[capture] watchdog: force closing overlay after 60s" });

    // Entered twice 10 s apart: only the second acts.
    Desk twice;
    twice.visible = true;
    ASSERT_TRUE(twice.sessions->start({}));
    auto first = enter_result_phase(*twice.sessions);
    twice.clock.advance(10s);
    auto second = enter_result_phase(*twice.sessions);
    EXPECT_FALSE(run_overlay_watchdog(*twice.sessions, {}, first, 60s));
    EXPECT_EQ(run_overlay_watchdog(*twice.sessions, {}, second, 60s), "watchdog-60s");

    // A clock set back: the session looks younger than 59 s.
    Desk early;
    early.visible = true;
    ASSERT_TRUE(early.sessions->start({}));
    auto arm_early = enter_result_phase(*early.sessions);
    early.clock.set_wall(early.clock.wall_now() - 30s);
    EXPECT_FALSE(run_overlay_watchdog(*early.sessions, {}, arm_early, 60s));
    EXPECT_TRUE(early.logged("[watchdog] PREMATURE: session age 30000ms < 60s"));

    // The overlay hidden meanwhile: nothing happens.
    Desk hidden;
    ASSERT_TRUE(hidden.sessions->start({}));
    auto arm_hidden = enter_result_phase(*hidden.sessions);
    EXPECT_FALSE(run_overlay_watchdog(*hidden.sessions, {}, arm_hidden, 60s));
    EXPECT_NE(hidden.sessions->started_ms.load(), 0u);
}

TEST(FrozenImage, ReadyPayloadKeysAndOrigin)
{
    FrozenImageReady ready {
        .windows = { { { 100, 100, 300, 200 }, 77 } },
        .monitors = { { -1920, 0, 1920, 1080 }, { 0, 0, 1920, 1080 } },
        .origin_x = -1920,
        .origin_y = 0,
        .freeze = true,
        .options = { true, false, true, false, "shift" },
    };
    auto json = nlohmann::ordered_json::parse(frozen_image_ready_json(ready));
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys,
        (std::vector<std::string> { "rects", "hwnds", "monitors", "workAreas", "timed", "ocr", "translate", "scroll",
            "video", "freeze", "locatorRing", "locatorPulse", "loupe", "elementFocus", "clampModifier" }));
    EXPECT_EQ(json["rects"][0], nlohmann::json::parse("[2020,100,300,200]"));
    EXPECT_EQ(json["hwnds"][0], 77);
    EXPECT_EQ(json["monitors"], nlohmann::json::parse("[[0,0,1920,1080],[1920,0,1920,1080]]"));
    EXPECT_EQ(json["workAreas"], nlohmann::json::array());
    EXPECT_EQ(json["clampModifier"], "shift");
    EXPECT_FALSE(snap_window_qualifies({ 0, 0, 29, 500 }));
    EXPECT_TRUE(snap_window_qualifies({ 0, 0, 30, 30 }));
}

TEST(FrozenImage, RawUrlServesOnlyItsOwnImage)
{
    FrozenStore store;
    EXPECT_FALSE(store.info());
    RgbaImage image = filled(3, 2, 7);
    image.pixels[4] = 99; // pixel (1, 0)
    auto first = store.set(image);
    auto info = store.info();
    ASSERT_TRUE(info);
    std::string url = frozen_image_url(*info);
    EXPECT_EQ(url, "orvane://localhost/frozen-image/" + std::to_string(first) + "?w=3&h=2");
    auto number = frozen_image_number("/frozen-image/" + std::to_string(first) + "?w=3&h=2");
    ASSERT_EQ(number, first);
    auto bytes = store.bytes_of(*number);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, std::string(image.pixels.begin(), image.pixels.end()));
    store.set(filled(3, 2, 8));
    EXPECT_FALSE(store.bytes_of(first));
    store.clear();
    EXPECT_FALSE(store.bytes_of(first + 1));
    for (std::string_view bad : { "frozen-image/", "frozen-image/x1", "frozen-image/1x", "other/1" })
        EXPECT_FALSE(frozen_image_number(bad)) << bad;
}

// The screen, the frame's copies and the overlay of a freeze thread:
// answers from its fields and records what the thread did, with the desk's
// clock and events for when.
struct FakeFreeze final : FreezeScreen, FrozenFrameCopies, FreezeOverlay {
    explicit FakeFreeze(Desk& desk)
        : desk(desk)
    {
    }
    Desk& desk;
    std::optional<platform::ScreenBox> rect;
    std::expected<RgbaImage, std::string> cold = std::unexpected(std::string("no screen grab"));
    WarmGrab::Outcome warm = WarmGrab::Outcome::none;
    std::optional<RgbaImage> warm_image;
    std::optional<std::uint8_t> healed_value; // set: healing fills the image with it
    bool safe = false;
    std::vector<SnapWindow> snap_windows;
    std::vector<platform::ScreenBox> monitor_rects;
    bool shown = false;
    std::function<bool()> page_ready = [] { return false; };
    // Empty: no shared copy.
    std::function<std::function<void(std::uint64_t)>(const RgbaImage&)> share;
    // Run inside the grab, the freeze window's show, the topmost band's and
    // the pointer's telling (right after the event).
    std::function<void()> on_grab, on_freeze_show, on_band, on_pointer;

    int cold_grabs = 0;
    int heals = 0;
    std::vector<platform::ScreenBox> warm_asks;
    std::vector<platform::ScreenBox> freeze_posts;
    std::vector<platform::ScreenBox> placed;
    std::vector<std::chrono::steady_clock::time_point> placed_at;
    std::vector<platform::ScreenBox> geometries;
    std::vector<std::size_t> shown_again_after_emits;
    std::vector<std::uint64_t> watchdogs;
    std::vector<std::string> steps; // the window steps, in order
    // The memory asked for ahead and the grab, in order.
    std::vector<std::string> memory_steps;

    std::optional<platform::ScreenBox> session_rect() override { return rect; }
    std::expected<RgbaImage, std::string> grab_desktop_composite() override
    {
        memory_steps.push_back("grab");
        ++cold_grabs;
        if (on_grab)
            on_grab();
        return cold;
    }
    WarmGrab warm_grab(platform::ScreenBox r) override
    {
        warm_asks.push_back(r);
        WarmGrab got { warm, {} };
        if (warm_image)
            got.image = *warm_image;
        return got;
    }
    void heal_black_monitors(RgbaImage& image, platform::ScreenBox r) override
    {
        ++heals;
        EXPECT_EQ(r.x, rect ? rect->x : 0);
        if (healed_value)
            std::fill(image.pixels.begin(), image.pixels.end(), *healed_value);
    }
    bool safe_capture() override { return safe; }
    std::vector<SnapWindow> windows() override { return snap_windows; }
    std::vector<platform::ScreenBox> monitors() override { return monitor_rects; }
    void prepare_grab(platform::ScreenBox r) override
    {
        memory_steps.push_back(fmt::format("grab memory {}x{}", r.width, r.height));
    }

    void prepare(platform::ScreenBox r, bool freeze) override
    {
        memory_steps.push_back(fmt::format("copies {}x{}{}", r.width, r.height, freeze ? " with the freeze window" : ""));
    }
    void freeze_window_show(const RgbaImage&, platform::ScreenBox r) override
    {
        freeze_posts.push_back(r);
        desk.window_steps.push_back("freeze show");
        if (on_freeze_show)
            on_freeze_show();
    }
    std::function<void(std::uint64_t)> share_pixels(const RgbaImage& frame) override
    {
        return share ? share(frame) : nullptr;
    }
    bool freeze_shown() override { return shown; }

    OverlayOptions overlay_options() override { return {}; }
    bool overlay_page_ready() override { return page_ready(); }
    void tell_page_pointer(platform::ScreenBox) override
    {
        steps.push_back("pointer");
        if (on_pointer)
            on_pointer();
    }
    void cloak_first_frame(std::uint64_t) override { steps.push_back("cloak"); }
    void overlay_after_show(platform::ScreenBox r, std::uint64_t) override
    {
        placed.push_back(r);
        placed_at.push_back(desk.clock.monotonic_now());
        steps.push_back("after-show");
    }
    void overlay_show_again(platform::ScreenBox, std::uint64_t) override { shown_again_after_emits.push_back(desk.ready_emits.size()); }
    void set_overlay_geometry(platform::ScreenBox r) override
    {
        geometries.push_back(r);
        steps.push_back("geometry");
    }
    void overlay_topmost_pulse() override { steps.push_back("pulse"); }
    void overlay_to_topmost_band(std::uint64_t) override
    {
        steps.push_back("topmost-band");
        desk.window_steps.push_back("overlay show");
        if (on_band)
            on_band();
    }
    void spawn_session_watchdog(std::uint64_t generation) override { watchdogs.push_back(generation); }

    FreezeThreadSeams seams(std::function<void(std::string_view)> stderr_line = {})
    {
        // The thread runs to its end within the case, inside the fake's
        // lifetime: the seams need not own it.
        std::shared_ptr<FakeFreeze> self(std::shared_ptr<void>(), this);
        return { .screen = self, .frames = self, .overlay = self, .stderr_line = std::move(stderr_line) };
    }
};

TEST(FreezeThread, FillsStoreEmitsAndPlacesOverlay)
{
    Desk desk;
    ASSERT_TRUE(desk.sessions->start({ .ocr = true }));
    std::vector<std::string> err;
    FakeFreeze freeze(desk);
    freeze.rect = platform::ScreenBox { -1920, 0, 3840, 1080 };
    freeze.cold = filled(3840, 1080, 5);
    freeze.shown = true;
    freeze.snap_windows = { { { 100, 100, 29, 500 }, 1 }, { { 100, 100, 30, 30 }, 2 } };
    freeze.monitor_rects = { { -1920, 0, 1920, 1080 }, { 0, 0, 1920, 1080 } };
    freeze.page_ready = [] { return true; };
    const auto& shown_at = freeze.freeze_posts;
    const auto& placed = freeze.placed;
    const auto& watchdogs = freeze.watchdogs;
    desk.events.clear();
    freeze_capture_thread(
        *desk.sessions, freeze.seams([&](std::string_view l) { err.emplace_back(l); }), desk.freezes.at(0));
    EXPECT_TRUE(desk.sessions->store().holds());
    EXPECT_EQ(shown_at.size(), 1u);
    EXPECT_EQ(desk.events, std::vector<std::string> { "frozen-image-ready" });
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].x, -1920);
    EXPECT_EQ(watchdogs, std::vector<std::uint64_t> { desk.freezes[0].generation });
    auto snaps = std::count_if(err.begin(), err.end(), [](const std::string& l) { return l.starts_with("[snap]"); });
    EXPECT_EQ(snaps, 1);
}

// Readying the grab's buffers holds the process's memory map while their
// pages go in place; the copies' helper started after that waited for it.
TEST(FreezeThread, TheCopiesMemoryIsAskedForBeforeTheGrabsAndBothBeforeTheGrab)
{
    for (bool live : { false, true }) {
        SCOPED_TRACE(live ? "live session" : "frozen session");
        Desk desk;
        desk.live_display = live;
        ASSERT_TRUE(desk.sessions->start({}));
        FakeFreeze freeze(desk);
        freeze.rect = platform::ScreenBox { 0, 0, 3840, 2160 };
        freeze.cold = filled(3840, 2160, 5);
        freeze.shown = true;
        freeze.page_ready = [] { return true; };
        freeze_capture_thread(*desk.sessions, freeze.seams(), desk.freezes.at(0));
        const std::vector<std::string> expected = {
            live ? "copies 3840x2160" : "copies 3840x2160 with the freeze window",
            "grab memory 3840x2160",
            "grab",
        };
        EXPECT_EQ(freeze.memory_steps, expected);
    }
}

TEST(FreezeThread, GrabFailureEndsTheSession)
{
    Desk desk;
    ASSERT_TRUE(desk.sessions->start({}));
    FakeFreeze freeze(desk);
    freeze.cold = std::unexpected(std::string("boom"));
    freeze.page_ready = [] { return true; };
    freeze_capture_thread(*desk.sessions, freeze.seams(), desk.freezes.at(0));
    EXPECT_EQ(desk.sessions->started_ms.load(), 0u);
    EXPECT_TRUE(desk.logged("[capture-engine] region grab FAILED (freeze=true): boom"));
    EXPECT_FALSE(desk.sessions->store().holds());
}

TEST(FreezeThread, WaitsAtMostSixSecondsForThePageAndOneForTheFreezeWindow)
{
    Desk desk;
    ASSERT_TRUE(desk.sessions->start({}));
    FakeFreeze freeze(desk);
    freeze.cold = filled(8, 8, 5);
    freeze.shown = false;
    freeze.page_ready = [] { return false; };
    auto before = desk.clock.monotonic_now();
    const auto& placed = freeze.placed_at;
    freeze_capture_thread(*desk.sessions, freeze.seams(), desk.freezes.at(0));
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0] - before, 6000ms + 1000ms);
    EXPECT_TRUE(desk.logged("freeze wait_shown TIMED OUT"));
    ASSERT_EQ(desk.ready_emits.size(), 1u);
    EXPECT_EQ(desk.ready_emits[0] - before, 6000ms);
}

// A page that was still loading when the event went out never heard it; it
// is told again as soon as it reports, while its session lasts.
TEST(FreezeThread, APageReadyAfterTheAnnouncementIsToldAgain)
{
    using ms = std::chrono::milliseconds;
    struct Case {
        const char* name;
        std::optional<ms> ready_at;
        std::optional<ms> session_ends_at;
        std::vector<ms> emits_at; // at or within one poll after
        // Whether the overlay, shown before its page listened, is shown anew
        // before the second telling.
        bool shown_again;
    } cases[] = {
        { "ready at once", 0ms, {}, { 0ms }, false },
        { "ready within the wait", 2000ms, {}, { 2000ms }, false },
        { "ready after the wait", 8000ms, {}, { 6000ms, 8000ms }, true },
        { "never ready", {}, {}, { 6000ms }, false },
        { "session ended before ready", 8000ms, 7500ms, { 6000ms }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk;
        ASSERT_TRUE(desk.sessions->start({}));
        auto before = desk.clock.monotonic_now();
        auto since = [&] { return std::chrono::duration_cast<ms>(desk.clock.monotonic_now() - before); };
        FakeFreeze freeze(desk);
        freeze.cold = filled(8, 8, 5);
        freeze.shown = true;
        freeze.page_ready = [&] {
            if (c.session_ends_at && since() >= *c.session_ends_at && desk.sessions->started_ms.load() != 0)
                desk.sessions->end_session("esc");
            return c.ready_at && since() >= *c.ready_at;
        };
        const auto& shown_again_after_emits = freeze.shown_again_after_emits;
        // The page's shared copy is made once from the grab, and handed over
        // right before each telling, under the number of the image stored.
        int shared = 0;
        std::vector<std::size_t> handed_after_emits;
        std::vector<std::uint64_t> handed, stored;
        freeze.share = [&](const RgbaImage& frame) -> std::function<void(std::uint64_t)> {
            ++shared;
            EXPECT_EQ(frame, filled(8, 8, 5));
            return [&](std::uint64_t number) {
                handed_after_emits.push_back(desk.ready_emits.size());
                handed.push_back(number);
                auto info = desk.sessions->store().info();
                stored.push_back(info ? info->number : 0);
            };
        };
        freeze_capture_thread(*desk.sessions, freeze.seams(), desk.freezes.at(0));
        EXPECT_EQ(shown_again_after_emits, c.shown_again ? std::vector<std::size_t> { 1 } : std::vector<std::size_t> {});
        EXPECT_EQ(shared, 1);
        std::vector<std::size_t> each_before;
        for (std::size_t i = 0; i < c.emits_at.size(); ++i)
            each_before.push_back(i);
        EXPECT_EQ(handed_after_emits, each_before);
        EXPECT_EQ(handed, std::vector<std::uint64_t>(c.emits_at.size(), handed.empty() ? 0 : handed[0]));
        EXPECT_EQ(handed, stored);
        ASSERT_EQ(desk.ready_emits.size(), c.emits_at.size());
        for (std::size_t i = 0; i < c.emits_at.size(); ++i) {
            auto at = std::chrono::duration_cast<ms>(desk.ready_emits[i] - before);
            EXPECT_GE(at, c.emits_at[i]) << i;
            EXPECT_LT(at, c.emits_at[i] + 15ms) << i;
        }
    }
}

// The overlay comes up once its page asked for the session's image: shown
// before, the engine paints the page without it first, a whole screen's
// paint that holds the one with the image back. A page that does not ask
// holds the overlay back no longer than its bound.
TEST(FreezeThread, TheOverlayIsShownOnceItsPageAskedForTheSessionsImage)
{
    using ms = std::chrono::milliseconds;
    enum class Ask { at_once, never, for_the_last_session };
    struct Case {
        const char* name;
        Ask ask;
        bool live_display;
        ms shown_after_the_event;
    } cases[] = {
        { "asks as it hears the event", Ask::at_once, false, 0ms },
        { "never asks", Ask::never, false, 150ms },
        { "asked for the last session's image only", Ask::for_the_last_session, false, 150ms },
        // No freeze window to wait for either: the 30 ms pause alone.
        { "a live session's page, which has no image to ask for", Ask::never, true, 30ms },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk;
        desk.live_display = c.live_display;
        ASSERT_TRUE(desk.sessions->start({}));
        ASSERT_EQ(desk.freezes.at(0).freeze, !c.live_display);
        FakeFreeze freeze(desk);
        freeze.cold = filled(8, 8, 5);
        freeze.shown = true;
        freeze.page_ready = [] { return true; };
        auto& store = desk.sessions->store();
        if (c.ask == Ask::for_the_last_session) {
            store.set(filled(8, 8, 1));
            (void)frozen_image_answer(store);
        }
        freeze.on_pointer = [&] {
            if (c.ask == Ask::at_once)
                EXPECT_TRUE(frozen_image_answer(store));
        };
        freeze_capture_thread(*desk.sessions, freeze.seams(), desk.freezes.at(0));
        ASSERT_EQ(desk.ready_emits.size(), 1u);
        ASSERT_EQ(freeze.placed_at.size(), 1u);
        auto after = std::chrono::duration_cast<ms>(freeze.placed_at[0] - desk.ready_emits[0]);
        EXPECT_GE(after, c.shown_after_the_event);
        EXPECT_LT(after, c.shown_after_the_event + 5ms);
    }
}

// A session ended while its page was still loading (a video region
// confirmed at once, an Esc) gets no overlay afterwards: a late one would
// cover every monitor with a dead picture and take every click.
TEST(FreezeThread, AnOverlayWhoseSessionEndedWhileItsPageLoadedIsNeverShown)
{
    using ms = std::chrono::milliseconds;
    struct Case {
        const char* name;
        std::optional<ms> ready_at;
    } cases[] = { { "the page never reports", {} }, { "the page reports after the end", 4000ms } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk;
        ASSERT_TRUE(desk.sessions->start({ .video = true }));
        auto before = desk.clock.monotonic_now();
        auto since = [&] { return std::chrono::duration_cast<ms>(desk.clock.monotonic_now() - before); };
        FakeFreeze freeze(desk);
        freeze.cold = filled(8, 8, 5);
        freeze.shown = true;
        freeze.page_ready = [&] {
            if (since() >= 3000ms && desk.sessions->started_ms.load() != 0)
                desk.sessions->end_session("video region start");
            return c.ready_at && since() >= *c.ready_at;
        };
        freeze_capture_thread(*desk.sessions, freeze.seams(), desk.freezes.at(0));
        EXPECT_TRUE(freeze.placed.empty());
        EXPECT_TRUE(freeze.shown_again_after_emits.empty());
        EXPECT_TRUE(freeze.watchdogs.empty());
        EXPECT_TRUE(desk.logged("[capture] overlay not shown: its session ended first"));
    }
}

// A session ending while its freeze thread works (a video region confirmed
// at once, an Esc) hides its windows before that thread is done with them:
// whatever the thread still shows is hidden again, so no window of the
// session stays on the screen, and what reads the screen next (a recording
// of the region) waits until the thread has settled them.
TEST(FreezeThread, ASessionEndedWhileItsThreadWorksLeavesNoWindowOnTheScreen)
{
    struct Case {
        const char* name;
        std::function<void()> FakeFreeze::*hook;
        std::vector<std::string> window_steps;
    } cases[] = {
        { "ended during the grab", &FakeFreeze::on_grab, { "freeze hide", "overlay hide" } },
        { "ended as the frozen screen went up", &FakeFreeze::on_freeze_show,
            { "freeze show", "freeze hide", "overlay hide", "freeze hide" } },
        { "ended as the overlay went up", &FakeFreeze::on_band,
            { "freeze show", "overlay show", "freeze hide", "overlay hide", "overlay hide" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk;
        ASSERT_TRUE(desk.sessions->start({ .video = true }));
        FakeFreeze freeze(desk);
        freeze.cold = filled(8, 8, 5);
        freeze.shown = true;
        freeze.page_ready = [] { return true; };
        freeze.*c.hook = [&] { desk.sessions->cancel("video region start"); };
        EXPECT_FALSE(desk.sessions->wait_windows_gone(20ms)) << "its thread has not settled them yet";
        freeze_capture_thread(*desk.sessions, freeze.seams(), desk.freezes.at(0));
        EXPECT_EQ(desk.window_steps, c.window_steps);
        EXPECT_TRUE(freeze.watchdogs.empty());
        EXPECT_TRUE(desk.sessions->wait_windows_gone(20ms));
        desk.windows_seen_gone = false;
        EXPECT_FALSE(desk.sessions->wait_windows_gone(20ms)) << "gone from the screen as the screen shows";
    }
}

TEST(FreezeThread, WarmCapturesServeOnlyFrozenSessionsAndFallBackCold)
{
    constexpr std::uint8_t warm_value = 9, cold_value = 5, healed_value = 7;
    struct Case {
        const char* name;
        bool live_display; // the session shows the live desktop: no freeze
        WarmGrab::Outcome warm;
        bool safe_capture;
        std::uint8_t stored;
        int cold_grabs;
        int heals;
        const char* line; // logged, or empty for neither fallback line
    } cases[] = {
        { "warm frame", false, WarmGrab::Outcome::image, false, healed_value, 0, 1, "" },
        { "no warm list, safe capture", false, WarmGrab::Outcome::not_ready, true, cold_value, 1, 0,
            "[capture-engine] freeze: warm WGC not ready at zero -> cold grab" },
        { "no warm list", false, WarmGrab::Outcome::not_ready, false, cold_value, 1, 0, "" },
        { "warm list without a frame", false, WarmGrab::Outcome::no_frame, false, cold_value, 1, 0,
            "[capture-engine] freeze: warm WGC sessions gave no frame -> cold grab" },
        { "live display never asks the warm captures", true, WarmGrab::Outcome::image, true, cold_value, 1, 0, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk;
        desk.live_display = c.live_display;
        ASSERT_TRUE(desk.sessions->start({}));
        FakeFreeze freeze(desk);
        freeze.rect = platform::ScreenBox { -8, 0, 16, 4 };
        freeze.cold = filled(16, 4, cold_value);
        freeze.warm = c.warm;
        if (c.warm == WarmGrab::Outcome::image)
            freeze.warm_image = filled(16, 4, warm_value);
        freeze.healed_value = healed_value;
        freeze.safe = c.safe_capture;
        freeze.shown = true;
        freeze.page_ready = [] { return true; };
        freeze_capture_thread(*desk.sessions, freeze.seams(), desk.freezes.at(0));
        const int cold = freeze.cold_grabs, heals = freeze.heals, warm_asks = int(freeze.warm_asks.size());
        std::optional<platform::ScreenBox> asked;
        if (warm_asks)
            asked = freeze.warm_asks.back();
        auto first = desk.sessions->store().with_image([](const RgbaImage& image) { return image.pixels.at(0); });
        ASSERT_TRUE(first);
        EXPECT_EQ(*first, c.stored);
        EXPECT_EQ(cold, c.cold_grabs);
        EXPECT_EQ(heals, c.heals);
        EXPECT_EQ(warm_asks, c.live_display ? 0 : 1);
        if (warm_asks) {
            EXPECT_EQ(asked->width, 16);
        }
        EXPECT_EQ(desk.logged("warm WGC"), *c.line != 0);
        if (*c.line) {
            EXPECT_TRUE(desk.logged(c.line));
        }
    }
}

TEST(FreezeThread, SafeModeLevelsPlaceAndRaiseTheOverlay)
{
    struct Case {
        std::uint8_t level;
        std::vector<std::string> steps;
    } cases[] = {
        { 3, { "pointer", "cloak", "geometry", "after-show", "geometry", "topmost-band" } },
        { 2, { "pointer", "cloak", "geometry", "pulse", "after-show", "geometry" } },
        { 1, { "pointer", "cloak", "pulse", "after-show" } },
        { 0, { "pointer", "cloak", "pulse", "after-show" } },
    };
    for (const auto& c : cases) {
        Desk desk;
        desk.safe_level = c.level;
        ASSERT_TRUE(desk.sessions->start({}));
        FakeFreeze freeze(desk);
        freeze.cold = filled(8, 8, 5);
        freeze.shown = true;
        freeze.page_ready = [] { return true; };
        freeze_capture_thread(*desk.sessions, freeze.seams(), desk.freezes.at(0));
        for (const auto& r : freeze.geometries)
            EXPECT_EQ(r.width, 1920);
        const auto& steps = freeze.steps;
        EXPECT_EQ(steps, c.steps) << int(c.level);
    }
}

TEST(RegionSession, OverlayPageGoneEndsTheSessionAndLiftsTheClip)
{
    Desk desk;
    desk.sessions->overlay_ready.store(true);
    ASSERT_TRUE(desk.sessions->start({}));
    desk.sessions->store().set(filled(4, 4, 1));
    desk.events.clear();
    desk.clip_releases = 0;

    desk.sessions->overlay_page_gone();
    EXPECT_EQ(desk.sessions->started_ms.load(), 0u);
    EXPECT_FALSE(desk.sessions->store().holds());
    EXPECT_FALSE(desk.sessions->overlay_ready.load());
    EXPECT_EQ(desk.events, std::vector<std::string> { "region-session-ended" });
    EXPECT_TRUE(desk.logged("[teardown] overlay-page-gone"));
    EXPECT_GE(desk.clip_releases, 1);

    // Between sessions there is nothing to end, but the pointer is let go.
    desk.events.clear();
    desk.clip_releases = 0;
    desk.sessions->overlay_page_gone();
    EXPECT_TRUE(desk.events.empty());
    EXPECT_EQ(desk.clip_releases, 1);

    // The next session starts as usual.
    EXPECT_TRUE(desk.sessions->start({}));
    EXPECT_EQ(desk.freezes.size(), 2u);
}


// The main window a session hid comes back at each end on the screen, and
// keeps the focus when it had it; the focus otherwise goes back to the
// window the user was in.
TEST(RegionSession, TheMainWindowHiddenForASessionComesBackAtItsEndButNotAtATakeOver)
{
    constexpr std::uint64_t editor = 0x400001;
    enum class End { save, cancel, watchdog, page_gone, take_over };
    struct Case {
        const char* name;
        End end;
        bool main_takes_focus;
        bool main_back;
        std::vector<std::uint64_t> activated;
    } cases[] = {
        { "saved", End::save, false, true, { editor } },
        { "saved, the main window had the focus", End::save, true, true, {} },
        { "cancelled", End::cancel, false, true, { editor } },
        { "timed out", End::watchdog, false, true, { editor } },
        { "page gone", End::page_gone, false, true, { editor } },
        // The scroll capture and a recording take the session over with the
        // main window still out of their picture.
        { "taken over", End::take_over, false, false, { editor } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SaveDesk desk;
        ForegroundMemory memory;
        std::vector<std::uint64_t> activated;
        desk.foreground = {
            .exists = [](std::uint64_t) { return true; },
            .activate = [&](std::uint64_t window) { activated.push_back(window); },
        };
        desk.focused = editor;
        desk.memory = &memory;
        desk.main_takes_focus = c.main_takes_focus;
        int restores = 0;
        desk.on_step = [&](std::string step) { restores += step == "restore"; };
        ASSERT_TRUE(desk.sessions->start({}));
        desk.sessions->store().set(filled(64, 64, 9));
        switch (c.end) {
        case End::save:
            ASSERT_TRUE(desk.save({ 0, 0, 10, 10 }));
            break;
        case End::cancel:
            desk.sessions->cancel(std::string("escape-key"));
            break;
        case End::watchdog:
            desk.sessions->end_session("watchdog: idle");
            break;
        case End::page_gone:
            desk.sessions->overlay_page_gone();
            break;
        case End::take_over:
            desk.sessions->restore_after_session();
            break;
        }
        EXPECT_EQ(restores > 0, c.main_back);
        EXPECT_EQ(activated, c.activated);
    }
}

// The window that had the focus when a session opened gets it back once,
// whichever way the session ends; a start swallowed while the overlay is up
// does not replace it, and neither our own windows nor closed ones are
// activated.
TEST(RegionSession, TheFocusGoesBackToTheWindowTheUserWasIn)
{
    constexpr std::uint64_t editor = 0x400001, ours = 0x600001, overlay = 0x600002;
    enum class End { save, cancel, page_gone };
    struct Case {
        const char* name;
        std::uint64_t focused;
        bool own;
        bool closed;
        End end;
        std::vector<std::uint64_t> activated;
    } cases[] = {
        { "save", editor, false, false, End::save, { editor } },
        { "cancel", editor, false, false, End::cancel, { editor } },
        { "page gone", editor, false, false, End::page_gone, { editor } },
        { "own window", ours, true, false, End::cancel, {} },
        { "closed meanwhile", editor, false, true, End::save, {} },
        { "nothing focused", 0, false, false, End::cancel, {} },
    };
    for (const auto& c : cases) {
        Desk desk;
        ForegroundMemory memory;
        std::vector<std::uint64_t> activated;
        bool closed = c.closed;
        desk.foreground = {
            .exists = [&](std::uint64_t) { return !closed; },
            .activate = [&](std::uint64_t window) { activated.push_back(window); },
        };
        std::uint64_t& focused = desk.focused;
        bool& own = desk.focused_own;
        focused = c.focused;
        own = c.own;
        desk.memory = &memory;
        RegionSessions sessions(desk.clock, desk.sessions->seams());

        ASSERT_TRUE(sessions.start({}));
        // The overlay now has the focus; a second press is swallowed.
        focused = overlay;
        own = true;
        desk.clock.advance(1s);
        ASSERT_TRUE(sessions.start({}));
        EXPECT_TRUE(activated.empty()) << c.name;

        switch (c.end) {
        case End::save:
            sessions.restore_after_session();
            break;
        case End::cancel:
            sessions.cancel(std::string("escape-key"));
            break;
        case End::page_gone:
            sessions.overlay_page_gone();
            break;
        }
        // A late second end finds nothing more to give back.
        sessions.end_session("late", std::nullopt);
        EXPECT_EQ(activated, c.activated) << c.name;
    }
}

}
}

namespace orvane::capture {
namespace {

TEST(RegionOverlay, SafeModeStages)
{
    OverlayGeometry two { platform::ScreenBox { -1920, 0, 3840, 1080 }, platform::ScreenBox { 0, 0, 1920, 1080 } };
    struct Case {
        std::uint8_t level;
        platform::ScreenBox placement;
        bool topmost;
        std::string line;
    } cases[] = {
        { 3, { -1920, 0, 3840, 1080 }, true, "[capture] overlay stage 3 (virtual desktop 3840x1080, topmost=true)" },
        { 2, { -1920, 0, 3840, 1080 }, false, "[capture] overlay stage 2 (virtual desktop 3840x1080, topmost=false)" },
        { 1, { 100, 100, 800, 600 }, false, "[capture] overlay stage 1 (800x600, not topmost)" },
        { 0, { 100, 100, 800, 600 }, false, "[capture] overlay stage 1 (800x600, not topmost)" },
    };
    for (const auto& c : cases) {
        auto plan = plan_region_overlay(two, c.level);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->placement.x, c.placement.x) << int(c.level);
        EXPECT_EQ(plan->placement.width, c.placement.width) << int(c.level);
        EXPECT_EQ(plan->placement.height, c.placement.height) << int(c.level);
        EXPECT_EQ(plan->definition.always_on_top, c.topmost) << int(c.level);
        EXPECT_EQ(plan->stage_line, c.line);
        EXPECT_FALSE(plan->definition.visible);
        EXPECT_FALSE(plan->definition.decorations);
        EXPECT_FALSE(plan->definition.focusable);
        EXPECT_EQ(plan->definition.label, "overlay");
    }
    auto none = plan_region_overlay({}, 3);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "No monitor detected");
    // No union known: the first monitor.
    auto first = plan_region_overlay({ std::nullopt, platform::ScreenBox { 5, 6, 70, 80 } }, 3);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->placement.width, 70);
}

}
}
