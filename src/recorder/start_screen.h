#pragma once

// The program's StartScreen: Esc from the input subsystem, the countdown
// dial of capture's feedback, the recording frame of the HUD. Each is looked
// up at each call, so a subsystem missing in a program (a test's) is a no-op.

#include "commands/state_registry.h"
#include "recorder/countdown_standby.h"

#include <memory>

namespace orvane::recorder {

std::unique_ptr<StartScreen> program_start_screen(commands::StateRegistry& states);

}
