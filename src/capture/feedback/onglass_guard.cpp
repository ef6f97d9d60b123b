#include "capture/feedback/onglass_guard.h"
#include "capture/feedback/outline_cut.h"
#include "capture/grab/corner_gate.h"

#include "base/logs.h"
#include "shell/window_labels.h"
#include "windowing/face.h"

#include <fmt/format.h>

#include <atomic>

namespace orvane::capture {

using namespace std::chrono_literals;

namespace {

    bool ask(const std::function<bool()>& predicate) { return predicate && predicate(); }

    class ShellOnglassWindow final : public OnglassWindow {
    public:
        ShellOnglassWindow(shell::Shell& shell, platform::WindowManager& manager, platform::WindowShape* shape,
            std::string label, std::function<bool()> taken, std::function<void(std::uint64_t)> hand_over,
            bool keep_size)
            : m_shell(shell)
            , m_manager(manager)
            , m_outline(shape)
            , m_label(std::move(label))
            , m_taken(std::move(taken))
            , m_hand_over(std::move(hand_over))
            , m_keep_size(keep_size)
        {
        }

        std::optional<std::uint64_t> cloak() override
        {
            auto native = m_shell.call_on_main(
                [&shell = m_shell, &manager = m_manager, label = m_label] { return windowing::cloak_window(shell, manager, label); });
            if (native && *native)
                m_native.store(**native);
            return native ? *native : std::nullopt;
        }

        void uncloak(std::uint64_t native) override { windowing::uncloak_window(m_manager, native); }

        void move_aside() override
        {
            // Through the toolkit, so that its own idea of the window's place
            // agrees with the server's when the show step maps it. Decided on
            // the main thread, where the owner that takes the window over
            // shows it: a step posted just before would otherwise land after
            // that show and pull the owner's window off the screen.
            m_shell.run_on_main([&shell = m_shell, label = m_label, taken = m_taken, keep = m_keep_size] {
                if (!ask(taken))
                    park(shell, label, keep);
            });
            cut_to_nothing();
        }

        std::optional<OnglassRect> rect(std::uint64_t native) override
        {
            auto r = m_manager.outer_rect(native);
            if (!r)
                return std::nullopt;
            return OnglassRect { r->x, r->y, r->x + std::int32_t(r->width), r->y + std::int32_t(r->height) };
        }

        bool aside(const OnglassRect& r) const override
        {
            return r.left == windowing::parked_x && r.top == windowing::parked_y;
        }

        void show_aside() override
        {
            if (m_outline.let_go_already())
                return;
            // Placed before the show: the shell leaves a window shown off
            // every screen to the X server, out of the window manager's hands.
            park(m_shell, m_label, m_keep_size);
            (void)m_shell.show_window_without_focus(m_label);
            // A window never shown had no native window to cut before.
            if (!m_native.load())
                if (auto native = m_shell.native_window(m_label))
                    m_native.store(*native);
            cut_to_nothing();
        }

        void hide() override
        {
            (void)m_shell.hide_window(m_label);
            m_outline.make_whole(m_native.load());
        }

        void restore() override
        {
            // Made whole here, a window its new owner has already shown
            // would show its last frame at the run's corner until the owner
            // cuts it again.
            if (m_hand_over && ask(m_taken))
                m_outline.hand_over(m_native.load(), m_hand_over);
            else
                m_outline.let_go(m_native.load());
        }

        void post(std::function<void()> step) override { m_shell.run_on_main(std::move(step)); }

        std::optional<OnglassHideReply> call(
            std::function<OnglassHideReply()> step, std::chrono::milliseconds bound) override
        {
            return m_shell.call_on_main(std::move(step), bound);
        }

    private:
        static void park(shell::Shell& shell, const std::string& label, bool keep_size)
        {
            if (!keep_size)
                (void)shell.set_window_size(label, { 2, 2 });
            (void)shell.set_window_position(label, { windowing::parked_x, windowing::parked_y });
        }

        // Nothing of it shows even where a window manager pulls it onto a
        // screen. The cut and the restore run on different threads: the
        // restore lets go of the outline, so a later cut never lands.
        void cut_to_nothing() { (void)m_outline.cut(m_native.load(), {}); }

