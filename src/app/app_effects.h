#pragma once

// The application's side of the settings store: the store's events go to
// every page, and the application's own effect slots (the library revision,
// notifications) land here.

#include "base/threads.h"
#include "commands/layer_state.h"
#include "commands/module_row.h"
#include "commands/state_registry.h"
#include "platform/notifications.h"
#include "settings/settings_effects.h"

#include <functional>
#include <string>
#include <string_view>

namespace orvane::app {

struct EffectTargets {
    // Sends an event to every page; any thread.
    std::function<void(std::string_view event, std::string payload_json)> emit;
    platform::Notifications* notifications = nullptr; // null: notifications are dropped
    // Where the command layer's library revision is found; null: no revision.
    commands::StateRegistry* states = nullptr;
    std::function<void(std::string_view line)> log_diag;
};

class AppEffects final : public commands::ModuleEvents {
public:
    explicit AppEffects(EffectTargets targets);
    // Waits (boundedly) for notifications still being handed to the server.
    ~AppEffects() override;

    void emit(std::string_view event, std::string payload_json) override;
    void bump_library_rev();
    // Hands the notification to the server on a thread of its own, so the
    // command that asked is not held by a slow server.
    void show_notification(std::string_view title, std::string_view body) override;

private:
    EffectTargets m_targets;
    base::TaskGroup m_notifying;
};

}
