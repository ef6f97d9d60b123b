#include "capture/region/overlay_prewarm.h"
#include "capture/feedback/onglass_guard.h"
#include "capture/feedback/outline_cut.h"

#include "base/logs.h"
#include "capture/grab/grab_chains.h"
#include "capture/region/region_freeze.h"
#include "capture/region/region_session.h"
#include "shell/window_labels.h"
#include "windowing/face.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>

namespace orvane::capture {

using namespace std::chrono_literals;

namespace {

    constexpr std::chrono::milliseconds drift_step = 25ms;
    constexpr std::chrono::milliseconds ready_step = 15ms;
    constexpr std::chrono::milliseconds ready_bound = 4000ms;
    constexpr std::chrono::milliseconds before_hide = 300ms;

    void say(const std::function<void(std::string_view)>& out, std::string_view line)
    {
        if (out)
            out(line);
    }

    // False when the program is ending.
    bool pause(const PrewarmSeams& seams, std::chrono::milliseconds wait) { return !seams.sleep || seams.sleep(wait); }

    void park(PrewarmWindow& window, std::int32_t width, std::int32_t height)
    {
        window.move_no_activate(windowing::parked_x, windowing::parked_y, width, height);
    }

    bool leaked(const PrewarmRect& r) { return r.right >= prewarm_leak_right; }

    // A warm-up's cut passed on to the session that took the window.
    std::function<void(std::uint64_t)> hand_over_to(const std::shared_ptr<FirstFrameCloak>& first_frame)
    {
        if (!first_frame)
            return {};
        return [first_frame](std::uint64_t native) { first_frame->hand_over(native); };
    }

    class ShellPrewarmWindow final : public PrewarmWindow, public std::enable_shared_from_this<ShellPrewarmWindow> {
    public:
        ShellPrewarmWindow(shell::Shell& shell, platform::WindowManager& manager, platform::WindowShape* shape,
            std::function<bool()> hands_off, std::function<void(std::uint64_t)> hand_over)
            : m_shell(shell)
            , m_manager(manager)
            , m_outline(shape)
            , m_hands_off(std::move(hands_off))
            , m_hand_over(std::move(hand_over))
        {
        }

        // On X11 a window manager keeps part of every mapped window on a
        // screen (openbox pulls a window parked at x = -30000 back to show
        // its last 20 to 128 pixels), so parking alone does not keep the
        // warm-up off glass: the window's outline is cut to nothing while it
        // is shown, as soon as it has a native window.
        bool cloak() override
        {
            if (!m_outline.available())
                return false;
            m_cloaked.store(true);
            cut();
            return true;
        }

        // A session that took the window over shows it only once its page
        // painted the session's frame: made whole here, the window would
        // show its last frame meanwhile, where it stands or where the
        // session puts it.
        void uncloak() override
        {
            if (m_hand_over && hands_off())
                m_outline.hand_over(m_native.load(), m_hand_over);
            else
                m_outline.let_go(m_native.load());
        }

