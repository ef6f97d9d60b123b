#include "input/printscreen_takeover.h"

#include "settings/face.h"

namespace orvane::input {

std::string_view printscreen_takeover_notice(bool english)
{
    if (english)
        return "Print Screen now opens Orvane instead of the desktop's screenshot tool. To change it back, use "
               "\"Restore the desktop default\" in Settings.";
    return "PrintScreen キーで Orvane が開くようになりました（デスクトップのスクリーンショットツールから切り替えました）。"
           "元に戻すには、設定の「デスクトップの既定に戻す」を押してください。";
}

bool printscreen_takeover_at_start(HotkeyRegistry& registry, const commands::StateRegistry& states)
{
    auto record = settings::settings_now(states);
    if (!record || record->printscreen_auto_freed)
        return false;
    // Marked before anything is tried, so a later start never tries again.
    (void)settings::update_settings(states, [](settings::AppSettings& next) { next.printscreen_auto_freed = true; });
    if (!registry.print_key_is_desktops())
        return false;
    registry.set_printscreen_priority(true);
    (void)registry.register_all(true);
    // The key is never taken from a client that still holds it: then the
    // notice would tell the user something untrue.
    return !registry.print_key_is_desktops();
}

}
