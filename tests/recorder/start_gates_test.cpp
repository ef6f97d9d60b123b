#include "recorder/start_gates.h"

#include "recorder/face.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <map>
#include <thread>

namespace orvane::recorder {
namespace {

    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;

    // The slot's phases reached through its own operations.
    struct SlotAt {
        StartSlot slot;
        std::uint64_t token = 0;
        explicit SlotAt(StartPhase phase, bool stop = false)
        {
            if (phase == StartPhase::idle)
                return;
            token = *slot.claim();
            if (stop)
                (void)slot.request_stop();
            if (phase == StartPhase::standby) {
                EXPECT_TRUE(slot.enter_standby(token));
            }
        }
    };

    TEST(StartSlot, EachOperationMovesOnlyTheStartThatOwnsTheSlot)
    {
        enum class Op {
            release_own,
            release_old,
            finish_own,
            finish_old,
            enter_standby,
            leave_standby,
            cancel_standby
        };
        struct Case {
            const char* name;
            StartPhase from;
            bool stop_requested;
            Op op;
            StartPhase to;
            bool answer; // the operation's own answer, where it has one
        };
        const std::vector<Case> cases = {
            { "own release ends the start", StartPhase::starting, false, Op::release_own, StartPhase::idle,
                false },
            { "an old token's release changes nothing", StartPhase::starting, false, Op::release_old,
                StartPhase::starting, false },
            { "release in standby changes nothing", StartPhase::standby, false, Op::release_own,
                StartPhase::standby, false },
            { "finish without a stop", StartPhase::starting, false, Op::finish_own, StartPhase::idle, false },
            { "finish hands on a stop that came", StartPhase::starting, true, Op::finish_own,
                StartPhase::idle, true },
            { "finish with an old token", StartPhase::starting, true, Op::finish_old, StartPhase::starting,
                false },
            { "standby from a start", StartPhase::starting, false, Op::enter_standby, StartPhase::standby,
                true },
            { "a stop before standby ends the start", StartPhase::starting, true, Op::enter_standby,
                StartPhase::idle, false },
            { "standby's start draws a new token", StartPhase::standby, false, Op::leave_standby,
                StartPhase::starting, true },
            { "no standby to start from", StartPhase::idle, false, Op::leave_standby, StartPhase::idle,
                false },
            { "standby cancelled", StartPhase::standby, false, Op::cancel_standby, StartPhase::idle, true },
            { "cancel is no stop of a start", StartPhase::starting, false, Op::cancel_standby,
                StartPhase::starting, false },
        };
        for (const auto& c : cases) {
            SlotAt at(c.from, c.stop_requested);
            bool answer = false;
            switch (c.op) {
            case Op::release_own:
                at.slot.release(at.token);
                break;
            case Op::release_old:
                at.slot.release(at.token - 1);
                break;
            case Op::finish_own:
                answer = at.slot.finish(at.token);
                break;
            case Op::finish_old:
                answer = at.slot.finish(at.token + 1);
                break;
            case Op::enter_standby:
                answer = at.slot.enter_standby(at.token);
                break;
            case Op::leave_standby: {
                auto token = at.slot.leave_standby_for_start();
                answer = token.has_value();
                if (token) {
                    EXPECT_NE(*token, at.token) << c.name;
                    EXPECT_FALSE(at.slot.stop_requested(*token)) << c.name;
                }
                break;
            }
            case Op::cancel_standby:
                answer = at.slot.cancel_standby();
                break;
            }
            EXPECT_EQ(at.slot.phase(), c.to) << c.name;
            EXPECT_EQ(answer, c.answer) << c.name;
        }
    }

    TEST(StartSlot, OneClaimWinsAndAStopCountsOnlyForItsOwnStart)
    {
        StartSlot slot;
        auto first = slot.claim();
        ASSERT_TRUE(first);
        EXPECT_NE(*first, 0u);
        EXPECT_FALSE(slot.claim());
        EXPECT_EQ(slot.request_stop(), StartPhase::starting);
        EXPECT_TRUE(slot.stop_requested(*first));
        slot.release(*first);
        auto second = slot.claim();
        ASSERT_TRUE(second);
        EXPECT_GT(*second, *first);
        // A new claim starts with no stop, and the old token sees none.
        EXPECT_FALSE(slot.stop_requested(*second));
        EXPECT_FALSE(slot.stop_requested(*first));
        EXPECT_EQ(slot.request_stop(), StartPhase::starting);
        EXPECT_FALSE(slot.stop_requested(*first));
    }

