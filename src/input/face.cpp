#include "input/face.h"

#include "input/desktop/seam_stick.h"
#include "input/hotkeys.h"
#include "platform/key_names.h"

namespace orvane::input {

bool esc_key_down(const commands::StateRegistry& states)
{
    auto* hotkeys = states.get<Hotkeys>();
    return hotkeys && hotkeys->esc_key_down();
}

bool navigation_key_down(const commands::StateRegistry& states)
{
    auto* hotkeys = states.get<Hotkeys>();
    if (!hotkeys)
        return false;
    static const auto keys = [] {
        std::vector<std::uint32_t> codes;
        for (auto name : { "Enter", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Tab", "Backspace", "PageUp",
                 "PageDown", "Slash" })
            if (auto code = platform::key_code_for_name(name))
                codes.push_back(*code);
        return codes;
    }();
    return hotkeys->any_key_down(keys);
}

bool hotkeys_paused(const commands::StateRegistry& states)
{
    auto* hotkeys = states.get<Hotkeys>();
    return hotkeys && hotkeys->registry().paused();
}

void schedule_esc_grab_refresh(const commands::StateRegistry& states)
{
    if (auto* hotkeys = states.get<Hotkeys>())
        hotkeys->session_keys().schedule_esc_grab_refresh();
}

void take_region_session_keys(const commands::StateRegistry& states)
{
    if (auto* hotkeys = states.get<Hotkeys>())
        hotkeys->session_keys().take_region_keys();
}

void release_region_session_keys(const commands::StateRegistry& states)
{
    if (auto* hotkeys = states.get<Hotkeys>())
        hotkeys->session_keys().schedule_session_keys_check();
}

void start_seam_stick(const commands::StateRegistry& states, const std::vector<platform::ScreenRect>& monitors)
{
    if (auto* stick = states.get<SeamStick>())
        stick->start(monitors);
}

void stop_seam_stick(const commands::StateRegistry& states)
{
    if (auto* stick = states.get<SeamStick>())
        stick->stop();
}

void clear_modifier_taps(const commands::StateRegistry& states)
{
    if (auto* hotkeys = states.get<Hotkeys>())
        hotkeys->hook().spoil_all_taps();
}

ClipPopupSeams* clip_popup_seams(const commands::StateRegistry& states) { return states.get<ClipPopupSeams>(); }

}
