#pragma once

// The scroll capture's status window, "scrollstatus": a small transparent
// page beside the region that says whether the capture scrolls by itself or
// waits for the user, what it stitched so far, and offers stop, save so far
// and finish. Made ahead of a scroll-mode region session (`warm`) or by the
// capture itself, kept for the life of the program, shown by the capture
// beside its region and hidden at its end. The grab layer hides this
// program's windows over a grabbed area, so no frame shows it.

#include "commands/records.generated.h"
#include "scroll/capture_geometry.h"
#include "shell/shell.h"

#include <optional>

namespace orvane::scroll {

shell::WindowDefinition status_window_definition();

class StatusWindow {
public:
    explicit StatusWindow(shell::Shell& shell)
        : m_shell(shell)
    {
    }

    // Makes the window on the main thread unless it exists, without
    // waiting; a failure is written to the standard error stream. Any thread.
    void warm();
    // Makes the window unless it exists and answers its outer size in
    // physical pixels; none when it could not be made or measured. Worker
    // threads (it waits for the main thread, 1.5 s at most).
    std::optional<ScreenSize> prepare();
    // Moves it to `at` (physical pixels) and shows it without the focus.
    void show_at(ScreenPoint at);
    void hide();
    // `scroll-progress` to the page, only while the window exists. Any thread.
    void report(const commands::ScrollProgress& progress);

private:
    shell::Shell& m_shell;
};

}