    TEST(StartSlot, AClaimOwnerReleasesOnUnwindingUnlessHandedOn)
    {
        StartSlot slot;
        try {
            StartClaim claim(slot, *slot.claim());
            throw std::runtime_error("start failed");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(slot.phase(), StartPhase::idle);
        auto token = *slot.claim();
        {
            StartClaim claim(slot, token);
            ASSERT_TRUE(slot.enter_standby(token));
            claim.hand_on();
        }
        EXPECT_EQ(slot.phase(), StartPhase::standby);
    }

    TEST(StartSlot, TheCleanupCountNeverGoesBelowZero)
    {
        StartSlot slot;
        slot.end_cleanup();
        EXPECT_EQ(slot.cleanups(), 0);
        {
            CleanupMark one(slot);
            CleanupMark two(slot);
            EXPECT_EQ(slot.cleanups(), 2);
            slot.reset();
            EXPECT_EQ(slot.cleanups(), 0);
        }
        EXPECT_EQ(slot.cleanups(), 0);
    }

    TEST(StartSlot, TheCleanupWaitEndsWithTheTeardownOrAfterOneSecond)
    {
        struct Case {
            const char* name;
            std::optional<std::chrono::milliseconds> teardown_ends_after; // none: never
            bool started;
            std::vector<std::string> lines;
        };
        const std::vector<Case> cases = {
            { "no teardown", std::chrono::milliseconds(-1), true, {} },
            { "a teardown that ends", 300ms, true,
                { "video region start: waited for the previous cleanup" } },
            { "a teardown that hangs", std::nullopt, false,
                { "video region start: previous cleanup still running after 1s -> not started" } },
        };
        for (const auto& c : cases) {
            StartSlot slot;
            Clock::time_point now {};
            bool tearing_down = !c.teardown_ends_after || *c.teardown_ends_after >= 0ms;
            if (tearing_down)
                slot.begin_cleanup();
            std::vector<std::string> lines;
            bool started = wait_previous_cleanup(
                slot, "region start", [&](std::string_view line) { lines.emplace_back(line); }, 1s,
                [&] { return now; },
                [&](std::chrono::milliseconds d) {
                    now += d;
                    if (c.teardown_ends_after && now - Clock::time_point {} >= *c.teardown_ends_after)
                        slot.end_cleanup();
                });
            EXPECT_EQ(started, c.started) << c.name;
            EXPECT_EQ(lines, c.lines) << c.name;
            if (!c.teardown_ends_after) {
                EXPECT_EQ(now - Clock::time_point {}, 1000ms) << c.name;
            }
        }
    }

    TEST(NoticeThrottle, ShowsAtMostOnceInFiveSeconds)
    {
        Clock::time_point now {};
        NoticeThrottle throttle([&] { return now; });
        EXPECT_TRUE(throttle.due());
        now += 4999ms;
        EXPECT_FALSE(throttle.due());
        now += 1ms;
        EXPECT_TRUE(throttle.due());
        EXPECT_FALSE(throttle.due());
    }

    // The session side of the gates: starts and stops noted, a save that
    // can be put in progress, a start that can be held at its door.
    struct FakeSession {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<StartRequest> starts;
        int stops = 0;
        bool live = false;
        std::optional<Clock::time_point> saving;
        std::optional<std::string> start_error;
        // While set, a start waits until it is cleared.
        bool hold_starts = false;
        int waiting = 0;

        SessionSeams seams()
        {
            return { .start = [this](const StartRequest& request) -> std::expected<fs::path, std::string> {
                        std::unique_lock lock(mutex);
                        ++waiting;
                        changed.notify_all();
                        changed.wait(lock, [&] { return !hold_starts; });
                        --waiting;
                        if (start_error)
                            return std::unexpected(*start_error);
                        starts.push_back(request);
                        live = true;
                        changed.notify_all();
                        return fs::path("/saved/OV_Video_1.mp4");
                    },
                .stop = [this]() -> std::expected<fs::path, std::string> {
                    std::lock_guard lock(mutex);
                    if (!live)
                        return std::unexpected(std::string("録画していません"));
                    live = false;
                    ++stops;
                    changed.notify_all();
                    return fs::path("/saved/OV_Video_1.mp4");
                },
                .holds =
                    [this] {
                        std::lock_guard lock(mutex);
                        return live;
                    },
                .holds_now =
                    [this] {
                        std::lock_guard lock(mutex);
                        return live;
                    },
                .saving_since =
                    [this] {
                        std::lock_guard lock(mutex);
                        return saving;
                    },
                // One monitor at the origin: a region reaching past its
                // left or top edge is pulled onto it.
                .fitted_area = [](const StartRequest& request) -> std::optional<platform::ScreenRect> {
                    if (!request.region)
                        return std::nullopt;
                    auto r = *request.region;
                    return platform::ScreenRect { std::max(r.x, 0), std::max(r.y, 0), r.width, r.height };
                } };
        }
        template<class F> bool wait(F done, std::chrono::milliseconds limit = 3s)
        {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, limit, done);
        }
    };

