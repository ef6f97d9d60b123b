#include "capture/feedback/feedback_windows.h"

#include "shell/helper_window.h"

#include <set>

namespace orvane::capture {

namespace {

    // Which windows are cut, and which were shown for real and not hidden
    // since; read and changed on the main thread only, so a real show and a
    // warm-up's cut cannot cross.
    struct CloakState {
        platform::WindowShape* shape = nullptr;
        std::set<std::string, std::less<>> cut;
        std::set<std::string, std::less<>> released;

        void restore(shell::Shell& shell, const std::string& label)
        {
            if (!shape || !cut.contains(label))
                return;
            cut.erase(label);
            if (auto native = shell.native_window(label))
                (void)shape->clear_visible_area(*native);
        }

        // A window without a native window yet is cut at its show.
        void apply(shell::Shell& shell, const std::string& label)
        {
            if (!shape || !cut.contains(label))
                return;
            if (auto native = shell.native_window(label))
                (void)shape->set_visible_area(*native, {});
        }
    };

    class ShellFeedbackWindows final : public FeedbackWindows {
    public:
        ShellFeedbackWindows(shell::Shell& shell, platform::WindowShape* shape)
            : m_shell(shell)
            , m_cloak(std::make_shared<CloakState>())
        {
            m_cloak->shape = shape;
        }

        bool exists(std::string_view label) override
        {
            return m_shell.call_on_main([&shell = m_shell, l = std::string(label)] { return shell.has_window(l); })
                .value_or(false);
        }

        std::expected<void, std::string> ensure(const shell::WindowDefinition& definition, bool click_through) override
        {
            auto made = m_shell.call_on_main([&shell = m_shell, definition, click_through]() -> std::expected<void, std::string> {
                if (shell.has_window(definition.label))
                    return {};
                if (auto created = shell.create_window(definition); !created)
                    return created;
                if (click_through)
                    (void)shell.set_window_click_through(definition.label);
                return {};
            });
            if (!made)
                return std::unexpected(std::string("main thread did not answer in 1.5s"));
            return *made;
        }

        void place(std::string_view label, platform::ScreenBox b) override
        {
            m_shell.run_on_main([&shell = m_shell, l = std::string(label), b] {
                (void)shell.set_window_size(l, { b.width, b.height });
                (void)shell.set_window_position(l, { b.x, b.y });
            });
        }

        void show(std::string_view label) override
        {
            m_shell.run_on_main([&shell = m_shell, state = m_cloak, l = std::string(label)] {
                state->released.insert(l);
                state->restore(shell, l);
                (void)shell.show_window(l);
            });
        }

        void cloak(std::string_view label) override
        {
            if (!m_cloak->shape)
                return;
            m_shell.run_on_main([&shell = m_shell, state = m_cloak, l = std::string(label)] {
                if (state->released.contains(l))
                    return;
                state->cut.insert(l);
                state->apply(shell, l);
            });
        }

        void show_cloaked(std::string_view label) override
        {
            m_shell.run_on_main([&shell = m_shell, state = m_cloak, l = std::string(label)] {
                (void)shell.show_window(l);
                state->apply(shell, l);
            });
            // Once more on a later turn of the main loop: the native window
            // a first show makes may not have reached the display yet.
            m_shell.run_on_main([&shell = m_shell, state = m_cloak, l = std::string(label)] { state->apply(shell, l); });
        }

        void uncloak(std::string_view label) override
        {
            m_shell.run_on_main(
                [&shell = m_shell, state = m_cloak, l = std::string(label)] { state->restore(shell, l); });
        }

        void hide(std::string_view label) override
        {
            m_shell.run_on_main([&shell = m_shell, state = m_cloak, l = std::string(label)] {
                // Hidden, it can be warmed (and cut) again ahead of its next show.
                state->released.erase(l);
                (void)shell.hide_window(l);
            });
        }

        void run_if(std::function<bool()> wanted, std::function<void()> steps) override
        {
            // The steps call this object: a turn still queued when it is gone does nothing.
            m_shell.run_on_main([alive = std::weak_ptr<const int>(m_alive), wanted = std::move(wanted),
                                    steps = std::move(steps)] {
                if (alive.lock() && wanted())
                    steps();
            });
        }

        void close(std::string_view label) override
        {
            m_shell.run_on_main([&shell = m_shell, l = std::string(label)] { (void)shell.destroy_window(l); });
        }

        bool visible(std::string_view label) override
        {
            return m_shell
                .call_on_main([&shell = m_shell, l = std::string(label)] {
                    auto v = shell.is_window_visible(l);
                    return v && *v;
                })
                .value_or(false);
        }

        bool page_loaded(std::string_view label) override
        {
            return m_shell
                .call_on_main([&shell = m_shell, l = std::string(label)] { return shell.is_page_loaded(l).value_or(false); })
                .value_or(false);
        }

        std::optional<platform::ScreenBox> box(std::string_view label) override
        {
            auto found = m_shell.call_on_main([&shell = m_shell, l = std::string(label)]() -> std::optional<platform::ScreenBox> {
                auto p = shell.window_position(l);
                auto s = shell.window_size(l);
                if (!p || !s)
                    return std::nullopt;
                return platform::ScreenBox { p->x, p->y, s->width, s->height };
            });
            return found ? *found : std::nullopt;
        }

        std::optional<double> scale(std::string_view label) override
        {
            auto found = m_shell.call_on_main([&shell = m_shell, l = std::string(label)]() -> std::optional<double> {
                auto s = shell.window_scale_factor(l);
                if (!s || *s <= 0)
                    return std::nullopt;
                return double(*s);
            });
            return found ? *found : std::nullopt;
        }

        void emit_to(std::string_view label, std::string_view event, std::string payload_json) override
        {
            m_shell.emit_to(label, event, std::move(payload_json));
        }

    private:
        shell::Shell& m_shell;
        std::shared_ptr<CloakState> m_cloak;
        // Held here only, so that it ends with this object.
        std::shared_ptr<const int> m_alive = std::make_shared<const int>(0);
    };

}

std::unique_ptr<FeedbackWindows> make_shell_feedback_windows(shell::Shell& shell, platform::WindowShape* shape)
{
    return std::make_unique<ShellFeedbackWindows>(shell, shape);
}

CloakScope::CloakScope(FeedbackWindows& windows, std::string_view label)
    : m_windows(windows)
    , m_label(label)
{
    m_windows.cloak(m_label);
}

CloakScope::~CloakScope() { m_windows.uncloak(m_label); }

bool feedback_pause(const base::Sleeper& sleep, platform::Clock* clock, std::chrono::milliseconds duration)
{
    if (sleep)
        return sleep(duration);
    if (clock)
        clock->sleep_for(duration);
    else
        platform::system_clock().sleep_for(duration);
    return true;
}

std::expected<void, std::string> ensure_window(
    FeedbackWindows* windows, const shell::WindowDefinition& definition, bool click_through)
{
    if (!windows)
        return std::unexpected(std::string("no window layer"));
    return windows->ensure(definition, click_through);
}

shell::WindowDefinition helper_window(std::string label, std::string url, std::string title, shell::Size size)
{
    auto d = shell::helper_window(std::move(label), std::move(url), std::move(title), size);
    d.position = shell::Position { 0, 0 };
    d.resizable = false;
    d.drag_drop = false;
    return d;
}

}
