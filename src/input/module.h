#pragma once

// The hotkeys module: the global hotkeys and their registration passes, the
// session keys, the dispatch of a press to its action and the hotkey
// commands. The actions themselves belong to other subsystems; the
// application hands them in as seams.

#include "commands/module.h"
#include "commands/module_row.h"
#include "input/held_keyboard_hint.h"
#include "input/hotkeys.h"
#include "shell/shell.h"

#include <functional>
#include <string>

namespace orvane::input {

// The combination the held-keyboard hint names: that of the first
// double-tap slot (Ctrl, Shift, Alt) whose action has one, in display form;
// empty when none has.
std::string held_keyboard_hint_hotkey(const settings::AppSettings& record);

// Takes the keys of the actions that open the region overlay, as `record`
// binds them, before the program's windows are built (most of a start): a
// press meanwhile is kept by the shortcuts and acted on once the hotkeys are
// registered, instead of going to whatever window has the focus. A key held
// elsewhere is left for the registration to report.
void take_region_keys_at_start(
    platform::GlobalShortcuts& shortcuts, const settings::AppSettings& record, int safe_mode_level);

struct ModuleInputs {
    platform::GlobalShortcuts* shortcuts = nullptr; // null: no display, no hotkeys
    platform::Clock& clock;
    shell::Shell* shell = nullptr;
    commands::StateRegistry& states;
    int safe_mode_level = 1;
    HotkeyActions actions;
    // The region session's answers (region_session_recent) come in here too,
    // from its owner.
    SessionView view;
    // Ends the region session under way, with the reason for its log; unset:
    // Esc and the other session keys end nothing.
    std::function<void(std::string_view reason)> cancel_region_capture;
    // Leaves a recording's standby (its frame and panel go); unset: Esc and
    // the emergency stop leave it in place.
    std::function<void()> cancel_standby;
    // The executable of the window in front; empty when unknown.
    std::function<std::string()> foreground_app;
    // The held-keyboard hint, as a hint toast and a desktop notification.
    std::function<void(const HintTexts&)> show_hint;
    // Keeps a text for the main page to show once (the start-up notice);
    // empty: the text is dropped.
    std::function<void(std::string text)> store_startup_notice;
};

// Owner 8.
inline constexpr int module_owner = 8;
void fill_module(commands::ModuleFill& fill, ModuleInputs inputs);

// This module's row of the application's list. `peers` fills what the keys
// reach above input (the actions, the session view, the cancels, the
// foreground program, the start-up notice); unset, they stay unset.
commands::ModuleRow module_row(std::function<void(ModuleInputs&)> peers);

}
