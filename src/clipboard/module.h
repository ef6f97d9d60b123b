#pragma once

// The clipboard history's module: its command bodies (owner 15), the
// start-up step that loads the history and starts the monitor, and its
// managed state (the history, the sync files, the registries of the
// program's own writes, sequence paste and the monitor).

#include "commands/module.h"

#include <functional>
#include <memory>
#include "commands/module_row.h"
#include "platform/clipboard_watch.h"
#include "platform/clipboard_writer.h"
#include "clipboard/clip_popup.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/global_shortcuts.h"
#include "platform/image_codec.h"
#include "settings/settings_effects.h"

namespace orvane::shell {
class Shell;
}

namespace orvane::clipboard {

struct ModuleInputs {
    // The OS services; each outlives the bodies, steps and state.
    const platform::Folders& folders;
    const platform::Clock& clock;
    const platform::Environment& environment;
    const platform::ImageCodec& codec;
    platform::ClipboardWriter& writer;
    platform::ClipboardWatch* watch; // null: no monitor, no clipboard reads
    shell::Shell* shell; // null: writes run on the calling thread
    commands::StateRegistry& states;
    settings::EventSink& events;
    // The desktop notification of a history that cannot be saved.
    const settings::SettingsEffects* effects = nullptr;
    // The clip popup's desktop services; without them it cannot open.
    platform::DesktopWindows* desktop = nullptr;
    platform::WindowManager* window_manager = nullptr;
    std::shared_ptr<platform::KeySender> key_sender;
    // The after-show step: the made window at its place, rounded, focused.
    std::function<void(const PopupPlacement&)> show_popup;
    // Sets the popup window's shape to the outline in the state; main thread.
    std::function<void(const ClipPopupState&)> apply_popup_outline;
    // The desktop-wide keys the popup takes while it has no focus; null:
    // such a popup takes the focus instead.
    platform::GlobalShortcuts* shortcuts = nullptr;
    std::uint8_t safe_mode_level = 1;
};

inline constexpr int module_owner = 15;
void fill_module(commands::ModuleFill& fill, ModuleInputs inputs);

// This module's row of the application's list. `peers` fills how the clip
// popup's window is shown and outlined on this desktop; unset, the popup is
// neither.
commands::ModuleRow module_row(std::function<void(ModuleInputs&)> peers);

}