    class NotedEvents final : public commands::EventSink {
    public:
        void emit(std::string_view event, std::string payload) override
        {
            std::lock_guard lock(m_mutex);
            m_seen.emplace_back(std::string(event) + " " + payload);
        }
        std::vector<std::string> seen()
        {
            std::lock_guard lock(m_mutex);
            return m_seen;
        }

    private:
        std::mutex m_mutex;
        std::vector<std::string> m_seen;
    };

    // A screen with a dial, a frame the test can drag and an Esc key.
    class FakeStartScreen final : public StartScreen {
    public:
        bool esc_down() override { return esc.load(); }
        bool show_dial(const std::string& payload) override
        {
            note("dial " + payload);
            return true;
        }
        void tick_dial(const std::string&) override { ++ticks; }
        void hide_dial() override { note("dial hidden"); }
        void show_adjustable_frame(const platform::ScreenRect& r) override { note(fmt_rect("frame", r)); }
        void show_fixed_frame(const platform::ScreenRect& r) override { note(fmt_rect("fixed frame", r)); }
        std::optional<platform::ScreenRect> take_adjusted_frame() override
        {
            std::lock_guard lock(mutex);
            return std::exchange(adjusted, std::nullopt);
        }
        void hide_frame() override { note("frame hidden"); }
        std::optional<platform::ScreenRect> frame_drag_state() override
        {
            std::lock_guard lock(mutex);
            return dragged;
        }
        void place_standby_hud(const platform::ScreenRect& r) override { note_hud(fmt_rect("place", r)); }
        void follow_standby_hud(const platform::ScreenRect& r) override { note_hud(fmt_rect("follow", r)); }
        void restore_standby_hud() override { note_hud("restore"); }
        void hide_standby_hud() override { note_hud("hide"); }

        // The HUD's calls, repeats of the same call once.
        std::vector<std::string> hud_calls()
        {
            std::lock_guard lock(mutex);
            return m_hud;
        }
        bool wait_hud(const std::string& call)
        {
            for (int i = 0; i < 600; ++i) {
                {
                    std::lock_guard lock(mutex);
                    if (std::find(m_hud.begin(), m_hud.end(), call) != m_hud.end())
                        return true;
                }
                std::this_thread::sleep_for(5ms);
            }
            return false;
        }

        std::vector<std::string> calls()
        {
            std::lock_guard lock(mutex);
            return m_calls;
        }
        static std::string fmt_rect(const char* what, const platform::ScreenRect& r)
        {
            return std::string(what) + " " + std::to_string(r.x) + "," + std::to_string(r.y) + " "
                + std::to_string(r.width) + "x" + std::to_string(r.height);
        }

        std::atomic<bool> esc { false };
        std::atomic<int> ticks { 0 };
        std::mutex mutex;
        std::optional<platform::ScreenRect> adjusted;
        std::optional<platform::ScreenRect> dragged;

    private:
        void note(std::string call)
        {
            std::lock_guard lock(mutex);
            m_calls.push_back(std::move(call));
        }
        void note_hud(std::string call)
        {
            std::lock_guard lock(mutex);
            if (m_hud.empty() || m_hud.back() != call)
                m_hud.push_back(std::move(call));
        }
        std::vector<std::string> m_calls;
        std::vector<std::string> m_hud;
    };

    struct StartsRig {
        FakeSession session;
        NotedEvents events;
        FakeStartScreen screen;
        StartSettings settings;
        std::atomic<std::uint32_t> timer { 0 };
        std::optional<platform::DesktopPoint> pointer;
        std::mutex log_mutex;
        std::vector<std::string> lines;
        std::vector<platform::Notification> notices;
        std::vector<std::string> audio; // "prewarm <phase>", "drop"
        std::unique_ptr<RecordingStarts> starts;

