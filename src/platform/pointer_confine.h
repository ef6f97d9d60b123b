#pragma once

// Keeping the mouse pointer inside a rectangle of the desktop, as the region
// overlay asks while the user drags with the clamp key held.
//
// The confinement belongs to this process's display connection: it ends with
// `release`, with a later `confine`, and by itself when the process goes
// away, so a crashed process never traps the pointer for everybody else.

#include "platform/geometry.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace orvane::platform {

class PointerConfine {
public:
    virtual ~PointerConfine() = default;

    // Confines the pointer to `edges` (right and bottom exclusive), replacing
    // any earlier confinement; a pointer outside is moved in by the next
    // motion. Fails when the display cannot be reached, lacks the means, or
    // `edges` is empty. Any thread.
    virtual std::expected<void, std::string> confine(const ScreenEdges& edges) = 0;
    // Lets the pointer go; nothing happens when none is held. Any thread.
    virtual void release() = 0;
    // The rectangle the pointer is held to now, if any. Any thread.
    virtual std::optional<ScreenEdges> current() = 0;
};

// `display_name` empty: the display named by DISPLAY. The connection is made
// on the first confinement.
std::unique_ptr<PointerConfine> make_linux_pointer_confine(std::string display_name = {});

}
