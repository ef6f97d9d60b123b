#include "capture/feedback_windows.h"

namespace orvane::capture {

namespace {

    class ShellFeedbackWindows final : public FeedbackWindows {
    public:
        explicit ShellFeedbackWindows(shell::Shell& shell)
            : m_shell(shell)
        {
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

        void place(std::string_view label, WindowBox b) override
        {
            m_shell.run_on_main([&shell = m_shell, l = std::string(label), b] {
                (void)shell.set_window_size(l, { b.width, b.height });
                (void)shell.set_window_position(l, { b.x, b.y });
            });
        }

        void show(std::string_view label) override
        {
            m_shell.run_on_main([&shell = m_shell, l = std::string(label)] { (void)shell.show_window(l); });
        }

        void hide(std::string_view label) override
        {
            m_shell.run_on_main([&shell = m_shell, l = std::string(label)] { (void)shell.hide_window(l); });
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

        std::optional<WindowBox> box(std::string_view label) override
        {
            auto found = m_shell.call_on_main([&shell = m_shell, l = std::string(label)]() -> std::optional<WindowBox> {
                auto p = shell.window_position(l);
                auto s = shell.window_size(l);
                if (!p || !s)
                    return std::nullopt;
                return WindowBox { p->x, p->y, s->width, s->height };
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
    };

}

std::unique_ptr<FeedbackWindows> make_shell_feedback_windows(shell::Shell& shell)
{
    return std::make_unique<ShellFeedbackWindows>(shell);
}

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
    shell::WindowDefinition d;
    d.label = std::move(label);
    d.url = std::move(url);
    d.title = std::move(title);
    d.size = size;
    d.position = shell::Position { 0, 0 };
    d.visible = false;
    d.decorations = false;
    d.transparent = true;
    d.resizable = false;
    d.maximizable = false;
    d.minimizable = false;
    d.skip_taskbar = true;
    d.focus = false;
    d.focusable = false;
    d.always_on_top = true;
    d.drag_drop = false;
    // A small card and a dial need no GPU layers: painted without them the
    // web process keeps less once they have been shown (bench/feedback_memory.sh,
    // whole tree under software GL).
    d.gpu_compositing = false;
    return d;
}

}
