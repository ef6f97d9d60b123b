#include "commands/layer_commands.h"

#include "commands/owner_1.generated.h"
#include "commands/owner_5.generated.h"

#include "base/logs.h"
#include "commands/module.h"
#include "base/text_helpers.h"
#include "platform/clipboard_seq.h"
#include "platform/clipboard_text.h"

#include <fmt/format.h>

namespace orvane::commands {

namespace {

    // How long a page's read waits at most for the clipboard's owner to hand
    // over its text; a program that does not answer reads as no text.
    constexpr std::chrono::milliseconds clipboard_text_bound { 1000 };

}

bool ScrollControls::try_start()
{
    if (m_running.exchange(true))
        return false;
    m_abort.store(false);
    m_manual_done.store(false);
    return true;
}

void ScrollControls::finish()
{
    m_abort.store(false);
    m_manual_done.store(false);
    m_running.store(false);
}

void ScrollControls::request_abort()
{
    if (m_running.load())
        m_abort.store(true);
}

void ScrollControls::request_manual_done()
{
    m_manual_done.store(true);
}

ScrollStop ScrollControls::next_stop() const
{
    if (m_abort.load())
        return ScrollStop::abort;
    if (m_manual_done.load())
        return ScrollStop::finish;
    return ScrollStop::none;
}

void register_layer_commands(ModuleFill& fill, CommandLayerState& state, LayerServices services)
{
    auto raise = [](std::atomic<bool>& flag) {
        return [&flag]() -> Result<void> {
            flag.exchange(true);
            return {};
        };
    };
    ORVANE_BODY(fill, overlay_ready) = raise(state.page_ready.overlay);
    ORVANE_BODY(fill, clip_popup_ready) = raise(state.page_ready.clip_popup);
    ORVANE_BODY(fill, shot_toast_ready) = raise(state.page_ready.shot_toast);
    ORVANE_BODY(fill, video_hud_ready) = raise(state.page_ready.video_hud);

    ORVANE_BODY(fill, app_build_info) = [build = services.build]() -> Result<AppBuildInfo> { return build; };
    ORVANE_BODY(fill, clipboard_os_seq) = [clipboard = services.clipboard]() -> Result<std::uint32_t> {
        return clipboard ? clipboard->current() : 0u;
    };
    // Never a failure: no text, a silent owner or a bad conversion is "".
    ORVANE_BODY(fill, read_clipboard_text) = [reader = services.clipboard_text]() -> Result<std::string> {
        return reader ? reader->read_text(clipboard_text_bound) : std::string();
    };
    ORVANE_BODY(fill, demo_live_input_state) = []() -> Result<bool> { return false; };
    ORVANE_BODY(fill, greet) = [](GreetArgs&& args) -> Result<std::string> {
        return fmt::format("Hello, {}! You've been greeted from the back end!", args.name);
    };

    ORVANE_BODY(fill, scroll_abort) = [&state]() -> Result<void> {
        state.scroll.request_abort();
        return {};
    };
    ORVANE_BODY(fill, scroll_manual_done) = [&state]() -> Result<void> {
        state.scroll.request_manual_done();
        return {};
    };
    ORVANE_BODY(fill, clip_popup_set_pinned) = [&state](ClipPopupSetPinnedArgs&& args) -> Result<void> {
        state.clip_popup_pinned.exchange(args.pinned);
        return {};
    };

    ORVANE_BODY(fill, poll_drop_modifier) = [&state, held = services.ctrl_shift_held]() -> Result<void> {
        auto [ctrl, shift] = held ? held() : std::pair(false, false);
        state.drop_modifier.store(ctrl ? DropModifier::ctrl : shift ? DropModifier::shift : DropModifier::plain);
        return {};
    };
    ORVANE_BODY(fill, printscreen_status) = [desktops = services.print_key_is_desktops]() -> Result<PrintScreenStatus> {
        return PrintScreenStatus { .available = true, .snipping_enabled = desktops && desktops() };
    };
    ORVANE_BODY(fill, take_drop_modifier) = [&state]() -> Result<std::string> {
        switch (state.drop_modifier.exchange(DropModifier::none)) {
        case DropModifier::plain:
            return std::string("auto");
        case DropModifier::ctrl:
            return std::string("copy");
        case DropModifier::shift:
            return std::string("move");
        default:
            return std::string("unset");
        }
    };
    if (services.clock) {
        ORVANE_BODY(fill, countdown_painted) = [&state, clock = services.clock]() -> Result<void> {
            state.countdown_painted_ms.exchange(base::now_ms(*clock));
            return {};
        };
    }
    ORVANE_BODY(fill, demo_reset) = [language = services.ui_language](DemoResetArgs&&) -> Result<void> {
        const bool english = language && language() == UiLanguage::english;
        return std::unexpected(std::string(english ? "This feature is only available in the demo build" : "デモ版専用の機能です"));
    };
    if (services.quit_after_confirm) {
        ORVANE_BODY(fill, quit_after_confirm) = [quit = services.quit_after_confirm](QuitAfterConfirmArgs&& args) {
            return quit(args.window.label);
        };
    }
    ORVANE_BODY(fill, demo_set_live_input) = [](DemoSetLiveInputArgs&&) -> Result<bool> {
        return std::unexpected(std::string("demo only"));
    };
}

void register_log_commands(ModuleFill& fill)
{
    ORVANE_BODY(fill, log_diag) = [](LogDiagArgs&& args) -> Result<void> {
        base::log_diag(args.message);
        return {};
    };
    ORVANE_BODY(fill, log_frontend_error) = [](LogFrontendErrorArgs&& args) -> Result<void> {
        base::log_frontend_error(args.window_label, args.kind, args.message);
        return {};
    };
}

}
