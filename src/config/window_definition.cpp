#include "config/window_definition.h"

#include "config/capabilities.h"

namespace orvane::config {

shell::WindowDefinition window_definition(const WindowConfig& window)
{
    shell::WindowDefinition definition;
    definition.label = window.label;
    definition.url = window.url;
    definition.title = window.title;
    definition.size = { window.width, window.height };
    if (window.min_width && window.min_height)
        definition.min_size = shell::Size { *window.min_width, *window.min_height };
    if (window.max_width && window.max_height)
        definition.max_size = shell::Size { *window.max_width, *window.max_height };
    if (window.x && window.y)
        definition.position = shell::Position { *window.x, *window.y };
    definition.center = window.center;
    definition.resizable = window.resizable;
    definition.maximizable = window.maximizable;
    definition.minimizable = window.minimizable;
    definition.closable = window.closable;
    definition.decorations = window.decorations;
    definition.transparent = window.transparent;
    definition.always_on_top = window.always_on_top;
    definition.always_on_bottom = window.always_on_bottom;
    definition.visible_on_all_workspaces = window.visible_on_all_workspaces;
    definition.skip_taskbar = window.skip_taskbar;
    definition.visible = window.visible;
    definition.focus = window.focus;
    definition.focusable = window.focusable;
    definition.maximized = window.maximized;
    definition.fullscreen = window.fullscreen;
    definition.devtools = window.devtools.value_or(false);
    definition.background_rgba = window.background_rgba;
    definition.window_class = window.window_class;
    definition.zoom_hotkeys = window.zoom_hotkeys_enabled;
    definition.user_agent = window.user_agent;
    definition.drag_drop = window.drag_drop_enabled;
    definition.bridge = window_gets_bridge(window.label);
    return definition;
}

}
