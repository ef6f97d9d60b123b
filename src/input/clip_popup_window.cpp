#include "input/clip_popup_window.h"

#include <memory>
#include <string>

namespace orvane::input {

ClipPopupWindow make_clip_popup_window(shell::Shell& shell, platform::WindowManager& manager, std::string_view label)
{
    auto name = std::make_shared<std::string>(label);
    // The toolkit has no focus switch after creation: a popup that must not
    // take the focus is shown without it.
    auto focusable = std::make_shared<bool>(true);
    auto native = [&shell, name] { return shell.native_window(*name); };
    return {
        .has_native = [native] { return native().has_value(); },
        // The window is configured before it is mapped, so it never shows at
        // a place on the way: nothing to hide here.
        .cloak = [](bool) {},
        .set_focusable = [focusable](bool on) { *focusable = on; },
        .set_size = [&shell, name](std::int32_t width, std::int32_t height) {
            int scale = shell.window_scale_factor(*name).value_or(1);
            scale = scale > 0 ? scale : 1;
            (void)shell.set_window_size(*name, { width / scale, height / scale });
        },
        .place_topmost = [&shell, &manager, name, native](const platform::ScreenRect& rect, bool, bool) {
            // The toolkit maps the window where it believes it is: tell it too,
            // or the map moves the popup away from its place.
            int scale = shell.window_scale_factor(*name).value_or(1);
            scale = scale > 0 ? scale : 1;
            (void)shell.set_window_position(*name, { rect.x / scale, rect.y / scale });
            if (auto id = native())
                (void)manager.set_topmost_noactivate(*id, rect);
        },
        .show = [&shell, name, focusable] {
            (void)(*focusable ? shell.show_window(*name) : shell.show_window_without_focus(*name));
        },
        .outer_rect = [&manager, native]() -> std::optional<platform::ScreenRect> {
            auto id = native();
            return id ? manager.outer_rect(*id) : std::nullopt;
        },
    };
}

clipboard::SetWindowArea clip_popup_window_area(shell::Shell& shell, platform::WindowShape& shape, std::string_view label)
{
    return [&shell, &shape, name = std::string(label)](std::optional<std::span<const platform::ScreenRect>> area) {
        auto id = shell.native_window(name);
        if (!id)
            return;
        (void)(area ? shape.set_visible_area(*id, *area) : shape.clear_visible_area(*id));
    };
}

}
