#pragma once

// The check every road that reads a video the page names goes through
// first: the path is one the pages may reach, the file is there, and it
// opens as a video. A damaged or unreadable file thus gets the same
// sentence on every road (the editor, a cut, a trim, an export, a frame)
// rather than a save's generic failure or the decoder's own words.

#include "commands/state_registry.h"
#include "video/engine.h"

#include <expected>
#include <filesystem>
#include <string>

namespace orvane::video {

// The source as a path, or the user's text: the library's refusal, "The
// source video was not found", or the probe's sentence for a file that
// cannot be opened ("This video file is damaged and can't be opened." and
// its kin). Blocks for one probe, a metadata read when the file was probed
// unchanged just before; any thread but the main one.
std::expected<std::filesystem::path, std::string> admit_video_source(
    commands::StateRegistry& states, VideoEngine& engine, const std::string& source);

// The user's text for a failure reading `source` that was already admitted:
// the probe's sentence when the file no longer opens, `fallback` otherwise.
std::string video_failure_text(VideoEngine& engine, const std::filesystem::path& source, std::string fallback);

}
