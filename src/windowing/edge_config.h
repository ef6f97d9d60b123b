#pragma once

// What the edge launcher's page is told: the `edge_config` answer (its
// position and rings, the quick toggles, the theme and the recording
// states) and the changes of its toggle and save-format buttons. Pure.

#include "settings/app_settings.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvane::windowing {

struct LauncherStates {
    bool replay = false;    // the replay buffer runs
    bool recording = false; // a recording runs
};

// The answer as JSON text: position, inner, outer, toggles (ten booleans),
// theme, states {replay, recording}; `recording` is false while the replay
// buffer runs.
std::string edge_config_text(const settings::AppSettings& record, LauncherStates states);

// Applies the button `key` to `record`: the four switches flip and answer
// their new value, the six formats set `image_format` and answer true.
// None for any other key, leaving the record as it was.
std::optional<bool> apply_edge_toggle(settings::AppSettings& record, std::string_view key);

}
