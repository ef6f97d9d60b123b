#pragma once

// The editor's read-only commands: probe, one frame, the filmstrip, and
// opening a video in the desktop's player. Each checks that the path is a
// library file first.

#include "commands/module.h"
#include "platform/opener.h"
#include "video/engine.h"

namespace orvane::video {

void fill_preview_commands(
    commands::ModuleFill& fill, commands::StateRegistry& states, std::shared_ptr<VideoEngine> engine, platform::Opener* opener);

// The widths the page's arguments settle to: a frame 48..1280 (480 by
// default), a filmstrip frame 48..640 (160 by default).
std::uint32_t frame_width(std::optional<std::uint32_t> asked);
std::uint32_t filmstrip_width(std::optional<std::uint32_t> asked);

}
