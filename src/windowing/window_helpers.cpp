#include "windowing/window_helpers.h"

#include "shell/helper_window.h"
#include "shell/window_labels.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace orvane::windowing {

void hide_window(shell::Shell& shell, std::string_view label)
{
    shell.run_on_main([&shell, label = std::string(label)] { (void)shell.hide_window(label); });
}

std::optional<std::uint64_t> cloak_window(shell::Shell& shell, platform::WindowManager& manager, std::string_view label)
{
    auto native = shell.native_window(label);
    if (!native)
        return std::nullopt;
    manager.unmap(*native);
    return *native;
}

void uncloak_window(platform::WindowManager& manager, std::uint64_t native) { manager.remap(native); }

shell::WindowDefinition placed_helper_window(std::string_view label, std::string_view url, std::string_view title, shell::Size size)
{
    auto definition = shell::helper_window(std::string(label), std::string(url), std::string(title), size);
    definition.position = shell::Position { parked_x, parked_y };
    definition.resizable = true;
    return definition;
}

std::int32_t round_pixels(double value)
{
    if (std::isnan(value))
        return 0;
    value = std::round(value);
    if (value >= double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (value <= double(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(value);
}

std::expected<void, std::string> set_topmost_noactivate(
    shell::Shell& shell, platform::WindowManager& manager, std::string_view label, const platform::ScreenRect& rect)
{
    // The toolkit sets the above state of a window about to be mapped (the
    // window manager reads it when it takes the window); the request below
    // covers a window that is already managed.
    (void)shell.set_window_always_on_top(label, true);
    if (auto shown = shell.show_window_without_focus(label); !shown)
        return shown;
    auto native = shell.native_window(label);
    if (!native)
        return std::unexpected(native.error());
    return manager.set_topmost_noactivate(*native, rect);
}

void force_foreground(shell::Shell& shell, platform::WindowManager& manager, std::string_view label)
{
    // X11 has no per-thread foreground lock to lift and no hung-window test:
    // the window manager decides, and a pager's request is the one it obeys.
    (void)shell.show_window(label);
    if (auto native = shell.native_window(label))
        manager.activate(*native);
}

GhostAction ghost_action(bool visible, bool in_use, std::int32_t left)
{
    if (in_use)
        return GhostAction::none;
    if (visible)
        return GhostAction::hide_and_park;
    return left >= parked_limit_x ? GhostAction::park : GhostAction::none;
}

std::vector<GhostEntry> ghost_table(const GhostTests& tests)
{
    return {
        { shell::countdown_label, tests.countdown_active },
        { shell::flash_label, tests.flash_recent },
        { shell::dock_label, tests.dock_in_use },
        { shell::clip_popup_label, tests.clip_popup_in_use },
        { shell::shot_toast_label, tests.shot_toast_visible },
    };
}

namespace {

    class ShellGhostWindows final : public GhostWindows {
    public:
        explicit ShellGhostWindows(shell::Shell& shell)
            : m_shell(shell)
        {
        }

        std::optional<Look> look(std::string_view label) override
        {
            if (!m_shell.has_window(label))
                return std::nullopt;
            auto visible = m_shell.is_window_visible(label);
            auto position = m_shell.window_position(label);
            auto size = m_shell.window_size(label);
            if (!visible || !position || !size)
                return std::nullopt;
            return Look { *visible,
                { position->x, position->y, std::uint32_t(size->width), std::uint32_t(size->height) } };
        }

        void hide(std::string_view label) override { (void)m_shell.hide_window(label); }

        void park(std::string_view label) override { (void)m_shell.set_window_position(label, { parked_x, parked_y }); }

    private:
        shell::Shell& m_shell;
    };

}

std::unique_ptr<GhostWindows> shell_ghost_windows(shell::Shell& shell)
{
    return std::make_unique<ShellGhostWindows>(shell);
}

void ghost_window_watchdog(const std::vector<GhostEntry>& table, GhostWindows& windows, std::string_view reason,
    std::optional<std::string_view> only, const std::function<void(std::string_view)>& log)
{
    for (const auto& entry : table) {
        if (only && *only != entry.label)
            continue;
        auto look = windows.look(entry.label);
        if (!look)
            continue;
        bool in_use = entry.in_use && entry.in_use();
        auto action = ghost_action(look->visible, in_use, look->rect.x);
        if (action == GhostAction::none)
            continue;
        const auto& r = look->rect;
        auto right = std::int64_t(r.x) + r.width;
        auto bottom = std::int64_t(r.y) + r.height;
        if (action == GhostAction::hide_and_park) {
            log(fmt::format("[ghost] '{}' visible while not in use after {} rect=({},{},{},{}) -> hide+park",
                entry.label, reason, r.x, r.y, right, bottom));
            windows.hide(entry.label);
        } else {
            log(fmt::format(
                "[ghost] '{}' hidden on screen after {} rect=({},{},{},{}) -> park", entry.label, reason, r.x, r.y, right, bottom));
        }
        windows.park(entry.label);
    }
}

}