        shell::Shell& m_shell;
        platform::WindowManager& m_manager;
        OutlineCut m_outline;
        std::string m_label;
        std::function<bool()> m_taken;
        std::function<void(std::uint64_t)> m_hand_over;
        bool m_keep_size;
        std::atomic<std::uint64_t> m_native { 0 };
    };

}

OnglassResult onglass_guard(const std::shared_ptr<OnglassWindow>& shared, const OnglassSeams& seams,
    std::string_view label, const std::function<bool()>& in_use, const std::function<bool()>& held)
{
    OnglassWindow& window = *shared;
    auto log = [&](std::string_view what) {
        if (seams.log)
            seams.log(fmt::format("{} {}", label, what));
    };
    auto sleep = [&](std::chrono::milliseconds d) { return seams.sleep ? seams.sleep(d) : true; };
    if (ask(in_use)) {
        log("on-glass SKIP: window in use");
        return OnglassResult::in_use;
    }
    if (ask(held)) {
        log("on-glass SKIP: held (clipboard popup open)");
        return OnglassResult::held;
    }

    // The window is shown from the show to the hide, which no grab may
    // picture should it stand on a screen: a grab under way keeps the run
    // off, and one that begins waits for its end.
    CornerGate& corner = corner_gate();
    if (!corner.begin_pass()) {
        log("on-glass SKIP: a grab of the screen is under way");
        return OnglassResult::in_use;
    }
    struct PassEnd {
        CornerGate& corner;
        ~PassEnd() { corner.end_pass(); }
    } pass_end { corner };

    std::optional<std::uint64_t> native = window.cloak();
    bool cloaked = native.has_value();
    // Whatever ends the run, the window is never left cloaked.
    auto give_up = [&](OnglassResult result, std::string_view what) {
        log(what);
        if (cloaked)
            window.uncloak(*native);
        window.restore();
        return result;
    };

    window.move_aside();
    // Shared with the main-thread steps, which may run after a guard that
    // gave up waiting has returned.
    auto held_at_show = std::make_shared<std::atomic<bool>>(false);
    window.post([shared, in_use, held, held_at_show] {
        if (ask(in_use))
            return;
        if (ask(held)) {
            held_at_show->store(true);
            return;
        }
        shared->show_aside();
    });

    int settle_ms = 0;
    OnglassRect last {};
    for (int pass = 0; pass < 8; ++pass) {
        if (!sleep(25ms))
            return give_up(OnglassResult::in_use, "on-glass ABORT: window in use (pre-uncloak)");
        settle_ms += 25;
        if (ask(in_use))
            return give_up(OnglassResult::in_use, "on-glass ABORT: window in use (pre-uncloak)");
        if (held_at_show->load())
            return give_up(OnglassResult::held, "on-glass SKIP: held at show (clipboard popup open)");
        if (!native)
            continue;
        if (auto r = window.rect(*native)) {
            last = *r;
            if (window.aside(*r))
                break;
        }
        window.move_aside();
    }

    if (ask(seams.session_recent))
        return give_up(OnglassResult::in_use, "on-glass ABORT: capture session started (pre-uncloak)");

    if (cloaked) {
        window.uncloak(*native);
        cloaked = false;
    }
    bool slept = sleep(150ms);
    if (ask(seams.session_recent))
        return give_up(OnglassResult::in_use, "on-glass ABORT: capture session started (in 150ms)");
    if (!slept)
        return give_up(OnglassResult::in_use, "on-glass ABORT: stopping (in 150ms)");

    // The steps own what they read: a guard that stopped waiting is gone by
    // the time a late main thread runs them.
    auto reply = window.call(
        [shared, in_use, held_at_show] {
            OnglassHideReply r;
            r.held = held_at_show->load();
            if (!ask(in_use)) {
                shared->hide();
                r.hidden = true;
            }
            return r;
        },
        500ms);
    if (reply && reply->held)
        return give_up(OnglassResult::held, "on-glass SKIP: held at show (clipboard popup open)");
    if (!reply || !reply->hidden)
        return give_up(OnglassResult::in_use, "on-glass ABORT: window in use (before hide)");
    window.restore();
    log(fmt::format("composited on-glass (aside 150ms) rect@uncloak=({},{},{},{}) settle={}ms", last.left, last.top,
        last.right, last.bottom, settle_ms));
    return OnglassResult::composited;
}

std::shared_ptr<OnglassWindow> shell_onglass_window(shell::Shell& shell, platform::WindowManager& manager,
    platform::WindowShape* shape, std::string label, std::function<bool()> taken,
    std::function<void(std::uint64_t)> hand_over, bool keep_size)
{
    return std::make_shared<ShellOnglassWindow>(
        shell, manager, shape, std::move(label), std::move(taken), std::move(hand_over), keep_size);
}

}
