#include "app/command_layer.h"

#include "app/modules.h"
#include "app/startup.h"
#include "app/startup_commands.h"
#include "app/startup_state.h"
#include "base/logs.h"
#include "commands/layer_commands.h"
#include "input/module.h"
#include "settings/settings_store.h"

namespace orvane::app {

std::expected<void, std::string> CommandLayer::start(App& app)
{
    auto& platform = app.platform;
    auto info = app_build_info();
    m_events = std::make_shared<AppEffects>(EffectTargets {
        .emit = [&shell = app.shell](std::string_view event,
                    std::string payload) { shell.emit(event, std::move(payload)); },
        .notifications = platform.notifications.get(),
        .states = &m_states,
        .log_diag = [](std::string_view line) { base::log_diag(line); },
    });
    // What the user handed to the pages is the shell's; the bodies look it up here.
    m_states.manage(std::shared_ptr<shell::HandedPaths>(std::shared_ptr<void>(), &app.shell.handed_paths()));
    commands::Bodies bodies;
    commands::ModuleFill fill(bodies, module_tables(app, m_effects));
    commands::ModuleContext context {
        .platform = platform,
        .shell = app.shell,
        .states = *app.states,
        .events = *m_events,
        .effects = m_effects,
        .layer = {
            .build = { info.version, info.build_unix, info.demo, info.beta },
            .clipboard = app.platform.clipboard_sequence.get(),
            .clipboard_text = platform.clipboard_text.get(),
            .clock = platform.clock.get(),
            .ui_language =
                [states = &m_states] {
                    auto* settings = states->get<settings::SettingsState>();
                    return settings && settings->ui_language_flag().english() ? commands::UiLanguage::english
                                                                               : commands::UiLanguage::japanese;
                },
            .quit_after_confirm =
                [&app](std::string_view window_label) { return quit_after_confirm(app, window_label); },
            .ctrl_shift_held =
                [states = &m_states] {
                    auto* hotkeys = states->get<input::Hotkeys>();
                    auto mask = hotkeys ? hotkeys->live_mask_now() : 0u;
                    return std::pair(bool(mask & input::mod_control), bool(mask & input::mod_shift));
                },
            .print_key_is_desktops =
                [states = &m_states] {
                    auto* hotkeys = states->get<input::Hotkeys>();
                    return hotkeys && hotkeys->print_key_is_desktops();
                },
        },
        .default_window_icon = app.context.default_window_icon,
    };
    if (auto filled = fill_modules(module_rows(app, *m_events), fill, context); !filled)
        return std::unexpected(filled.error());
    if (auto* state = startup_state(app)) {
        state->step_actions = fill.take_startup_steps();
        state->exit_actions = fill.take_exit_steps();
    }
    m_channels = std::make_unique<commands::ShellChannels>(app.shell);
    m_dispatcher = std::make_unique<commands::Dispatcher>(std::move(bodies),
        commands::DispatcherOptions { .states = &m_states,
            .channels = m_channels.get(),
            .app_origin = std::string(shell::app_origin) });
    return {};
}

void CommandLayer::dispatch(const shell::InvokeRequest& request, shell::InvokeResponder responder)
{
    commands::dispatch_page_call(*m_dispatcher, request, std::move(responder));
}

}
