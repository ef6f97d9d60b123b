#include "app/app_effects.h"

namespace orvane::app {

namespace {

    // Longer than a notification's own bound, so no thread outlives the
    // notifications service.
    constexpr auto k_notify_drain = std::chrono::seconds(3);

}

AppEffects::AppEffects(EffectTargets targets)
    : m_targets(std::move(targets))
{
}

AppEffects::~AppEffects()
{
    m_notifying.wait_idle(k_notify_drain);
}

void AppEffects::emit(std::string_view event, std::string payload_json)
{
    if (m_targets.emit)
        m_targets.emit(event, std::move(payload_json));
}

void AppEffects::show_notification(std::string_view title, std::string_view body)
{
    auto* notifications = m_targets.notifications;
    if (!notifications)
        return;
    m_notifying.start("ov-notify",
        [notifications, note = platform::Notification { std::string(title), std::string(body), {} }] {
            (void)notifications->notify(note); // a failure to show it is ignored
        });
}

}
