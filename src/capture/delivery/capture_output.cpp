#include "capture/delivery/capture_output.h"

#include "windowing/face.h"

namespace orvane::capture {

void restore_main_after_capture(const commands::StateRegistry& states)
{
    bool main_in_front = windowing::restore_main_after_capture(states);
    if (auto* output = states.get<CaptureOutput>(); output && !main_in_front)
        output->foreground.restore(output->foreground_desktop);
}

}
