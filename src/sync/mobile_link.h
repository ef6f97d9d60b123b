#pragma once

// The phone-link commands: the pages call them, and this build answers that
// phone link is not there (the status says unavailable and off, every other
// command refuses with one fixed text after its arguments were decoded).

#include "commands/module.h"

#include <string_view>

namespace orvane::sync {

// The same Japanese text in both interface languages.
inline constexpr std::string_view mobile_link_refusal = "この版ではスマホ連携を使えません";

void fill_mobile_link_bodies(commands::ModuleFill& fill);

}
