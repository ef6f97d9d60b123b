#pragma once

// Stamps of the stages of a region session's start (command in, main window
// hidden, grab, store, overlay shown, the page's first paint …) on the
// system's monotonic clock. Each is one stderr line
// "[perf region] stage <name> at <ms>", so that a benchmark in another
// process reads where the start's time went against its own clock.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::capture {

// The line for `stage` at the monotonic time `at_ms` (milliseconds since boot).
std::string start_stage_line(std::string_view stage, double at_ms);

// Writes the line for `stage` at the current monotonic time to `out` (any
// thread; `out` must be safe to call from it).
void stamp_start_stage(std::string_view stage, const std::function<void(std::string_view)>& out);

// The page's first-paint report ("first-paint answered=4.0 … shown=51.0
// epoch=1700000000100.0": ms after the session's event, and the event's
// wall-clock time) as stage lines "page <name>" on the monotonic clock, the
// event itself as "page event". `monotonic_now_ms` and `epoch_now_ms` are the
// two clocks read at the report's arrival. A report without its epoch gives
// no lines; malformed parts are left out.
std::vector<std::string> page_stage_lines(std::string_view report, double monotonic_now_ms, double epoch_now_ms);

// Stamps the page's report stages (above) at the current clocks to `out`.
void stamp_page_stages(std::string_view report, const std::function<void(std::string_view)>& out);

}
