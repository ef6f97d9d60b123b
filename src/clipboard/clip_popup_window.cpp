#include "clipboard/clip_popup_window.h"

#include "base/logs.h"
#include "base/threads.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace orvane::clipboard {

namespace {

    // The popup's page window through the shell, placed by the window
    // manager.
    class ShellClipPopupWindow final : public ClipPopupWindow {
    public:
        ShellClipPopupWindow(shell::Shell& shell, platform::WindowManager& manager, std::string_view label)
            : m_shell(shell)
            , m_manager(manager)
            , m_name(label)
        {
        }
        bool has_native() override { return native().has_value(); }
        // The window is configured before it is mapped, so it never shows at
        // a place on the way: nothing to hide here.
        void cloak(bool) override { }
        void set_focusable(bool on) override { m_focusable = on; }
        void set_size(std::int32_t width, std::int32_t height) override
        {
            int scale = scale_factor();
            (void)m_shell.set_window_size(m_name, { width / scale, height / scale });
        }
        void place_topmost(const platform::ScreenRect& rect, bool, bool) override
        {
            // The toolkit maps the window where it believes it is: tell it too,
            // or the map moves the popup away from its place.
            int scale = scale_factor();
            (void)m_shell.set_window_position(m_name, { rect.x / scale, rect.y / scale });
            if (auto id = native())
                (void)m_manager.set_topmost_noactivate(*id, rect);
        }
        void show() override
        {
            (void)(m_focusable ? m_shell.show_window(m_name) : m_shell.show_window_without_focus(m_name));
        }
        std::optional<platform::ScreenRect> outer_rect() override
        {
            auto id = native();
            return id ? m_manager.outer_rect(*id) : std::nullopt;
        }

    private:
        std::expected<std::uint64_t, std::string> native() { return m_shell.native_window(m_name); }
        int scale_factor()
        {
            int scale = m_shell.window_scale_factor(m_name).value_or(1);
            return scale > 0 ? scale : 1;
        }

        shell::Shell& m_shell;
        platform::WindowManager& m_manager;
        std::string m_name;
        // The toolkit has no focus switch after creation: a popup that must
        // not take the focus is shown without it.
        bool m_focusable = true;
    };

}

std::unique_ptr<ClipPopupWindow> make_clip_popup_window(
    shell::Shell& shell, platform::WindowManager& manager, std::string_view label)
{
    return std::make_unique<ShellClipPopupWindow>(shell, manager, label);
}

void start_clip_popup_drift_watch(shell::Shell& shell, platform::WindowManager& manager,
    ClipPopupState& state, std::uint64_t generation, const platform::ScreenRect& intended,
    std::string_view label)
{
    base::spawn_named("ov-clip-drift", [&shell, &manager, &state, generation, intended, name = std::string(label)] {
        const auto began = std::chrono::steady_clock::now();
        DriftWatchServices services {
            .state = &state,
            .outer_rect = [&shell, &manager, &name]() -> std::optional<platform::ScreenRect> {
                auto id = shell.native_window(name);
                return id ? manager.outer_rect(*id) : std::nullopt;
            },
            .reassert = [&shell, &manager, &state, generation, name](const platform::ScreenRect& rect) {
                // A resize or a drag between the look and this turn moved the
                // generation on: the window is where it is meant to be now.
                shell.run_on_main([&shell, &manager, &state, generation, name, rect] {
                    if (state.drift_generation.load() == generation)
                        make_clip_popup_window(shell, manager, name)->place_topmost(rect, true, false);
                });
            },
            .elapsed = [began] {
                return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
            },
            .sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
            .log = [](std::string_view line) { base::geom_log(line); },
        };
        (void)clip_popup_drift_watch(services, generation, intended);
    });
}

SetWindowArea clip_popup_window_area(shell::Shell& shell, platform::WindowShape& shape, std::string_view label)
{
    return [&shell, &shape, name = std::string(label)](std::optional<std::span<const platform::ScreenRect>> area) {
        auto id = shell.native_window(name);
        if (!id)
            return;
        (void)(area ? shape.set_visible_area(*id, *area) : shape.clear_visible_area(*id));
    };
}

}
