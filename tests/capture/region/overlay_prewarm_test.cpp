#include "capture/region/overlay_prewarm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fmt/format.h>
#include <optional>
#include <string>
#include <vector>

namespace orvane::capture {
namespace {

using namespace std::chrono_literals;
using ms = std::chrono::milliseconds;

// A desk on a fake clock: the warm-up's waits advance it, and the window
// manager may pull the parked window onto the screen (x = 0) at given times
// or at a given look at the window.
struct PrewarmDesk {
    std::int64_t now = 0;
    std::vector<std::string> lines;
    std::vector<std::string> errors;
    std::vector<std::string> ops;
    std::optional<std::int64_t> session_at;
    std::optional<std::int64_t> ready_at = 0;
    std::optional<std::int64_t> ending_at;
    std::vector<std::int64_t> pulled_at; // times at which the window is pulled on screen
    std::optional<int> pulled_on_read;   // or the look (1-based) that finds it pulled
    bool has_native = true;
    int reads = 0;
    int touched_in_session = 0; // moves and hides while a session was on

    bool session() const { return session_at && now >= *session_at; }

    std::optional<std::string> create_error; // the overlay's creation fails with it
    std::optional<orvane::platform::ScreenRect> monitors = orvane::platform::ScreenRect { -1920, 0, 3840, 1080 };

    // The desk as the warm-up asks for it, with `window` as the overlay.
    struct Host final : OverlayPrewarmHost {
        PrewarmDesk& desk;
        std::shared_ptr<PrewarmWindow> overlay;
        Host(PrewarmDesk& desk, std::shared_ptr<PrewarmWindow> overlay)
            : desk(desk)
            , overlay(std::move(overlay))
        {
        }
        bool session_recent() override { return desk.session(); }
        std::expected<void, std::string> create_overlay() override
        {
            if (desk.create_error)
                return std::unexpected(*desk.create_error);
            desk.ops.push_back("create");
            return {};
        }
        std::shared_ptr<PrewarmWindow> window() override { return overlay; }
        std::optional<orvane::platform::ScreenRect> monitors_union() override { return desk.monitors; }
        std::optional<std::pair<std::uint32_t, std::uint32_t>> primary_size() override { return std::nullopt; }
        bool page_ready() override { return desk.ready_at && desk.now >= *desk.ready_at; }
        void warming(bool on) override { desk.ops.push_back(on ? "warming" : "warmed"); }
    };

    PrewarmSeams seams(std::shared_ptr<PrewarmWindow> window)
    {
        return {
            .host = std::make_shared<Host>(*this, std::move(window)),
            .sleep = [this](ms wait) {
                now += wait.count();
                return !(ending_at && now >= *ending_at);
            },
            .log = [this](std::string_view line) { lines.emplace_back(line); },
            .stderr_line = [this](std::string_view line) { errors.emplace_back(line); },
        };
    }

    int count(std::string_view part) const
    {
        return int(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != l.npos; }));
    }
    int ops_of(std::string_view part) const
    {
        return int(std::count_if(ops.begin(), ops.end(), [&](const std::string& o) { return o.find(part) != o.npos; }));
    }
};

class FakeWindow final : public PrewarmWindow {
public:
    explicit FakeWindow(PrewarmDesk& desk)
        : m_desk(desk)
    {
    }
    bool cloak() override
    {
        m_desk.ops.push_back("cloak");
        return true;
    }
    void uncloak() override { m_desk.ops.push_back("uncloak"); }
    void move_no_activate(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override
    {
        m_x = x;
        m_width = width;
        m_height = height;
        m_desk.ops.push_back(fmt::format("move {},{} {}x{} at {}", x, y, width, height, m_desk.now));
        m_desk.touched_in_session += m_desk.session();
    }
    void show_parked_2x2() override { m_desk.ops.push_back("show"); }
    std::optional<PrewarmRect> rect() override
    {
        if (!m_desk.has_native)
            return std::nullopt;
        ++m_desk.reads;
        // A pull due since the last look lands now.
        for (auto at : m_desk.pulled_at)
            if (at <= m_desk.now && at > m_last_look)
                m_x = 0;
        if (m_desk.pulled_on_read == m_desk.reads)
            m_x = 0;
        m_last_look = m_desk.now;
        return PrewarmRect { m_x, 0, m_x + m_width, m_height };
    }
    void hide() override
    {
        m_desk.ops.push_back("hide");
        m_desk.touched_in_session += m_desk.session();
    }

private:
    PrewarmDesk& m_desk;
    std::int32_t m_x = -30000;
    std::int32_t m_width = 2;
    std::int32_t m_height = 2;
    std::int64_t m_last_look = -1;
};

}