        void move_no_activate(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override
        {
            // Through the toolkit, so that its idea of the window's place
            // agrees with the server's at the next show; the window manager
            // is asked as well for a window already mapped.
            (void)m_shell.call_on_main([self = shared_from_this(), &shell = m_shell, &manager = m_manager, x, y, width, height] {
                if (self->hands_off())
                    return true;
                (void)shell.set_window_size(overlay_label, { width, height });
                (void)shell.set_window_position(overlay_label, { x, y });
                if (auto native = shell.native_window(overlay_label)) {
                    auto shown = shell.is_window_visible(overlay_label);
                    if (shown && *shown)
                        manager.move_resize(*native, { x, y, std::uint32_t(width), std::uint32_t(height) });
                }
                return true;
            });
        }

        // A show that comes after the warm-up let go (a session took the
        // window first) does nothing: the session shows the window itself.
        void show_parked_2x2() override
        {
            m_shell.run_on_main([self = shared_from_this()] {
                if (self->m_outline.let_go_already() || self->hands_off())
                    return;
                auto& shell = self->m_shell;
                (void)shell.set_window_position(overlay_label, { windowing::parked_x, windowing::parked_y });
                (void)shell.show_window_without_focus(overlay_label);
                self->cut();
                (void)shell.set_window_size(overlay_label, { 2, 2 });
                (void)shell.set_window_position(overlay_label, { windowing::parked_x, windowing::parked_y });
            });
        }

        std::optional<PrewarmRect> rect() override
        {
            auto native = native_window();
            if (!native)
                return std::nullopt;
            auto r = m_manager.outer_rect(native);
            if (!r)
                return std::nullopt;
            return PrewarmRect { r->x, r->y, r->x + std::int32_t(r->width), r->y + std::int32_t(r->height) };
        }

        void hide() override
        {
            auto native = native_window();
            (void)m_shell.call_on_main([self = shared_from_this(), native] {
                if (self->hands_off())
                    return false;
                (void)self->m_shell.hide_window(overlay_label);
                if (native)
                    self->m_manager.unmap(native);
                return true;
            });
        }

    private:
        // Main thread: asked inside every step, since the session that takes
        // the window over shows it from the main thread too; a step decided
        // on before the session began then finds it there and leaves it.
        bool hands_off() const { return m_hands_off && m_hands_off(); }

        // Any thread: looked up on the main thread once, then kept (the
        // window lives as long as the warm-up), so the drift watch's looks
        // every 25 ms do not each wait for the main thread; 0 when none yet.
        std::uint64_t native_window()
        {
            if (auto native = m_native.load())
                return native;
            auto found = m_shell.call_on_main([&shell = m_shell] { return shell.native_window(overlay_label); });
            if (!found || !*found)
                return 0;
            m_native.store(**found);
            return **found;
        }

        void cut()
        {
            if (m_outline.available() && m_cloaked.load())
                (void)m_outline.cut(native_window(), {});
        }

        static constexpr std::string_view overlay_label = shell::overlay_label;
        shell::Shell& m_shell;
        platform::WindowManager& m_manager;
        std::atomic<std::uint64_t> m_native { 0 };
        std::atomic<bool> m_cloaked { false };
        OutlineCut m_outline; // let go at the uncloak
        std::function<bool()> m_hands_off;
        std::function<void(std::uint64_t)> m_hand_over;
    };

    // The warm-up on the shell's window labelled "overlay": the region
    // sessions say whether one is recent and make the window, the screen
    // gives the sizes, the freeze's overlay whether the page listens.
    class ShellPrewarmHost final : public OverlayPrewarmHost {
    public:
        ShellPrewarmHost(shell::Shell& shell, platform::WindowManager& manager, platform::WindowShape* shape,
            platform::ScreenGrab& screen, RegionSessions& sessions, const FreezeThreadSeams& freeze,
            std::shared_ptr<FirstFrameCloak> first_frame)
            : m_shell(shell)
            , m_manager(manager)
            , m_shape(shape)
            , m_screen(screen)
            , m_sessions(sessions)
            , m_freeze(freeze)
            , m_first_frame(std::move(first_frame))
        {
        }
        bool session_recent() override { return m_sessions.recent(); }
        std::expected<void, std::string> create_overlay() override { return m_sessions.seams().overlay->create_overlay(); }
        std::shared_ptr<PrewarmWindow> window() override
        {
            if (!m_shell.call_on_main([shell = &m_shell] { return shell->has_window(shell::overlay_label); }).value_or(false))
                return nullptr;
            return shell_prewarm_window(m_shell, m_manager, m_shape, [sessions = &m_sessions] { return sessions->recent(); },
                hand_over_to(m_first_frame));
        }
        std::optional<platform::ScreenRect> monitors_union() override
        {
            auto area = monitors_union_rect(m_screen);
            return area ? std::optional(area->rect) : std::nullopt;
        }
        std::optional<std::pair<std::uint32_t, std::uint32_t>> primary_size() override
        {
            return primary_output_size(nullptr, m_screen);
        }
        bool page_ready() override { return m_freeze.overlay->overlay_page_ready(); }
        void warming(bool on) override { m_sessions.overlay_warming.store(on); }

