#pragma once

// What the main page's start-up calls get in the main-window tests: the
// settings in one language and a theme, an empty library, no recording.

#include "shell/invoke.h"

#include <string>

namespace orvane::testing {

enum class StartCall {
    none, // not a start-up call: the caller answers it
    other,
    settings,
    sidebar, // the sidebar's library folders, its last start-up load
};

// Answers `request` when it is one of the page's start-up calls.
StartCall answer_start_call(shell::InvokeRequest const& request, shell::InvokeResponder const& responder,
    std::string const& language, std::string const& theme);

}
