#include "app/row_peers.h"

#include "app/hotkey_actions.h"
#include "app/startup.h"
#include "base/logs.h"
#include "capture/face.h"
#include "clipboard/face.h"
#include "hud/face.h"
#include "hud/recording_audio.h"
#include "clipboard/clip_popup_window.h"
#include "library/foreground.h"
#include "recorder/face.h"
#include "recorder/start_gates.h"
#include "settings/face.h"
#include "templates/face.h"
#include "windowing/main_window.h"

namespace orvane::app {

namespace {

    // The after-show step's calls on this desktop: the corner radius from
    // the settings, the panel's outline on the window's shape, the focus
    // through the shell and the window manager, the drift watch on the
    // window manager's rectangle. No keyboard navigation is wired here.
    class DesktopClipPopupSteps final : public clipboard::ClipPopupShowHost {
    public:
        DesktopClipPopupSteps(commands::StateRegistry* states, shell::Shell& shell, platform::WindowManager& manager,
            platform::WindowShape& shape, clipboard::ClipPopupState& state)
            : m_states(states)
            , m_shell(shell)
            , m_manager(manager)
            , m_shape(shape)
            , m_state(state)
        {
        }
        double corner_radius() override
        {
            auto* settings = m_states->get<settings::SettingsState>();
            double radius = settings ? settings->current().clip_popup_corner_radius : 10;
            return std::min(radius, 24.0);
        }
        void apply_round_region() override
        {
            clipboard::apply_clip_popup_round_region(m_state, clipboard::clip_popup_window_area(m_shell, m_shape));
        }
        void clip_nav(bool deferred) override
        {
            if (auto* clipboard = clipboard::clipboard_face(*m_states))
                clipboard->clip_nav(deferred);
        }
        void force_foreground(std::string_view) override
        {
            (void)m_shell.focus_window(clipboard::clip_popup_label);
            if (auto id = m_shell.native_window(clipboard::clip_popup_label))
                m_manager.activate(*id);
        }
        void start_drift_watch(std::uint64_t generation, const platform::ScreenRect& intended) override
        {
            clipboard::start_clip_popup_drift_watch(m_shell, m_manager, m_state, generation, intended);
        }

    private:
        commands::StateRegistry* m_states;
        shell::Shell& m_shell;
        platform::WindowManager& m_manager;
        platform::WindowShape& m_shape;
        clipboard::ClipPopupState& m_state;
    };