    private:
        shell::Shell& m_shell;
        platform::WindowManager& m_manager;
        platform::WindowShape* m_shape;
        platform::ScreenGrab& m_screen;
        RegionSessions& m_sessions;
        const FreezeThreadSeams& m_freeze;
        std::shared_ptr<FirstFrameCloak> m_first_frame;
    };

}

void watch_prewarm_drift(PrewarmWindow& window, const PrewarmSeams& seams, std::int32_t width, std::int32_t height,
    std::chrono::milliseconds duration, std::string_view label)
{
    bool logged = false;
    for (std::chrono::milliseconds elapsed { 0 }; elapsed < duration;) {
        if (!pause(seams, drift_step))
            return;
        elapsed += drift_step;
        if (seams.host->session_recent())
            return;
        auto r = window.rect();
        if (!r || !leaked(*r))
            continue;
        if (!logged) {
            say(seams.log,
                fmt::format("[overlay-prewarm] {} DRIFT t={}ms rect=({},{},{},{}) -> re-park {}x{}", label,
                    elapsed.count(), r->left, r->top, r->right, r->bottom, width, height));
            logged = true;
        }
        park(window, width, height);
    }
}

void check_prewarm_leak(
    PrewarmWindow& window, const PrewarmSeams& seams, std::int32_t width, std::int32_t height, std::string_view label)
{
    auto r = window.rect();
    if (!r)
        return;
    bool out = leaked(*r);
    say(seams.log,
        fmt::format("[overlay-prewarm] {}=({},{},{},{}) parked_x={} size={}x{} leaked={}", label, r->left, r->top,
            r->right, r->bottom, windowing::parked_x, width, height, out));
    if (!out)
        return;
    park(window, width, height);
    say(seams.log, "[overlay-prewarm] LEAK re-parked offscreen");
}

std::expected<void, std::string> prewarm_overlay(const PrewarmSeams& seams)
{
    // A session under way owns the window: not even its creation is touched.
    OverlayPrewarmHost& host = *seams.host;
    if (host.session_recent()) {
        say(seams.log, "[overlay-prewarm] ABORT: a region session is live");
        return {};
    }
    if (auto created = host.create_overlay(); !created) {
        say(seams.stderr_line, fmt::format("[overlay-prewarm] failed to create overlay: {}", created.error()));
        return std::unexpected(created.error());
    }
    say(seams.stderr_line, "[overlay-prewarm] overlay created");
    auto window = host.window();
    if (!window)
        return {};

    auto area = host.monitors_union();
    std::int32_t width = 1920, height = 1080;
    if (area && area->width > 0 && area->height > 0) {
        width = std::int32_t(area->width);
        height = std::int32_t(area->height);
    } else if (auto primary = host.primary_size();
        primary && primary->first > 0 && primary->second > 0) {
        width = std::int32_t(primary->first);
        height = std::int32_t(primary->second);
    }

    auto warming = [&](bool on) { host.warming(on); };
    warming(true);
    bool cloaked = window->cloak();
    auto abort = [&](std::string_view line) -> std::expected<void, std::string> {
        say(seams.log, line);
        if (cloaked)
            window->uncloak();
        warming(false);
        return {};
    };
    constexpr std::string_view ending = "[overlay-prewarm] ABORT: the program is ending";

    park(*window, 2, 2);
    window->show_parked_2x2();
    watch_prewarm_drift(*window, seams, 2, 2, 400ms, "warmup-2x2");
    if (host.session_recent())
        return abort("[overlay-prewarm] ABORT: capture session started mid-warmup (2x2)");
    if (!pause(seams, 0ms))
        return abort(ending);

    park(*window, width, height);
    watch_prewarm_drift(*window, seams, width, height, 500ms, "warmup-full");
    if (host.session_recent())
        return abort("[overlay-prewarm] ABORT: capture session started mid-warmup (full)");
    if (!pause(seams, 0ms))
        return abort(ending);
    check_prewarm_leak(*window, seams, width, height, "after-show");

    auto ready = [&] { return host.page_ready(); };
    for (std::chrono::milliseconds waited { 0 }; !ready() && waited < ready_bound;) {
        auto step = std::min(ready_step, ready_bound - waited);
        if (!pause(seams, step))
            return abort(ending);
        waited += step;
        if (host.session_recent())
            return abort("[overlay-prewarm] ABORT: capture session started before hide — hands off");
    }
    bool was_ready = ready();
    if (!pause(seams, before_hide))
        return abort(ending);
    // A session that began in the pause has placed the window on the
    // screen by now, which is no leak to report.
    if (host.session_recent())
        return abort("[overlay-prewarm] ABORT: capture session started before hide — hands off");
    check_prewarm_leak(*window, seams, width, height, "before-hide");
    if (host.session_recent())
        return abort("[overlay-prewarm] ABORT: capture session started before hide — hands off");

    window->hide();
    if (cloaked)
        window->uncloak();
    std::int32_t x = area ? area->x : 0, y = area ? area->y : 0;
    window->move_no_activate(x, y, width, height);
    warming(false);
    say(seams.log, fmt::format("[overlay-prewarm] warmed {}x{} ready={}", width, height, was_ready));
    say(seams.stderr_line, fmt::format("[overlay-prewarm] warmed at {}x{} (virtual desktop)", width, height));
    return {};
}

std::shared_ptr<PrewarmWindow> shell_prewarm_window(shell::Shell& shell, platform::WindowManager& manager,
    platform::WindowShape* shape, std::function<bool()> hands_off, std::function<void(std::uint64_t)> hand_over)
{
    return std::make_shared<ShellPrewarmWindow>(shell, manager, shape, std::move(hands_off), std::move(hand_over));
}

PrewarmSeams shell_prewarm_seams(shell::Shell& shell, platform::WindowManager& manager, platform::WindowShape* shape,
    platform::ScreenGrab& screen, RegionSessions& sessions, const FreezeThreadSeams& freeze,
    std::shared_ptr<FirstFrameCloak> first_frame, std::function<bool(std::chrono::milliseconds)> sleep)
{
    if (!sleep) {
        sleep = [&clock = sessions.clock()](std::chrono::milliseconds wait) {
            clock.sleep_for(wait);
            return true;
        };
    }
    return {
        .host = std::make_shared<ShellPrewarmHost>(shell, manager, shape, screen, sessions, freeze, std::move(first_frame)),
        .sleep = std::move(sleep),
        .log = [&sessions](std::string_view line) {
            if (sessions.seams().log)
                sessions.seams().log(line);
        },
        .stderr_line = [&freeze](std::string_view line) {
            if (freeze.stderr_line)
                freeze.stderr_line(line);
        },
    };
}

namespace {

