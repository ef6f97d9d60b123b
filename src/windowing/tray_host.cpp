#include "windowing/tray_host.h"

#include "base/logs.h"
#include "settings/face.h"
#include "windowing/face.h"
#include "windowing/main_commands.h"

#include <fmt/format.h>

namespace orvane::windowing {

namespace {

    constexpr std::uint32_t k_icon_size = 16;

    settings::SettingsState* settings_of(const commands::StateRegistry* states)
    {
        return states ? settings::settings_state(*states) : nullptr;
    }

    // The recorder's answers; false before the recorder fills them.
    bool session_running(const commands::StateRegistry* states)
    {
        auto* watch = states ? states->get<RecorderWatch>() : nullptr;
        return watch && watch->session_running && watch->session_running();
    }

    bool runs_replay(const commands::StateRegistry* states)
    {
        auto* watch = states ? states->get<RecorderWatch>() : nullptr;
        return watch && watch->runs_replay && watch->runs_replay();
    }

}

TraySnapshot tray_snapshot(const commands::StateRegistry* states, const platform::StartEntries* start_entries)
{
    TraySnapshot snapshot = default_tray_snapshot();
    if (auto* settings = settings_of(states)) {
        auto record = settings->current();
        snapshot.english = settings->ui_language_flag().english();
        snapshot.hotkeys_enabled = record.hotkeys_enabled;
        snapshot.clipboard_history_enabled = record.clipboard_history_enabled;
        snapshot.capture_dock = record.capture_dock;
        snapshot.edge_launcher_enabled = record.edge_launcher_enabled;
        snapshot.video_safe_capture = record.video_safe_capture;
        snapshot.video_capture_enabled = record.video_capture_enabled;
    }
    if (start_entries)
        snapshot.autostart_on = autostart_on(*start_entries);
    snapshot.replay_running = runs_replay(states);
    snapshot.session_running = session_running(states);
    return snapshot;
}

TrayHost::TrayHost(TrayHostInputs inputs)
    : m_inputs(std::move(inputs))
{
}

std::expected<void, std::string> TrayHost::create()
{
    if (!m_inputs.area || !m_inputs.folders)
        return {};
    auto icon = tray_badge_icon(m_inputs.default_window_icon, k_icon_size, k_icon_size, false);
    if (!icon)
        return std::unexpected(std::string("the application has no default window icon"));
    auto folder = m_inputs.folders->temporary();
    if (!folder)
        return std::unexpected(fmt::format("tray icon folder: {}", folder.error()));
    platform::TraySpec spec {
        .id = std::string(tray_id),
        .tooltip = std::string(tray_tooltip),
        .icon = std::move(*icon),
        .menu = build_tray_menu(tray_snapshot(m_inputs.states, m_inputs.start_entries)),
        .handlers = {
            .on_menu = [this](std::string_view id) { on_menu(id); },
            .on_left_click = [this] {
                auto context = action_context();
                on_tray_left_click(context);
            },
        },
    };
    auto tray = m_inputs.area->add_icon(std::move(spec), *folder);
    if (!tray)
        return std::unexpected(tray.error());
    m_tray = std::move(*tray);
    return {};
}

void TrayHost::adopt(std::unique_ptr<platform::Tray> tray) { m_tray = std::move(tray); }

void TrayHost::refresh()
{
    if (!m_tray) {
        base::stderr_line(fmt::format("[tray] refresh skipped: tray \"{}\" not found", tray_id));
        return;
    }
    if (auto set = m_tray->set_menu(build_tray_menu(tray_snapshot(m_inputs.states, m_inputs.start_entries))); !set)
        base::stderr_line(fmt::format("[tray] set_menu failed: {}", set.error()));
    bool replay = runs_replay(m_inputs.states);
    if (auto icon = tray_badge_icon(m_inputs.default_window_icon, k_icon_size, k_icon_size, replay))
        (void)m_tray->set_icon(*icon);
    auto* settings = settings_of(m_inputs.states);
    bool english = settings && settings->ui_language_flag().english();
    std::uint32_t seconds = settings ? settings->current().video_replay_seconds : 0;
    (void)m_tray->set_tooltip(tray_tooltip_text(english, replay, seconds));
}

void TrayHost::refresh_later()
{
    if (m_inputs.shell)
        m_inputs.shell->post_to_main([this] { refresh(); });
}

void TrayHost::remove() { m_tray.reset(); }

TrayActionContext TrayHost::action_context()
{
    TrayActionContext context {
        .owners = m_inputs.owners,
        .settings = settings_of(m_inputs.states),
        .emit = {},
        .refresh_menu = [this] { refresh_later(); },
        .start_thread = {},
        .print = {},
        .log = {},
        .notify = m_inputs.notify,
    };
    if (!context.owners.quit)
        context.owners.quit = m_inputs.actions.quit;
    if (!context.owners.restart)
        context.owners.restart = m_inputs.actions.restart;
    if (auto* shell = m_inputs.shell)
        context.emit = [shell](std::string_view event, std::string payload) { shell->emit(event, std::move(payload)); };
    return context;
}

void TrayHost::on_menu(std::string_view id)
{
    auto context = action_context();
    on_tray_menu_event(context, id);
}

}
