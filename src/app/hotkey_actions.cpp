#include "app/hotkey_actions.h"

#include "app/run.h"
#include "capture/no_selection.h"
#include "capture/region_commands.h"
#include "capture/save_commands.h"
#include "windowing/main_window.h"

namespace orvane::app {

namespace {

using Outcome = std::expected<void, std::string>;

// The owner's state exists once the capture module is filled, which a
// platform without a screen skips: the action then says so.
template<class State, class Body> auto with_state(commands::StateRegistry& states, Body body)
{
    return [&states, body]() -> Outcome {
        auto* state = states.get<State>();
        if (!state)
            return std::unexpected(std::string("capture is not available on this display"));
        return body(*state);
    };
}

template<class T> Outcome done(const std::expected<T, std::string>& result)
{
    if (!result)
        return std::unexpected(result.error());
    return {};
}

}

input::HotkeyActions hotkey_actions(App& app)
{
    using input::HotkeyAction;
    auto& states = *app.states;
    input::HotkeyActions actions;
    auto set = [&actions](HotkeyAction action, std::function<Outcome()> body) {
        actions.run[std::size_t(action)] = std::move(body);
    };
    auto region = [&states](capture::RegionMode mode) {
        return with_state<capture::RegionCapture>(
            states, [mode](capture::RegionCapture& region) { return region.sessions.gate(mode); });
    };
    set(HotkeyAction::region, region(capture::RegionMode::image));
    set(HotkeyAction::ocr, region(capture::RegionMode::ocr));
    set(HotkeyAction::translate, region(capture::RegionMode::translate));
    set(HotkeyAction::scroll, region(capture::RegionMode::scroll));
    set(HotkeyAction::video, with_state<capture::RegionCapture>(states, [](capture::RegionCapture& region) {
        return region.sessions.start_video_capture();
    }));
    set(HotkeyAction::full_screen, with_state<capture::CaptureOutput>(states, [](capture::CaptureOutput& output) {
        return done(capture::capture_full_screen(*output.no_selection));
    }));
    set(HotkeyAction::window, with_state<capture::CaptureOutput>(states, [](capture::CaptureOutput& output) {
        return done(capture::capture_active_window(*output.no_selection));
    }));
    set(HotkeyAction::last_region, with_state<capture::CaptureOutput>(states, [](capture::CaptureOutput& output) {
        return capture::capture_last_region(*output.no_selection);
    }));
    set(HotkeyAction::show_window, [&shell = app.shell]() -> Outcome {
        windowing::restore_main_window(shell);
        return {};
    });
    return actions;
}

}
