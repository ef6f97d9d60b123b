#pragma once

// Stamps of the stages of a region session's start (command in, main window
// hidden, grab, store, overlay shown, the page's first paint …) on the
// system's monotonic clock. Each is one stderr line
// "[perf region] stage <name> at <ms>", so that a benchmark in another
// process reads where the start's time went against its own clock.

#include <functional>
#include <string>
#include <string_view>

namespace orvane::capture {

// The line for `stage` at the monotonic time `at_ms` (milliseconds since boot).
std::string start_stage_line(std::string_view stage, double at_ms);

// Writes the line for `stage` at the current monotonic time to `out` (any
// thread; `out` must be safe to call from it).
void stamp_start_stage(std::string_view stage, const std::function<void(std::string_view)>& out);

}
