#include "scroll/face.h"

#include "scroll/run_control.h"

namespace orvane::scroll {

void ensure_scroll_status_window(const commands::StateRegistry& states)
{
    if (auto* runs = states.get<ScrollRuns>())
        runs->status().warm();
}

}
