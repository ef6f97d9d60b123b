#pragma once

// The program's StartScreen: Esc from the input subsystem, the countdown
// dial of capture's feedback, the recording frame and the HUD through the
// recorder's peer seams. Each is looked up at each call, so a subsystem
// missing in a program (a test's) is a no-op.

#include "commands/state_registry.h"
#include "recorder/countdown_standby.h"
#include "recorder/face.h"

#include <memory>
#include <utility>

namespace orvane::recorder {

std::unique_ptr<StartScreen> program_start_screen(commands::StateRegistry& states);

// Calls `member` of the peer seams when the record is there and it is filled.
template <typename F, typename... A>
void tell_peer(const commands::StateRegistry& states, F RecorderPeerSeams::*member, A&&... args)
{
    if (auto* peers = recorder_peer_seams(states); peers && peers->*member)
        (peers->*member)(std::forward<A>(args)...);
}

}
