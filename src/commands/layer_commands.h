#pragma once

// The bodies of the commands answered in the command layer itself: page-ready
// signals, build, revision and clipboard queries, scroll capture controls, the
// clip popup pin flag, the drop modifier and countdown reports, the demo-only
// refusals, and the page log commands.

#include "commands/bodies.generated.h"
#include "commands/layer_state.h"

#include <functional>
#include <string>

namespace orvane::platform {
class ClipboardSequence;
class ClipboardText;
class Clock;
}

namespace orvane::commands {

enum class UiLanguage {
    none,
    japanese,
    english,
};

struct LayerServices {
    // The reply of `app_build_info`; build_unix 0 = unknown.
    AppBuildInfo build;
    // May be null: `clipboard_os_seq` then answers 0.
    const platform::ClipboardSequence* clipboard = nullptr;
    // May be null: `read_clipboard_text` then answers "".
    platform::ClipboardText* clipboard_text = nullptr;
    platform::Clock* clock = nullptr;
    // The UI language flag, for bilingual refusals; unset reads Japanese.
    std::function<UiLanguage()> ui_language;
    // `quit_after_confirm` from the window of this label; unset, the row
    // stays unfilled.
    std::function<Result<void>(std::string_view window_label)> quit_after_confirm;
    // Whether Ctrl and Shift are held now, for `poll_drop_modifier`; unset
    // reads neither.
    std::function<std::pair<bool, bool>()> ctrl_shift_held;
    // Whether the desktop's own screenshot tool has the Print key, for
    // `printscreen_status`; unset reads false.
    std::function<bool()> print_key_is_desktops;
};

class ModuleFill;

// Fills the command layer's rows (owner 5). `state` and everything in
// `services` must outlive the bodies.
void register_layer_commands(ModuleFill& fill, CommandLayerState& state, LayerServices services);
// Fills the page log commands `log_diag` and `log_frontend_error`, rows of the
// application's start-up (owner 1) answered through the process logs.
void register_log_commands(ModuleFill& fill);

}
