#pragma once

// The application's side of the settings store: the store's events go to
// every page, and the application's own effect slot (notifications) lands
// here.

#include "base/threads.h"
#include "commands/module_row.h"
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
};

class AppEffects final : public commands::ModuleEvents {
public:
    explicit AppEffects(EffectTargets targets);
    // Waits (boundedly) for notifications still being handed to the server.
    ~AppEffects() override;

    void emit(std::string_view event, std::string payload_json) override;
    // Hands the notification to the server on a thread of its own, so the
    // command that asked is not held by a slow server.
    void show_notification(std::string_view title, std::string_view body) override;

private:
    EffectTargets m_targets;
    base::TaskGroup m_notifying;
};

}
