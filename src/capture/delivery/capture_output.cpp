#include "capture/delivery/capture_output.h"

#include "windowing/main_window.h"

namespace orvane::capture {

void restore_main_after_capture(commands::StateRegistry& states)
{
    auto* main = states.get<windowing::MainWindow>();
    bool main_in_front = main && main->restore_after_capture();
    if (auto* output = states.get<CaptureOutput>(); output && !main_in_front)
        output->foreground.restore(output->foreground_desktop);
}

}
