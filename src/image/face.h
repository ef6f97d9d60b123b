#pragma once

// What peers may call of the image operations: the resampling of an image
// (resize.h), which text recognition uses to enlarge small text, and the
// hand-over of a file from outside the library to the image editor. Turning
// files into pixels is the decoders' (decode/face.h).

#include "commands/state_registry.h"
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
