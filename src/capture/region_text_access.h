#pragma once

// What the text requests of a region session (recognising or translating a
// rectangle of the frozen image) reach of the session: whether a request
// came too late, the frozen image, and the shutter sound. The capture module
// puts one in the state registry; each member may be called on any thread.

#include "pixels/rgba_image.h"

#include <expected>
#include <functional>
#include <string>
#include <memory>
#include <string_view>

namespace orvane::commands {
class StateRegistry;
}

namespace orvane::capture {

struct RegionTextAccess {
    // Whether command `name` arrived after its region session ended (the
    // stale line is logged).
    std::function<bool(std::string_view name)> stale_request;
    // Runs `reader` on the frozen image under its lock; "No frozen image"
    // when none is held.
    std::function<std::expected<pixels::RgbaImage, std::string>(
        const std::function<pixels::RgbaImage(const pixels::RgbaImage&)>& reader)>
        read_frozen;
    // Plays the chosen shutter sound on a thread of its own.
    std::function<void()> play_shutter_sound;
};

struct RegionCapture;
// The access over the region capture (held weakly: a request after the
// capture state is gone finds no frozen image) and the feedback in `states`.
RegionTextAccess make_region_text_access(std::weak_ptr<RegionCapture> region, commands::StateRegistry& states);

// The access the capture module put in `states`; null before it was filled.
// Any thread.
RegionTextAccess* region_text_access(const commands::StateRegistry& states);

}