    // The clip popup's after-show step on this desktop: placed above the
    // others, its panel rounded, then focused.
    std::function<void(const clipboard::PopupPlacement&)> clip_popup_shower(App& app)
    {
        return [&app](const clipboard::PopupPlacement& p) {
            auto& shell = app.shell;
            auto* manager = app.platform.window_manager.get();
            auto* shape = app.platform.window_shape.get();
            if (!manager || !shape || !p.state) {
                (void)shell.show_window(clipboard::clip_popup_label);
                return;
            }
            clipboard::ClipPopupPlacement placement { .scale = p.scale, .width = p.width, .height = p.height, .x = p.x,
                .y = p.y, .panel_width = p.panel_width, .no_activate = p.no_activate, .placed_left = p.placed_left,
                .claim = {} };
            DesktopClipPopupSteps host(app.states, shell, *manager, *shape, *p.state);
            clipboard::ClipPopupSteps steps {
                .state = p.state,
                .host = &host,
                .log = [](std::string_view line) { base::geom_log(line); },
            };
            clipboard::clip_popup_after_show(std::move(placement), *clipboard::make_clip_popup_window(shell, *manager), steps);
        };
    }

}

std::function<void(windowing::ModuleInputs&)> windowing_peers(App& app)
{
    return [&app](windowing::ModuleInputs& inputs) {
        inputs.tray.actions = tray_menu_actions(app);
        inputs.tray.owners = tray_owners(app);
        inputs.launcher = launcher_seams(*app.states);
    };
}

std::function<void(input::ModuleInputs&)> input_peers(App& app)
{
    return [&app](input::ModuleInputs& inputs) {
        inputs.actions = hotkey_actions(*app.states);
        // The region session's record exists once both modules
        // are filled, so it is looked up at each use.
        inputs.view = { .standby_active = [&states = *app.states] { return recorder::standby_active(states); },
            .countdown_active =
                [&states = *app.states] {
                    auto const* counting = capture::countdown_count(states);
                    return counting && counting->load() > 0;
                },
            .region_session_recent = [&states = *app.states] { return capture::region_session_is_recent(states); },
            // The popup and Esc keep out of a signer's prompt.
            .hello_prompt_recent =
                [&states = *app.states] {
                    auto* templates = templates::templates_face(states);
                    return templates && templates->hello_prompt_recent();
                } };
        inputs.cancel_region_capture
            = [&states = *app.states](std::string_view reason) { capture::cancel_region_session(states, reason); };
        inputs.cancel_standby = [&states = *app.states] { recorder::cancel_standby(states); };
        inputs.foreground_app = [&states = *app.states] {
            auto* tracker = states.get<library::ForegroundTracker>();
            auto info = tracker ? tracker->foreground_process_info() : std::nullopt;
            return info ? info->exe_file : std::string();
        };
        inputs.store_startup_notice = [&states = *app.states](std::string text) {
            if (auto* notice = states.get<windowing::StartupNotice>())
                notice->set(std::move(text));
        };
    };
}

std::function<void(clipboard::ModuleInputs&)> clipboard_peers(App& app)
{
    return [&app](clipboard::ModuleInputs& inputs) {
        inputs.show_popup = clip_popup_shower(app);
        inputs.apply_popup_outline = [&app](const clipboard::ClipPopupState& state) {
            if (auto* shape = app.platform.window_shape.get())
                clipboard::apply_clip_popup_round_region(state, clipboard::clip_popup_window_area(app.shell, *shape));
        };
    };
}

std::function<void(recorder::ModuleInputs&)> recorder_peers(App& app)
{
    return [&app](recorder::ModuleInputs& inputs) {
        // The recording's sound as the settings choose it at its
        // start; with both sources a recording keeps the
        // microphone apart and lays it out when it is saved.
        inputs.make_audio_feed = [states = app.states](bool mic_apart) {
            return hud::make_recording_audio_feed(*states, settings::settings_or_defaults(*states),
                mic_apart ? hud::MicLayout::separate : hud::MicLayout::mixed);
        };
        // The cursor and the overlays, drawn over frames that
        // come without them; a platform without a screen records nothing.
        inputs.make_overlay = !app.platform.screen_grab
            ? std::function<std::unique_ptr<recorder::FrameOverlay>(const recorder::OverlayConfig&, std::int32_t, std::int32_t)>()
            : hud::make_recording_overlay;
    };
}

std::function<void(hud::ModuleInputs&)> hud_peers(App& app)
{
    return [&app](hud::ModuleInputs& inputs) {
        // The registry's recorder, with what waits before a
        // recording: a standby, a countdown.
        inputs.recorder = [states = app.states] {
            auto snapshot = hud::recorder_snapshot(*states);
            if (auto* starts = states->get<recorder::RecordingStarts>()) {
                snapshot.standby = starts->standby_active();
                snapshot.countdown = starts->countdown_active();
                if (auto left = starts->countdown_left())
                    snapshot.countdown_deadline = std::chrono::steady_clock::now() + *left;
            }
            return snapshot;
        };
    };
}

std::function<void(templates::ModuleInputs&)> templates_peers(App& app)
{
    return [&app](templates::ModuleInputs& inputs) {
        auto clipboard = [states = app.states] { return clipboard::clipboard_face(*states); };
        inputs.clear_secret_clipboard = [clipboard] {
            auto* face = clipboard();
            return face && face->clear_secret();
        };
        inputs.set_clipboard_text = [clipboard](const std::string& text, bool secret) -> std::expected<void, std::string> {
            auto* face = clipboard();
            if (!face)
                return std::unexpected(std::string("no clipboard"));
            return face->set_template_text(text, secret);
        };
        inputs.remember_template_paste = [clipboard](const std::string& text) {
            if (auto* face = clipboard())
                face->remember_template_paste(text);
        };
        inputs.schedule_clear = [clipboard](const std::string& text, std::uint32_t seconds) {
            if (auto* face = clipboard())
                face->schedule_secret_clear(text, seconds);
        };
        inputs.prompt_hook = [&shell = app.shell](bool up) {
            shell.emit_to(clipboard::popup_label, "vault-hello-prompt", up ? "true" : "false");
        };
    };
}

std::function<void(sync::ModuleInputs&)> sync_peers(App& app)
{
    return [&app](sync::ModuleInputs& inputs) {
        auto* states = app.states;
        inputs.restore_main_window = [states] {
            if (auto* main = states->get<windowing::MainWindow>())
                main->restore();
        };
        inputs.wake_clipboard = [states] {
            if (auto* clipboard = clipboard::clipboard_face(*states))
                clipboard->wake_sync_pass();
        };
    };
}

}