    // The overlay's place and size as the toolkit knows them; none once a
    // session has it.
    std::optional<std::pair<shell::Position, shell::Size>> overlay_box(
        shell::Shell& shell, RegionSessions& sessions)
    {
        return shell
            .call_on_main([&shell, &sessions]() -> std::optional<std::pair<shell::Position, shell::Size>> {
                auto position = shell.window_position(shell::overlay_label);
                auto size = shell.window_size(shell::overlay_label);
                if (sessions.recent() || !position || !size)
                    return std::nullopt;
                return std::pair { *position, *size };
            })
            .value_or(std::nullopt);
    }

    // The ritual left the hidden window parked: back to its place and
    // size, unless a session took it meanwhile.
    void put_back(
        shell::Shell& shell, RegionSessions& sessions, const std::pair<shell::Position, shell::Size>& box)
    {
        (void)shell.call_on_main([&shell, &sessions, box] {
            if (sessions.recent())
                return false;
            (void)shell.set_window_size(shell::overlay_label, box.second);
            (void)shell.set_window_position(shell::overlay_label, box.first);
            return true;
        });
    }

}

OnglassResult refresh_overlay_onglass(shell::Shell& shell, platform::WindowManager& manager,
    platform::WindowShape* shape, RegionSessions& sessions,
    const std::shared_ptr<FirstFrameCloak>& first_frame, platform::Clock& clock)
{
    if (sessions.recent() || !shell.call_on_main([&shell] { return shell.has_window(shell::overlay_label); }).value_or(false))
        return OnglassResult::in_use;
    OnglassSeams seams {
        .sleep = [&clock](std::chrono::milliseconds d) {
            clock.sleep_for(d);
            return true;
        },
        .session_recent = [&sessions] { return sessions.recent(); },
        .log = [](std::string_view line) { base::geom_log(line); },
    };
    // The predicates may outlive this call in a late main-thread step, so
    // they hold the shell and the sessions, which live as long as the app.
    auto in_use = [&sessions] { return sessions.recent(); };
    auto held = [&shell] { return shell.window_shown(shell::clip_popup_label); };
    auto box = overlay_box(shell, sessions);
    // A start during the composite opens its session; the guard sees it and
    // lets go of the window.
    sessions.overlay_compositing.store(true);
    auto window = shell_onglass_window(
        shell, manager, shape, std::string(shell::overlay_label), in_use, hand_over_to(first_frame), true);
    auto result = onglass_guard(window, seams, "[overlay-prewarm]", in_use, held);
    if (result == OnglassResult::composited && box)
        put_back(shell, sessions, *box);
    sessions.overlay_compositing.store(false);
    sessions.last_onglass_composite_ms.store(sessions.now_ms());
    return result;
}

}
