#include "windowing/window_helpers.h"

#include "shell/helper_window.h"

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

}
