#pragma once

// The count of display configuration changes seen since start: the display
// watch counts each one, and a pass that rebuilds the helper windows stops
// when the count moves under it (the windows it would make belong to a
// layout that is already gone).

#include <atomic>
#include <cstdint>

namespace orvane::base {

// Managed in the state registry by the application.
struct DisplayGeneration {
    std::atomic<std::uint64_t> count { 0 };
};

}