        explicit StartsRig(StartSettings s = {}, std::chrono::milliseconds standby_limit = 400ms)
            : settings(s)
        {
            starts = std::make_unique<RecordingStarts>(StartServices {
                .session = session.seams(),
                .settings = [this] { return settings; },
                .events = &events,
                .notify =
                    [this](const platform::Notification& n) {
                        std::lock_guard lock(log_mutex);
                        notices.push_back(n);
                    },
                .screen = &screen,
                .pointer = [this] { return pointer; },
                .take_timer = [this] { return timer.exchange(0); },
                .clear_timer = [this] { timer.store(0); },
                .prewarm_audio = [this](std::string_view phase) { note_audio("prewarm " + std::string(phase)); },
                .drop_prewarmed_audio = [this] { note_audio("drop"); },
                .log = [this](std::string_view line) { note(line); },
                .error_line
                = [this](std::string_view line) { note(std::string("stderr: ") + std::string(line)); },
                .region_delay = 0ms,
                .standby_limit = standby_limit,
            });
        }
        ~StartsRig() { starts.reset(); }
        void note_audio(std::string call)
        {
            std::lock_guard lock(log_mutex);
            audio.push_back(std::move(call));
        }
        std::vector<std::string> audio_calls()
        {
            std::lock_guard lock(log_mutex);
            return audio;
        }
        void note(std::string_view line)
        {
            std::lock_guard lock(log_mutex);
            lines.emplace_back(line);
        }
        bool logged(std::string_view line)
        {
            std::lock_guard lock(log_mutex);
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        }
        bool logged_prefix(std::string_view prefix)
        {
            std::lock_guard lock(log_mutex);
            return std::any_of(
                lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
        }
        bool wait_logged(std::string_view line, std::chrono::milliseconds limit = 3s)
        {
            auto deadline = Clock::now() + limit;
            while (Clock::now() < deadline) {
                if (logged(line))
                    return true;
                std::this_thread::sleep_for(5ms);
            }
            return false;
        }
        bool wait_idle(std::chrono::milliseconds limit = 3s)
        {
            auto deadline = Clock::now() + limit;
            while (Clock::now() < deadline) {
                if (starts->slot().phase() == StartPhase::idle)
                    return true;
                std::this_thread::sleep_for(5ms);
            }
            return false;
        }
    };

    const std::string busy_text = "The previous recording is still being saved. Start again when it's done";

    TEST(RecordingStarts, TheGatesRefuseInTheirOrderWithTheirTexts)
    {
        struct Case {
            const char* name;
            bool capture_enabled;
            bool live;
            std::optional<std::chrono::seconds> saving_for;
            std::string error; // empty: the start goes through
        };
        const std::vector<Case> cases = {
            { "the setting comes first", false, true, 10s, "動画キャプチャは現在準備中です" },
            { "a live recording", true, true, 10s, "すでに録画中です" },
            { "a save under way", true, false, 10s, busy_text },
            { "a save begun 120 s ago no longer holds starts", true, false, 120s, "" },
            { "nothing in the way", true, false, std::nullopt, "" },
        };
        for (const auto& c : cases) {
            for (bool region : { false, true }) {
                StartsRig rig(
                    { .capture_enabled = c.capture_enabled, .manual_start = false, .english = true });
                rig.session.live = c.live;
                if (c.saving_for)
                    rig.session.saving = Clock::now() - *c.saving_for;
                std::string error;
                if (region) {
                    auto started = rig.starts->start_region({ 10, 20, 300, 200 }, std::nullopt);
                    if (!started)
                        error = started.error();
                    else
                        rig.wait_idle();
                    // The region's save refusal comes from the session start
                    // on its thread, and its text goes to standard error.
                    if (error.empty() && c.error == busy_text) {
                        EXPECT_TRUE(rig.wait_logged("stderr: [video] start failed: " + busy_text)) << c.name;
                    }
                } else {
                    auto started = rig.starts->start_fullscreen(1);
                    if (!started)
                        error = started.error();
                    else {
                        EXPECT_EQ(*started, "/saved/OV_Video_1.mp4") << c.name;
                    }
                }
                if (!region || c.error != busy_text) {
                    EXPECT_EQ(error, c.error) << c.name << (region ? " (region)" : "");
                }
                bool started = c.error.empty();
                EXPECT_EQ(rig.session.wait([&] { return !rig.session.starts.empty(); }, started ? 3s : 50ms),
                    started)
                    << c.name << (region ? " (region)" : "");
                EXPECT_EQ(rig.starts->slot().phase(), StartPhase::idle) << c.name;
            }
        }
    }

    TEST(RecordingStarts, StillSavingRefusalsEmitEachTimeButNotifyOnceInFiveSeconds)
    {
        StartsRig rig({ .english = true });
        rig.session.saving = Clock::now();
        EXPECT_EQ(rig.starts->start_fullscreen(std::nullopt).error(), busy_text);
        EXPECT_EQ(rig.starts->start_fullscreen(std::nullopt).error(), busy_text);
        auto events = rig.events.seen();
        EXPECT_EQ(std::count(events.begin(), events.end(), "video-start-busy null"), 2);
        ASSERT_EQ(rig.notices.size(), 1u);
        EXPECT_EQ(rig.notices[0].title, "Still saving the previous recording");
        EXPECT_EQ(rig.notices[0].body, "Start again when it's done.");
        EXPECT_TRUE(rig.logged("[video] start refused: the previous recording is still being saved (A2)"));
    }

