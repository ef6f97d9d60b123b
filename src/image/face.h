#pragma once

// What peers may call of the image operations: turning image files into
// pixels and learning their sizes (decode/image_decode.h), which every
// subsystem that shows, copies or reads a file's picture goes through so
// that one set of decoders and one pixel limit serve them all (no state,
// any thread, decoding blocks the caller); the resampling of an RGBA image
// (resize.h), which text recognition uses to enlarge small text; and the
// hand-over of a file from outside the library to the image editor.

#include "commands/state_registry.h"
#include "image/decode/image_decode.h"
#include "image/resize.h"

#include <functional>
#include <string>

namespace orvane::image {

// Hands the editor a file from outside the library (a dock card, an "open
// with", a file dialog): the token it answers lets the page open, and save
// over, exactly that file. `on_held` runs once, on the command worker that
// opened the file, when the editor holds it. Empty before the image module
// is managed. Any thread.
std::string grant_editor_open(
    const commands::StateRegistry& states, const std::string& path, std::function<void()> on_held = {});

}
