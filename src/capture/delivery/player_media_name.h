#pragma once

// The capture save's media name, filled from the player probe with the
// window the foreground tracker names and the desktop's playback sessions.

#include "commands/state_registry.h"
#include "platform/media_sessions.h"
#include "platform/window_stack.h"
#include "settings/app_settings.h"

#include <functional>
#include <optional>
#include <string>

namespace orvane::capture {

// The tracker is looked up at each call (it is managed after the modules
// fill); without it, or with smart rename off, the name is none. Null
// services answer "no" (no second instances, no sessions). `states` and the
// services must outlive the function.
std::function<std::optional<std::string>(const settings::AppSettings&)> player_media_name(
    const commands::StateRegistry& states, platform::WindowStack* windows, platform::MediaSessions* sessions);

}