    TEST(RecordingStarts, TwoStartsAtOnceReachTheSessionOnce)
    {
        StartsRig rig;
        rig.session.hold_starts = true;
        auto first
            = std::async(std::launch::async, [&] { return rig.starts->start_fullscreen(std::nullopt); });
        ASSERT_TRUE(rig.session.wait([&] { return rig.session.waiting == 1; }));
        EXPECT_EQ(rig.starts->start_fullscreen(std::nullopt).error(), "すでに録画中です");
        EXPECT_EQ(rig.starts->start_region({ 0, 0, 100, 100 }, std::nullopt).error(), "すでに録画中です");
        EXPECT_TRUE(rig.starts->in_use_now());
        EXPECT_FALSE(rig.starts->in_use());
        {
            std::lock_guard lock(rig.session.mutex);
            rig.session.hold_starts = false;
        }
        rig.session.changed.notify_all();
        EXPECT_TRUE(first.get());
        EXPECT_EQ(rig.session.starts.size(), 1u);
        EXPECT_TRUE(rig.starts->in_use());
    }

    TEST(RecordingStarts, AStopDuringTheStartStopsTheNewRecordingAtOnce)
    {
        StartsRig rig;
        rig.session.hold_starts = true;
        auto started
            = std::async(std::launch::async, [&] { return rig.starts->start_fullscreen(std::nullopt); });
        ASSERT_TRUE(rig.session.wait([&] { return rig.session.waiting == 1; }));
        EXPECT_EQ(rig.starts->stop(), std::string());
        EXPECT_TRUE(rig.logged("video stop: cancel the start in progress"));
        {
            std::lock_guard lock(rig.session.mutex);
            rig.session.hold_starts = false;
        }
        rig.session.changed.notify_all();
        EXPECT_TRUE(started.get());
        EXPECT_TRUE(rig.logged("video start: stop came while starting -> stop now"));
        EXPECT_EQ(rig.session.stops, 1);
        EXPECT_FALSE(rig.session.live);
        EXPECT_EQ(rig.starts->slot().phase(), StartPhase::idle);
    }

    TEST(RecordingStarts, AStartBehindATeardownWaitsForIt)
    {
        StartsRig rig;
        rig.starts->slot().begin_cleanup();
        EXPECT_EQ(rig.starts->start_fullscreen(std::nullopt), std::string());
        EXPECT_TRUE(rig.logged("video fullscreen start: previous cleanup running -> start after it"));
        std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(rig.session.starts.empty());
        rig.starts->slot().end_cleanup();
        EXPECT_TRUE(rig.session.wait([&] { return !rig.session.starts.empty(); }));
        EXPECT_TRUE(rig.wait_logged("video fullscreen start: waited for the previous cleanup"));
        EXPECT_TRUE(rig.wait_idle());

        // A teardown that never ends drops the start and frees the slot.
        ASSERT_TRUE(rig.starts->stop());
        rig.starts->slot().begin_cleanup();
        EXPECT_EQ(rig.starts->start_fullscreen(std::nullopt), std::string());
        EXPECT_TRUE(rig.wait_logged(
            "video fullscreen start: previous cleanup still running after 1s -> not started"));
        EXPECT_TRUE(rig.wait_idle());
        EXPECT_EQ(rig.session.starts.size(), 1u);
    }

    TEST(RecordingStarts, AManualRegionWaitsInStandbyAndStartsAsTheUserLeftTheFrame)
    {
        StartsRig rig;
        ASSERT_TRUE(rig.starts->start_region({ 100, 50, 320, 240 }, 0x4a00007));
        ASSERT_TRUE(rig.wait_logged("video STANDBY region_abs=(100,50,320x240)"));
        EXPECT_EQ(rig.starts->slot().phase(), StartPhase::standby);
        EXPECT_TRUE(rig.starts->standby_active());
        EXPECT_TRUE(rig.starts->active());
        EXPECT_EQ(rig.starts->start_fullscreen(std::nullopt).error(), "すでに録画中です");
        EXPECT_EQ(rig.screen.calls(), std::vector<std::string> { "frame 100,50 320x240" });
        {
            std::lock_guard lock(rig.screen.mutex);
            rig.screen.adjusted = platform::ScreenRect { 140, 60, 0, 200 };
        }
        ASSERT_TRUE(rig.starts->start_from_standby());
        EXPECT_EQ(rig.starts->start_from_standby().error(), "待機していません");
        ASSERT_TRUE(rig.session.wait([&] { return !rig.session.starts.empty(); }));
        const auto& request = rig.session.starts.front();
        ASSERT_TRUE(request.region);
        EXPECT_EQ(FakeStartScreen::fmt_rect("region", *request.region), "region 140,60 1x200");
        EXPECT_FALSE(request.window) << "a moved frame records the area, not the window";
        EXPECT_TRUE(rig.wait_idle());
        // The dragged frame turns into the plain one around what is
        // recorded, and stays for the recording.
        EXPECT_EQ(rig.screen.calls(), (std::vector<std::string> { "frame 100,50 320x240", "fixed frame 140,60 1x200" }));
        auto events = rig.events.seen();
        EXPECT_EQ(events, (std::vector<std::string> { "video-standby true", "video-standby false" }));
    }

