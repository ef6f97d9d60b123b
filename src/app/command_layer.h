#pragma once

// The command layer of a running application: the managed state, the
// modules' bodies and the dispatcher every page call goes through.

#include "app/app_effects.h"
#include "app/run.h"
#include "commands/dispatcher.h"
#include "commands/shell_bridge.h"
#include "commands/state_registry.h"
#include "settings/settings_effects.h"

#include <expected>
#include <memory>
#include <string>

namespace orvane::app {

class CommandLayer {
public:
    // Lets every module fill its seams once the application exists, then
    // builds the dispatcher. Before any page call arrives; a wrong fill
    // is an error, which the start treats as fatal.
    std::expected<void, std::string> start(App& app);

    commands::StateRegistry& states() { return m_states; }

    void dispatch(const shell::InvokeRequest& request, shell::InvokeResponder responder);

    // Waits for the queued calls to answer; before the shell goes away.
    void stop() { m_dispatcher.reset(); }

private:
    commands::StateRegistry m_states;
    std::unique_ptr<commands::ShellChannels> m_channels;
    settings::SettingsEffects m_effects;
    std::shared_ptr<AppEffects> m_events;
    std::unique_ptr<commands::Dispatcher> m_dispatcher;
};

}