// The parked window is looked at every 25 ms; each time it shows on a
// screen it is parked again, with one line for the whole watch, and the
// watch lets go as soon as a session starts.
TEST(OverlayPrewarm, DriftWatchReparksEveryDriftLogsTheFirstAndLetsGoForASession)
{
    struct Case {
        const char* name;
        std::vector<std::int64_t> pulled_at;
        std::optional<std::int64_t> session_at;
        bool has_native;
        int reparks;
        int lines;
        std::int64_t ends_at;
        int reads;
        const char* line;
    } cases[] = {
        { "stays parked", {}, {}, true, 0, 0, 400, 16, nullptr },
        { "drifts at 75 ms", { 75 }, {}, true, 1, 1, 400, 16,
            "[overlay-prewarm] warmup-2x2 DRIFT t=75ms rect=(0,0,2,2) -> re-park 2x2" },
        { "drifts again later", { 75, 210 }, {}, true, 2, 1, 400, 16, "DRIFT t=75ms" },
        { "session starts mid-watch", { 300 }, 100, true, 0, 0, 100, 3, nullptr },
        { "no native window", { 75 }, {}, false, 0, 0, 400, 0, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrewarmDesk desk;
        desk.pulled_at = c.pulled_at;
        desk.session_at = c.session_at;
        desk.has_native = c.has_native;
        auto window = std::make_shared<FakeWindow>(desk);
        auto seams = desk.seams(window);
        watch_prewarm_drift(*window, seams, 2, 2, 400ms, "warmup-2x2");
        EXPECT_EQ(desk.ops_of("move -30000,0 2x2"), c.reparks);
        EXPECT_EQ(desk.count("DRIFT"), c.lines);
        EXPECT_EQ(desk.now, c.ends_at);
        EXPECT_EQ(desk.reads, c.reads);
        if (c.line) {
            EXPECT_EQ(desk.count(c.line), 1) << (desk.lines.empty() ? "" : desk.lines.front());
        }
    }
}

// A window counts as leaked from a right edge of −999 on.
TEST(OverlayPrewarm, LeakCheckLogsWhereTheWindowIsAndParksItFromMinus999On)
{
    struct Case {
        std::int32_t x;
        bool leaked;
    } cases[] = { { -30000, false }, { -1000 - 3840, false }, { -999 - 3840, true }, { 0, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        PrewarmDesk desk;
        auto window = std::make_shared<FakeWindow>(desk);
        window->move_no_activate(c.x, 0, 3840, 1080);
        desk.ops.clear();
        auto seams = desk.seams(window);
        check_prewarm_leak(*window, seams, 3840, 1080, "after-show");
        ASSERT_EQ(desk.lines.size(), c.leaked ? 2u : 1u);
        EXPECT_EQ(desk.lines[0],
            fmt::format("[overlay-prewarm] after-show=({},0,{},1080) parked_x=-30000 size=3840x1080 leaked={}", c.x,
                c.x + 3840, c.leaked));
        EXPECT_EQ(desk.ops_of("move -30000,0 3840x1080"), c.leaked ? 1 : 0);
        if (c.leaked) {
            EXPECT_EQ(desk.lines[1], "[overlay-prewarm] LEAK re-parked offscreen");
        }
    }
    PrewarmDesk desk;
    desk.has_native = false;
    auto window = std::make_shared<FakeWindow>(desk);
    auto seams = desk.seams(window);
    check_prewarm_leak(*window, seams, 3840, 1080, "before-hide");
    EXPECT_TRUE(desk.lines.empty());
}

// The whole warm-up: shown parked at 2×2, then at the union's size, hidden
// and placed on the union; a session starting at any step takes the window
// as it is, and a leak found before the hide is parked again.
TEST(OverlayPrewarm, WarmUpEndsHiddenOnTheDesktopOrLeavesTheWindowToASession)
{
    struct Case {
        const char* name;
        std::optional<std::int64_t> ready_at;
        std::optional<std::int64_t> session_at;
        std::vector<std::int64_t> pulled_at;
        std::optional<int> pulled_on_read;
        bool hidden;
        std::int64_t ends_at;
        const char* line;
    } cases[] = {
        { "page ready at once", 0, {}, {}, {}, true, 1200, "[overlay-prewarm] warmed 3840x1080 ready=true" },
        { "page never ready", {}, {}, {}, {}, true, 5200, "[overlay-prewarm] warmed 3840x1080 ready=false" },
        { "session at 2x2", 0, 100, {}, {}, false, 100,
            "[overlay-prewarm] ABORT: capture session started mid-warmup (2x2)" },
        { "session at full size", 0, 600, {}, {}, false, 600,
            "[overlay-prewarm] ABORT: capture session started mid-warmup (full)" },
        { "session while waiting for the page", {}, 2010, {}, {}, false, 2010,
            "[overlay-prewarm] ABORT: capture session started before hide — hands off" },
        { "session in the pause before the hide", 0, 1000, {}, {}, false, 1200,
            "[overlay-prewarm] ABORT: capture session started before hide — hands off" },
        // 16 looks at 2×2 and 20 at full size: the next is the after-show check.
        { "leak after show", 0, {}, {}, 37, true, 1200, "[overlay-prewarm] after-show=(0,0,3840,1080) parked_x=-30000 size=3840x1080 leaked=true" },
        { "leak before hide", 0, {}, { 1000 }, {}, true, 1200,
            "[overlay-prewarm] before-hide=(0,0,3840,1080) parked_x=-30000 size=3840x1080 leaked=true" },
        { "drift at full size", 0, {}, { 475 }, {}, true, 1200,
            "[overlay-prewarm] warmup-full DRIFT t=75ms rect=(0,0,3840,1080) -> re-park 3840x1080" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrewarmDesk desk;
        desk.ready_at = c.ready_at;
        desk.session_at = c.session_at;
        desk.pulled_at = c.pulled_at;
        desk.pulled_on_read = c.pulled_on_read;
        auto window = std::make_shared<FakeWindow>(desk);
        ASSERT_TRUE(prewarm_overlay(desk.seams(window)));
        EXPECT_EQ(desk.now, c.ends_at);
        EXPECT_EQ(desk.count(c.line), 1);
        EXPECT_EQ(desk.ops_of("hide"), c.hidden ? 1 : 0);
        ASSERT_GE(desk.ops.size(), 6u);
        EXPECT_EQ(desk.ops[0], "create");
        EXPECT_EQ(desk.ops[1], "warming");
        EXPECT_EQ(desk.ops[2], "cloak");
        EXPECT_EQ(desk.ops[3], "move -30000,0 2x2 at 0");
        EXPECT_EQ(desk.ops[4], "show");
        // The window counts as shown by a session again only once let go.
        EXPECT_EQ(desk.ops.back(), "warmed");
        EXPECT_EQ(desk.ops_of("warmed"), 1);
        // Cloaked only for the warm-up, whichever way it ends.
        EXPECT_EQ(desk.ops_of("uncloak"), 1);
        if (c.hidden) {
            // Hidden first, then moved where a session shows it.
            EXPECT_EQ(desk.ops[desk.ops.size() - 2], fmt::format("move -1920,0 3840x1080 at {}", c.ends_at));
            EXPECT_EQ(desk.ops[desk.ops.size() - 4], "hide");
            EXPECT_EQ(desk.errors.back(), "[overlay-prewarm] warmed at 3840x1080 (virtual desktop)");
            EXPECT_EQ(desk.count("leaked="), 2);
        } else {
            EXPECT_EQ(desk.touched_in_session, 0) << "hands off once the session began";
            EXPECT_EQ(desk.count("warmed"), 0);
        }
    }
}

TEST(OverlayPrewarm, CreationSessionsAndTheProgramsEndStopTheWarmUpEarly)
{
    {
        SCOPED_TRACE("creation fails");
        PrewarmDesk desk;
        auto window = std::make_shared<FakeWindow>(desk);
        desk.create_error = "no web view";
        auto result = prewarm_overlay(desk.seams(window));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "no web view");
        EXPECT_EQ(desk.errors, std::vector<std::string> { "[overlay-prewarm] failed to create overlay: no web view" });
        EXPECT_TRUE(desk.ops.empty());
    }
    {
        SCOPED_TRACE("a session already live");
        PrewarmDesk desk;
        desk.session_at = 0;
        auto window = std::make_shared<FakeWindow>(desk);
        ASSERT_TRUE(prewarm_overlay(desk.seams(window)));
        EXPECT_TRUE(desk.ops.empty());
        EXPECT_EQ(desk.count("[overlay-prewarm] ABORT: a region session is live"), 1);
    }
    {
        SCOPED_TRACE("no overlay window");
        PrewarmDesk desk;
        auto seams = desk.seams(nullptr);
        ASSERT_TRUE(prewarm_overlay(seams));
        EXPECT_EQ(desk.ops, std::vector<std::string> { "create" });
    }
    {
        SCOPED_TRACE("no monitors known");
        PrewarmDesk desk;
        auto window = std::make_shared<FakeWindow>(desk);
        desk.monitors.reset();
        ASSERT_TRUE(prewarm_overlay(desk.seams(window)));
        EXPECT_EQ(desk.ops[desk.ops.size() - 2], "move 0,0 1920x1080 at 1200");
        EXPECT_EQ(desk.count("[overlay-prewarm] warmed 1920x1080 ready=true"), 1);
    }
    {
        // The program ends while the page loads: the warm-up stops at once
        // instead of holding the exit for its 4 s.
        SCOPED_TRACE("program ending");
        PrewarmDesk desk;
        desk.ready_at = std::nullopt;
        desk.ending_at = 1200;
        auto window = std::make_shared<FakeWindow>(desk);
        ASSERT_TRUE(prewarm_overlay(desk.seams(window)));
        EXPECT_EQ(desk.now, 1200);
        EXPECT_EQ(desk.count("[overlay-prewarm] ABORT: the program is ending"), 1);
        EXPECT_EQ(desk.ops_of("hide"), 0);
    }
}
}