    TEST(RecordingStarts, StandbyEndsByCancelByStopAndByItsTimeout)
    {
        enum class End { cancel, stop, timeout };
        for (End end : { End::cancel, End::stop, End::timeout }) {
            StartsRig rig;
            ASSERT_TRUE(rig.starts->start_region({ 0, 0, 200, 100 }, std::nullopt));
            ASSERT_TRUE(rig.wait_logged("video STANDBY region_abs=(0,0,200x100)"));
            if (end == End::cancel)
                rig.starts->cancel_standby();
            else if (end == End::stop) {
                EXPECT_EQ(rig.starts->stop(), std::string());
            } else {
                EXPECT_TRUE(rig.wait_logged("video STANDBY: timeout -> cancel"));
            }
            EXPECT_TRUE(rig.wait_idle());
            EXPECT_FALSE(rig.starts->standby_active());
            EXPECT_FALSE(rig.starts->active());
            EXPECT_EQ(rig.screen.calls().back(), "frame hidden");
            EXPECT_EQ(rig.events.seen().back(), "video-standby false");
            EXPECT_EQ(rig.starts->start_from_standby().error(), "待機していません");
            EXPECT_TRUE(rig.session.starts.empty());
            EXPECT_EQ(rig.starts->slot().cleanups(), 0);
        }
    }

    TEST(RecordingStarts, ATimedRegionCountsDownBeforeTheSessionAndEscOrAStopCancelsIt)
    {
        enum class Cancel { none, esc, stop };
        for (Cancel cancel : { Cancel::none, Cancel::esc, Cancel::stop }) {
            StartsRig rig;
            rig.timer.store(1);
            auto asked = Clock::now();
            ASSERT_TRUE(rig.starts->start_region({ -10, 0, 200, 100 }, std::nullopt));
            ASSERT_TRUE(rig.wait_logged("video COUNTDOWN begin secs=1 pill_window=true"));
            EXPECT_TRUE(rig.starts->in_use());
            if (cancel == Cancel::esc)
                rig.screen.esc.store(true);
            if (cancel == Cancel::stop) {
                EXPECT_EQ(rig.starts->stop(), std::string());
            }
            EXPECT_TRUE(rig.wait_idle());
            if (cancel == Cancel::none) {
                ASSERT_TRUE(rig.session.wait([&] { return !rig.session.starts.empty(); }));
                EXPECT_GE(Clock::now() - asked, 1000ms);
                EXPECT_GE(rig.screen.ticks.load(), 8);
            } else {
                EXPECT_TRUE(rig.wait_logged("video start aborted: region: countdown cancelled"));
                EXPECT_TRUE(rig.logged_prefix(std::string("video COUNTDOWN end ok=false reason=")
                    + (cancel == Cancel::esc ? "esc" : "stop") + " after "));
                EXPECT_TRUE(rig.session.starts.empty());
            }
            EXPECT_FALSE(rig.starts->countdown_active());
            auto calls = rig.screen.calls();
            // The fitted area is outlined from the countdown on: a cancelled
            // start takes the frame down, a recording keeps it until its stop.
            ASSERT_GE(calls.size(), 2u);
            EXPECT_EQ(calls[0], "fixed frame 0,0 200x100");
            EXPECT_EQ(calls[1], R"(dial {"total":1,"kind":"video"})");
            auto dial_hidden = std::find(calls.begin(), calls.end(), "dial hidden");
            EXPECT_NE(dial_hidden, calls.end());
            EXPECT_EQ(std::find(dial_hidden, calls.end(), "frame hidden") != calls.end(), cancel != Cancel::none);
        }
    }

