#pragma once

// Whether a remembered folder is reachable, answered within a bounded time
// so a page never hangs on a share that stopped answering.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace orvane::library {

// The wait for a given `timeout_ms`: 400 ms when none, else clamped to 50..3000.
std::chrono::milliseconds probe_limit(std::optional<std::uint64_t> timeout_ms);

// True when `path` names an existing folder (links followed) and the answer
// came within `limit`. The probe runs on a thread of its own that nobody
// waits for; a blank path answers false at once. Any thread.
bool path_reachable_quick(const std::string& path, std::chrono::milliseconds limit);

}
