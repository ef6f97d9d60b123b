#include "windowing/face.h"

#include "windowing/main_window.h"

namespace orvane::windowing {

bool hide_main_for_capture(const commands::StateRegistry& states)
{
    auto* main = states.get<MainWindow>();
    return main && main->hide_for_capture();
}

bool hide_main_for_capture_when_shown(const commands::StateRegistry& states)
{
    auto* main = states.get<MainWindow>();
    return main && main->hide_for_capture_when_shown();
}

bool restore_main_after_capture(const commands::StateRegistry& states)
{
    auto* main = states.get<MainWindow>();
    return main && main->restore_after_capture();
}

}