    TEST(RecordingStarts, AStartFromTheHotkeyRecordsWhereThePointerIsAndVideoStartWhereItIsAsked)
    {
        struct Case {
            const char* name;
            std::optional<platform::DesktopPoint> pointer;
            bool at_pointer;
            std::optional<std::size_t> monitor;
            std::optional<std::pair<int, int>> recorded_pointer;
        };
        const std::vector<Case> cases = {
            { "the pointer read", platform::DesktopPoint { 1500, 40 }, true, std::nullopt, std::pair { 1500, 40 } },
            { "an unreadable pointer counts as the origin", std::nullopt, true, std::nullopt, std::pair { 0, 0 } },
            { "video_start with a monitor ignores the pointer", platform::DesktopPoint { 1500, 40 }, false, 2,
                std::nullopt },
        };
        for (const auto& c : cases) {
            StartsRig rig;
            rig.pointer = c.pointer;
            auto started = c.at_pointer ? rig.starts->start_fullscreen_at_pointer() : rig.starts->start_fullscreen(c.monitor);
            ASSERT_TRUE(started) << c.name << ": " << started.error();
            ASSERT_EQ(rig.session.starts.size(), 1u) << c.name;
            const auto& request = rig.session.starts.front();
            EXPECT_EQ(request.monitor_index, c.monitor) << c.name;
            ASSERT_EQ(request.pointer.has_value(), c.recorded_pointer.has_value()) << c.name;
            if (request.pointer)
                EXPECT_EQ(std::pair(request.pointer->x, request.pointer->y), *c.recorded_pointer) << c.name;
        }
    }


    TEST(RecordingStarts, TheSoundOpensAheadOfAStandbyOrCountdownAndIsDroppedWhenNoRecordingFollows)
    {
        enum class Then { start, cancel, stop, timeout };
        struct Case {
            const char* name;
            std::uint32_t countdown_s; // 0: a manual standby
            Then then;
            std::vector<std::string> calls; // when the start has settled
            bool recorded;
        };
        const std::vector<Case> cases {
            { "standby, then started", 0, Then::start, { "prewarm standby" }, true },
            { "standby, then cancelled", 0, Then::cancel, { "prewarm standby", "drop" }, false },
            { "standby, then stopped", 0, Then::stop, { "prewarm standby", "drop" }, false },
            { "standby left to time out", 0, Then::timeout, { "prewarm standby", "drop" }, false },
            { "countdown run to its end", 1, Then::start, { "prewarm countdown" }, true },
            { "countdown stopped", 1, Then::stop, { "prewarm countdown", "drop" }, false },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            StartsRig rig;
            rig.timer.store(c.countdown_s);
            ASSERT_TRUE(rig.starts->start_region({ 0, 0, 200, 100 }, std::nullopt));
            ASSERT_TRUE(c.countdown_s ? rig.wait_logged("video COUNTDOWN begin secs=1 pill_window=true")
                                      : rig.wait_logged("video STANDBY region_abs=(0,0,200x100)"));
            switch (c.then) {
            case Then::start:
                if (c.countdown_s == 0)
                    ASSERT_TRUE(rig.starts->start_from_standby());
                ASSERT_TRUE(rig.session.wait([&] { return !rig.session.starts.empty(); }));
                break;
            case Then::cancel:
                rig.starts->cancel_standby();
                break;
            case Then::stop:
                EXPECT_EQ(rig.starts->stop(), std::string());
                break;
            case Then::timeout:
                EXPECT_TRUE(rig.wait_logged("video STANDBY: timeout -> cancel"));
                break;
            }
            EXPECT_TRUE(rig.wait_idle());
            // The session start takes the opened sound, so nothing drops it first.
            EXPECT_EQ(rig.audio_calls(), c.calls);
            EXPECT_EQ(rig.session.starts.size(), c.recorded ? 1u : 0u);
        }
    }

    TEST(RecordingStarts, AStandbyStartWithNothingWaitingDropsWhateverWasOpenedAhead)
    {
        StartsRig rig;
        EXPECT_EQ(rig.starts->start_from_standby().error(), "待機していません");
        EXPECT_EQ(rig.audio_calls(), std::vector<std::string> { "drop" });
    }


