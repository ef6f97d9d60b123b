#include "shell/helper_window.h"

#include <utility>

namespace orvane::shell {

WindowDefinition helper_window(std::string label, std::string url, std::string title, Size size)
{
    WindowDefinition definition;
    definition.label = std::move(label);
    definition.url = std::move(url);
    definition.title = std::move(title);
    definition.size = size;
    definition.visible = false;
    definition.decorations = false;
    definition.transparent = true;
    definition.maximizable = false;
    definition.minimizable = false;
    definition.skip_taskbar = true;
    definition.focus = false;
    definition.focusable = false;
    definition.always_on_top = true;
    return definition;
}

}
