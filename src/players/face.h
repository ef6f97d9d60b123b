#pragma once

// What peers may call of the players: the name a capture takes from the
// media the program in front shows (smart rename), and what a media player
// tells a window capture of its window, so the capture can take the video
// picture alone. Both ask the player or its shared folder at each call; the
// protocols' services are looked up in the registry at each call, and
// answer none before the players' module has filled them.

#include "commands/state_registry.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/geometry.h"
#include "platform/media_sessions.h"
#include "platform/window_stack.h"
#include "settings/app_settings.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::players {

// The capture save's media name under `settings`: the window the foreground
// tracker names, the desktop's playback sessions, then the players' own
// protocols. None with smart rename off, without the tracker, or when
// nothing is read. Null services answer "no" (no second instances, no
// sessions). Blocks the calling thread for the queries, within the bounds
// probe_player_now_playing gives; worker threads only.
// `states` and the services must outlive the function.
std::function<std::optional<std::string>(const settings::AppSettings&)> player_media_name(
    const commands::StateRegistry& states, platform::WindowStack* windows, platform::MediaSessions* sessions);

// What a media player shows in its window, so the window capture can take
// the video picture alone.
struct PlayerView {
    std::optional<platform::ScreenRect> video; // none: the whole window
    bool trim_black_bars = false;
};

// The view a window capture takes of the active window `window` at `rect`
// whose executable's file name is `executable`: none for a program that is
// not the sibling player (its window is captured whole), else what the
// sibling player's now-playing record in `folders`' shared folder says, its
// reasons logged. The title is the foreground tracker's. Any thread; reads
// one small file and asks the window system for the title.
std::optional<PlayerView> player_view(const commands::StateRegistry& states, const platform::Folders* folders,
    const platform::Clock& clock, std::uint64_t window, const platform::ScreenRect& rect, std::string_view executable);

}