    TEST(RecordingStarts, TheHudGoesAlongWithADraggedStandbyFrameAndBackWhenTheDragIsLeftUnfinished)
    {
        enum class Then { drop_frame, start_mid_drag, cancel_mid_drag };
        struct Case {
            const char* name;
            Then then;
            std::vector<std::string> hud; // after the standby ended; past the follow in any order
        };
        const std::vector<Case> cases {
            { "dropped frame: placed for its region", Then::drop_frame,
                { "place 0,0 200x100", "follow 40,30 200x100", "place 50,30 200x100", "hide" } },
            { "started mid-drag: back to the last spot", Then::start_mid_drag,
                { "place 0,0 200x100", "follow 40,30 200x100", "restore" } },
            { "cancelled mid-drag: hidden", Then::cancel_mid_drag,
                { "place 0,0 200x100", "follow 40,30 200x100", "hide", "restore" } },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            StartsRig rig;
            ASSERT_TRUE(rig.starts->start_region({ 0, 0, 200, 100 }, std::nullopt));
            ASSERT_TRUE(rig.wait_logged("video STANDBY region_abs=(0,0,200x100)"));
            {
                std::lock_guard lock(rig.screen.mutex);
                rig.screen.dragged = platform::ScreenRect { 40, 30, 200, 100 };
            }
            ASSERT_TRUE(rig.screen.wait_hud("follow 40,30 200x100"));
            switch (c.then) {
            case Then::drop_frame: {
                std::lock_guard lock(rig.screen.mutex);
                rig.screen.dragged.reset();
                rig.screen.adjusted = platform::ScreenRect { 50, 30, 200, 100 };
            }
                ASSERT_TRUE(rig.screen.wait_hud("place 50,30 200x100"));
                rig.starts->cancel_standby(); // a placed frame leaves nothing to put back
                break;
            case Then::start_mid_drag:
                ASSERT_TRUE(rig.starts->start_from_standby());
                EXPECT_TRUE(rig.screen.wait_hud("restore"));
                EXPECT_TRUE(rig.wait_logged("video-hud follow: standby ended while moving -> back to the last placed spot"));
                break;
            case Then::cancel_mid_drag:
                rig.starts->cancel_standby();
                EXPECT_TRUE(rig.screen.wait_hud("restore"));
                break;
            }
            EXPECT_TRUE(rig.wait_idle());
            rig.starts.reset(); // the watcher has ended
            auto hud = rig.screen.hud_calls();
            auto wanted = c.hud;
            // A cancel's hide and the watcher's look race each other.
            for (auto* calls : { &hud, &wanted })
                if (calls->size() > 2)
                    std::sort(calls->begin() + 2, calls->end());
            EXPECT_EQ(hud, wanted);
        }
    }

    // The face's two questions over real gates in each phase of a recording:
    // the gates count everything that holds the recorder, the session
    // question only a running session, and a replay buffer (a session the
    // gates did not start) counts for both.
    TEST(RecorderFace, EachQuestionCountsThePhasesItsCallersNeed)
    {
        enum class Phase { idle, starting, countdown, standby, recording, replay };
        struct Case {
            const char* name;
            Phase phase;
            bool active;
            bool session_running;
        };
        const Case cases[] = {
            { "idle", Phase::idle, false, false },
            { "a start at the session's door", Phase::starting, true, false },
            { "a countdown", Phase::countdown, true, false },
            { "a standby", Phase::standby, true, false },
            { "a recording", Phase::recording, true, true },
            { "the replay buffer", Phase::replay, true, true },
        };
        for (const auto& c : cases) {
            StartsRig rig({}, 60s);
            commands::StateRegistry states;
            EXPECT_FALSE(recording_active(states)) << c.name << ": before the module is filled";
            EXPECT_FALSE(recorder_session_running(states)) << c.name << ": before the module is filled";
            states.manage(std::shared_ptr<RecordingStarts>(rig.starts.get(), [](RecordingStarts*) {}));
            std::future<std::expected<std::string, std::string>> held;
            switch (c.phase) {
            case Phase::idle:
                break;
            case Phase::starting:
                rig.session.hold_starts = true;
                held = std::async(std::launch::async, [&] { return rig.starts->start_fullscreen(std::nullopt); });
                ASSERT_TRUE(rig.session.wait([&] { return rig.session.waiting == 1; })) << c.name;
                break;
            case Phase::countdown:
                rig.timer.store(5);
                ASSERT_TRUE(rig.starts->start_region({ 0, 0, 200, 100 }, std::nullopt)) << c.name;
                ASSERT_TRUE(rig.wait_logged("video COUNTDOWN begin secs=5 pill_window=true")) << c.name;
                break;
            case Phase::standby:
                ASSERT_TRUE(rig.starts->start_region({ 0, 0, 200, 100 }, std::nullopt)) << c.name;
                ASSERT_TRUE(rig.wait_logged("video STANDBY region_abs=(0,0,200x100)")) << c.name;
                break;
            case Phase::recording:
                ASSERT_TRUE(rig.starts->start_fullscreen(std::nullopt)) << c.name;
                break;
            case Phase::replay: {
                std::lock_guard lock(rig.session.mutex);
                rig.session.live = true;
                break;
            }
            }
            EXPECT_EQ(recording_active(states), c.active) << c.name;
            EXPECT_EQ(recorder_session_running(states), c.session_running) << c.name;
            if (held.valid()) {
                {
                    std::lock_guard lock(rig.session.mutex);
                    rig.session.hold_starts = false;
                }
                rig.session.changed.notify_all();
                EXPECT_TRUE(held.get()) << c.name;
            }
            if (c.phase == Phase::countdown || c.phase == Phase::standby) {
                EXPECT_EQ(rig.starts->stop(), std::string()) << c.name;
                EXPECT_TRUE(rig.wait_idle()) << c.name;
            }
        }
    }

}
}
