#include "input/module.h"

#include "base/logs.h"
#include "base/safe_mode.h"
#include "base/text_helpers.h"
#include "base/threads.h"
#include "commands/events.generated.h"
#include "commands/owner_8.generated.h"
#include "input/face.h"
#include "input/printscreen_takeover.h"
#include "platform/key_names.h"
#include "settings/face.h"
#include "shell/window_labels.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace orvane::input {

namespace {

    HotkeySettings hotkey_settings_of(const settings::AppSettings& record)
    {
        return { .hotkeys = record.hotkeys,
            .video_capture_enabled = record.video_capture_enabled,
            .clipboard_popup_enabled = record.clipboard_popup_enabled,
            .hotkeys_enabled = record.hotkeys_enabled };
    }

    HotkeySettings read_settings(commands::StateRegistry& states)
    {
        HotkeySettings out;
        auto record = settings::settings_now(states);
        if (!record) {
            // Before the settings are managed: the defaults, without the
            // recording and popup actions.
            out.video_capture_enabled = false;
            out.clipboard_popup_enabled = false;
            return out;
        }
        return hotkey_settings_of(*record);
    }

    // The hotkey action a double-tap action text runs.
    std::optional<HotkeyAction> double_tap_action(std::string_view text)
    {
        struct Row {
            std::string_view text;
            HotkeyAction action;
        };
        constexpr Row rows[] = {
            { "clipboard", HotkeyAction::clipboard_popup },
            { "templates", HotkeyAction::clipboard_templates_popup },
            { "region", HotkeyAction::region },
            { "ocr", HotkeyAction::ocr },
            { "translate", HotkeyAction::translate },
            { "scroll", HotkeyAction::scroll },
            { "fullscreen", HotkeyAction::full_screen },
            { "last_region", HotkeyAction::last_region },
            { "timer", HotkeyAction::timed },
            { "video_fullscreen", HotkeyAction::video_full_screen },
            { "app", HotkeyAction::show_window },
        };
        for (auto row : rows)
            if (row.text == text)
                return row.action;
        return std::nullopt;
    }

    std::optional<HeldKeyboardHost::Settings> hint_settings(commands::StateRegistry& states)
    {
        auto record = settings::settings_now(states);
        if (!record)
            return std::nullopt;
        return HeldKeyboardHost::Settings { .enabled = record->elevated_hint_enabled,
            .shown = record->elevated_hint_shown,
            .hotkey = held_keyboard_hint_hotkey(*record),
            .english = settings::ui_english(states) };
    }

    void count_hint_shown(commands::StateRegistry& states)
    {
        // A failed write (or none before the settings are managed) leaves the
        // count as it was; the next hint tries again.
        (void)settings::update_settings(states, [](settings::AppSettings& record) {
            if (record.elevated_hint_shown < std::numeric_limits<std::uint32_t>::max())
                ++record.elevated_hint_shown;
        });
    }

    // The held-keyboard watch through the key observer, the desktop's front
    // application, the region session and the settings store.
    class ModuleHeldKeyboard final : public HeldKeyboardHost {
    public:
        ModuleHeldKeyboard(Hotkeys& hotkeys, commands::StateRegistry& states,
            std::function<std::string()> foreground_app, std::function<bool()> region_recent,
            std::function<void(const HintTexts&)> show_hint)
            : m_hotkeys(hotkeys)
            , m_states(states)
            , m_foreground_app(std::move(foreground_app))
            , m_region_recent(std::move(region_recent))
            , m_show_hint(std::move(show_hint))
        {
        }
        bool keyboard_held_elsewhere() override { return m_hotkeys.keyboard_held_elsewhere(); }
        std::string foreground_app() override { return m_foreground_app ? m_foreground_app() : std::string(); }
        bool region_session_recent() override { return m_region_recent && m_region_recent(); }
        std::optional<Settings> settings() override { return hint_settings(m_states); }
        void show(const HintTexts& texts) override
        {
            if (m_show_hint)
                m_show_hint(texts);
        }
        void count_shown() override { count_hint_shown(m_states); }

    private:
        Hotkeys& m_hotkeys;
        commands::StateRegistry& m_states;
        std::function<std::string()> m_foreground_app;
        std::function<bool()> m_region_recent;
        std::function<void(const HintTexts&)> m_show_hint;
    };

    bool ask(const std::function<bool()>& question) { return question && question(); }

    template <typename F, typename... A> void tell(const F& f, A&&... args)
    {
        if (f)
            f(std::forward<A>(args)...);
    }

    bool bare_f_bound(commands::StateRegistry& states)
    {
        const auto key_f = platform::key_code_for_name("KeyF");
        for (const auto& [action, accelerator] : hotkey_bindings(read_settings(states))) {
            auto parsed = parse_accelerator(accelerator);
            if (parsed.mask == 0 && parsed.key == key_f)
                return true;
        }
        return false;
    }

    // Where the routed keys go: the region session's cancel as the
    // application hands it in, the clip popup's hide and navigation keys
    // through its seams, events to the pages through the shell,
    // and the recorder's standby cancel as the application hands it in.
    class ModuleSessionCalls final : public SessionCalls {
    public:
        ModuleSessionCalls(shell::Shell* shell, std::function<void(std::string_view reason)> cancel_region_capture,
            std::function<void()> cancel_standby, std::shared_ptr<const ClipPopupSeams> popup)
            : m_shell(shell)
            , m_cancel_region_capture(std::move(cancel_region_capture))
            , m_cancel_standby(std::move(cancel_standby))
            , m_popup(std::move(popup))
        {
        }
        void cancel_standby() override
        {
            if (m_cancel_standby)
                m_cancel_standby();
        }
        void hide_clip_popup() override { tell(m_popup->hide_popup); }
        void emit_clip_nav_key(std::string_view key) override { tell(m_popup->nav_key_pressed, key); }
        void cancel_region_capture(std::string_view reason) override
        {
            if (m_cancel_region_capture)
                m_cancel_region_capture(reason);
        }
        void emit(std::string_view label, std::string_view name) override
        {
            if (m_shell)
                m_shell->emit_to(label, name, "null");
        }
        // The cursor point relative to the overlay is the overlay's to read;
        // until it is handed in, the page gets null and uses its own.
        void emit_with_cursor(std::string_view name) override
        {
            if (m_shell)
                m_shell->emit_to(shell::overlay_label, name, "null");
        }

    private:
        shell::Shell* m_shell;
        std::function<void(std::string_view)> m_cancel_region_capture;
        std::function<void()> m_cancel_standby;
        std::shared_ptr<const ClipPopupSeams> m_popup;
    };

    // The clip popup's answers to the key routing, read from its seams at
    // each use (the clipboard's module fills them after this one).
    void fill_clip_popup_view(SessionView& view, const std::shared_ptr<const ClipPopupSeams>& popup)
    {
        if (!view.clip_popup_shown)
            view.clip_popup_shown = [popup] { return ask(popup->popup_open); };
        // Asked while the Esc grab holds the keyboard, when the toolkit
        // counts the popup as unfocused: the window manager's word counts.
        if (!view.clip_popup_foreground)
            view.clip_popup_foreground = [popup] { return ask(popup->popup_in_front); };
        if (!view.clip_popup_no_activate)
            view.clip_popup_no_activate = [popup] { return ask(popup->popup_no_activate); };
        if (!view.clip_popup_nav_keys)
            view.clip_popup_nav_keys = [popup] { return ask(popup->popup_nav_keys_on); };
        if (!view.route_region_key)
            view.route_region_key = [popup, recent = view.region_session_recent](int key) {
                const auto& side_keys = popup->popup_side_keys;
                if (!side_keys || key < 0 || key > 6 || !((side_keys() >> key) & 1))
                    return 2;
                if (!ask(recent) && ask(popup->popup_no_activate) && ask(popup->popup_open))
                    return 0;
                return 1;
            };
    }

    // The session keys' reads of the sessions and the clip popup through the
    // view, Esc's live state through the hotkeys record (once it exists),
    // the bare-F check on the settings and the held-F event to the pages.
    // Neither the scroll capture nor the clip popup's opening and navigation
    // flag is wired here.
    class ModuleSessionKeys final : public SessionKeyHost {
    public:
        ModuleSessionKeys(std::shared_ptr<Hotkeys*> slot, int safe_mode, SessionView view,
            std::function<void(bool)> emit_fullscreen_key_held, commands::StateRegistry& states)
            : m_slot(std::move(slot))
            , m_safe_mode(safe_mode)
            , m_view(std::move(view))
            , m_emit_fullscreen_key_held(std::move(emit_fullscreen_key_held))
            , m_states(states)
        {
        }
        bool esc_grab_allowed() override { return m_safe_mode != 0; }
        bool region_session_recent() override { return read(m_view.region_session_recent); }
        bool region_session_recording() override { return read(m_view.region_session_recording); }
        bool standby_active() override { return read(m_view.standby_active); }
        bool clip_popup_shown() override { return read(m_view.clip_popup_shown); }
        bool clip_popup_no_activate() override { return read(m_view.clip_popup_no_activate); }
        bool hello_prompt_recent() override { return read(m_view.hello_prompt_recent); }
        bool escape_down() override { return *m_slot && (*m_slot)->esc_key_down(); }
        void emit_fullscreen_key_held(bool held) override
        {
            if (m_emit_fullscreen_key_held)
                m_emit_fullscreen_key_held(held);
        }
        bool bare_f_bound() override { return input::bare_f_bound(m_states); }

    private:
        static bool read(const std::function<bool()>& f) { return f && f(); }

        std::shared_ptr<Hotkeys*> m_slot;
        int m_safe_mode;
        SessionView m_view;
        std::function<void(bool)> m_emit_fullscreen_key_held;
        commands::StateRegistry& m_states;
    };

    // The key hook's calls into the hotkeys record (once it exists), the
    // region session, standby and countdown the view reads, and the in-app shortcuts
    // of the main page, and the clipboard's sequence paste for Ctrl+V. Esc
    // is taken where a grab holds it (the session keys); the hook only marks
    // the press so the pollers see it. No Print Screen action or Esc cancel
    // is wired here.
    class HotkeysHookHost final : public KeyHookHost {
    public:
        HotkeysHookHost(std::shared_ptr<Hotkeys*> slot, int safe_mode, std::function<bool()> region_recent,
            std::function<bool()> standby, std::function<bool()> countdown,
            std::function<bool(std::string_view canonical)> inapp_fire, std::shared_ptr<const ClipPopupSeams> popup)
            : m_slot(std::move(slot))
            , m_safe_mode(safe_mode)
            , m_region_recent(std::move(region_recent))
            , m_standby(std::move(standby))
            , m_countdown(std::move(countdown))
            , m_inapp_fire(std::move(inapp_fire))
            , m_popup(std::move(popup))
        {
        }
        bool busy() override
        {
            // The countdown polls Esc's state: a quick press between two
            // polls counts only once the hook keeps it.
            auto const wants = [](std::function<bool()> const& f) { return f && f(); };
            return m_safe_mode != 0 && (wants(m_region_recent) || wants(m_standby) || wants(m_countdown));
        }
        void fire_double_tap(DoubleTapSlot which) override
        {
            if (*m_slot)
                (void)(*m_slot)->double_tap().fire(which, DoubleTapRoute::llhook);
        }
        bool inapp_listed_any() override { return *m_slot && (*m_slot)->inapp_priority_any(); }
        bool inapp_match(std::uint32_t mask, std::string_view key) override
        {
            return m_inapp_fire(normalize_accelerator(
                mask & mod_control, mask & mod_alt, mask & mod_shift, mask & (mod_super | mod_meta), key));
        }
        std::uint32_t live_mask() override { return *m_slot ? (*m_slot)->live_mask_now() : 0u; }
        bool clip_seq_counting() override { return ask(m_popup->sequence_armed); }
        void clip_seq_advance() override { tell(m_popup->paste_chord_pressed); }

    private:
        std::shared_ptr<Hotkeys*> m_slot;
        int m_safe_mode;
        std::function<bool()> m_region_recent;
        std::function<bool()> m_standby;
        std::function<bool()> m_countdown;
        std::function<bool(std::string_view)> m_inapp_fire;
        std::shared_ptr<const ClipPopupSeams> m_popup;
    };

}

std::string held_keyboard_hint_hotkey(const settings::AppSettings& record)
{
    const auto bindings = hotkey_bindings(hotkey_settings_of(record));
    for (const auto* slot : { &record.double_ctrl_action, &record.double_shift_action, &record.double_alt_action }) {
        auto action = double_tap_action(*slot);
        auto bound = std::ranges::find_if(bindings, [&](const auto& row) { return action && row.first == *action; });
        if (bound != bindings.end() && !bound->second.empty())
            return display_accelerator(bound->second);
    }
    return {};
}

void take_region_keys_at_start(
    platform::GlobalShortcuts& shortcuts, const settings::AppSettings& record, int safe_mode_level)
{
    const auto settings = hotkey_settings_of(record);
    if (!settings.hotkeys_enabled || safe_mode_level == 0)
        return;
    int taken = 0;
    for (const auto& [action, accelerator] : hotkey_bindings(settings)) {
        auto parsed = parse_accelerator(accelerator);
        if (is_region_action(action) && parsed.key)
            taken += shortcuts.register_shortcut({ fold_meta(parsed.mask), *parsed.key }).has_value();
    }
    base::geom_log(fmt::format("[hotkey] {} region keys taken before the windows are built", taken));
}

void fill_module(commands::ModuleFill& fill, ModuleInputs inputs)
{
    using namespace commands;
    if (!inputs.shortcuts) {
        // No display to take keys from: the commands answer as with nothing
        // registered.
        ORVANE_BODY(fill, get_hotkey_conflicts) = []() -> Result<std::vector<std::string>> { return {}; };
        ORVANE_BODY(fill, get_printscreen_backup_lost) = []() -> Result<std::vector<std::string>> { return {}; };
        return;
    }
    auto& states = inputs.states;
    shell::Shell* shell = inputs.shell;
    const int safe_mode = inputs.safe_mode_level;
    auto run_on_main = [shell](std::function<void()> job) {
        if (shell)
            shell->run_on_main(std::move(job));
        else
            job();
    };
    auto emit_all = [shell](std::string_view event, std::string payload) {
        if (shell)
            shell->emit(event, std::move(payload));
    };

    // Filled below, once the record exists; the seams reach it through this.
    auto slot = std::make_shared<Hotkeys*>(nullptr);
    auto popup = std::make_shared<ClipPopupSeams>();
    fill.state(popup);

    RegistrationHooks hooks {
        .settings = [&states] { return read_settings(states); },
        .safe_mode_level = [safe_mode] { return safe_mode; },
        .esc_grab = [slot] {
            if (*slot)
                (*slot)->session_keys().esc_grab();
        },
        .emit_fullscreen_key_held = [emit_all](bool held) {
            emit_all(commands::event::region_fullscreen_key_held.name, held ? "true" : "false");
        },
        .diagnostic_log = [](std::string_view line) { base::geom_log(line); },
        .error_stream = [](std::string_view line) { base::stderr_line(line); },
    };
    // Every shortcut was just taken again, or all were dropped: the clip
    // popup's navigation keys follow.
    hooks.clip_nav = [popup](bool deferred) { tell(popup->clip_nav, deferred); };
    hooks.close_no_activate_popup = [popup] {
        if (ask(popup->popup_no_activate) && ask(popup->popup_open))
            tell(popup->hide_popup);
    };
    SessionView view = std::move(inputs.view);
    if (!view.main_window_foreground && shell)
        view.main_window_foreground = [shell] {
            // Asked from the shortcut thread; a stalled main thread answers "not in front".
            return shell
                ->call_on_main([shell] { return shell->is_window_focused(shell::main_window_label).value_or(false); },
                    std::chrono::milliseconds(200))
                .value_or(false);
        };
    // An in-app shortcut is the main page's while the main window is in
    // front: the key is taken, and delivered once however many paths saw it.
    auto inapp_fire = [slot, main_front = view.main_window_foreground, shell, &clock = inputs.clock](
                          std::string_view canonical) {
        // The list first: the question to the main thread waits up to
        // 200 ms when it is busy, and most keys are on no list.
        if (!*slot || !main_front || !(*slot)->inapp_priority_listed(canonical) || !main_front())
            return false;
        if ((*slot)->inapp_debounce(canonical, base::now_ms(clock)) && shell)
            commands::emit_to(*shell, shell::main_window_label, commands::event::run_inapp_shortcut, std::string(canonical));
        return true;
    };
    if (!view.taken_in_app)
        view.taken_in_app = inapp_fire;
    if (!view.overlay_exists && shell)
        view.overlay_exists = [shell] {
            return shell->call_on_main([shell] { return shell->has_window(shell::overlay_label); }).value_or(false);
        };
    fill_clip_popup_view(view, popup);
    auto calls = std::make_shared<ModuleSessionCalls>(
        shell, std::move(inputs.cancel_region_capture), std::move(inputs.cancel_standby), popup);
    SessionKeyView keys {
        .host = std::make_shared<ModuleSessionKeys>(slot, safe_mode, view, hooks.emit_fullscreen_key_held, states),
        .run_on_main = [run_on_main](std::function<void()> job) {
            run_on_main(std::move(job));
            return true;
        },
    };
    DoubleTapHooks double_tap {
        .hotkeys_enabled = [slot] { return *slot && (*slot)->registry().enabled_flag(); },
        .action_of = [&states](DoubleTapSlot which) -> std::optional<std::pair<std::string, bool>> {
            auto record = settings::settings_now(states);
            if (!record)
                return std::nullopt; // a tap before the settings are there runs nothing
            const std::string& text = which == DoubleTapSlot::ctrl ? record->double_ctrl_action
                : which == DoubleTapSlot::shift                     ? record->double_shift_action
                                                                    : record->double_alt_action;
            return std::pair(text, record->clipboard_popup_enabled);
        },
        .run_action = [slot](std::string_view text) {
            if (auto action = double_tap_action(text); action && *slot)
                (*slot)->dispatch().run_hotkey_action(*action);
        },
        .diagnostic_log = [](std::string_view line) { base::geom_log(line); },
        .spawn = [](std::function<void()> job) { base::spawn_named("ov-double-tap", std::move(job)); },
    };
    const auto region_recent = view.region_session_recent;
    const auto main_front = view.main_window_foreground;
    const auto standby = view.standby_active;
    const auto countdown = view.countdown_active;
    HookSeams hook {
        .now_ms = [&clock = inputs.clock] {
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall_now().time_since_epoch()).count();
            return ms < 0 ? std::uint64_t(0) : std::uint64_t(ms);
        },
        .host = std::make_shared<HotkeysHookHost>(slot, safe_mode, region_recent, standby, countdown, inapp_fire, popup),
    };
    auto record = std::make_shared<Hotkeys>(*inputs.shortcuts, inputs.clock, std::move(hooks), std::move(view),
        std::move(calls), std::move(inputs.actions), std::move(keys), std::move(double_tap), std::move(hook));
    *slot = record.get();
    Hotkeys* hotkeys = record.get();
    fill.state(record);
    // A page that paused the shortcuts (the settings page's recorder) and
    // then reloaded or closed can no longer end its pause.
    if (shell)
        shell->add_window_event_handler(
            [weak = std::weak_ptr<Hotkeys>(record)](std::string_view label, shell::WindowEventKind kind) {
                if (kind == shell::WindowEventKind::page_painted || kind == shell::WindowEventKind::destroyed)
                    if (auto hotkeys = weak.lock())
                        hotkeys->page_gone(label);
                return shell::WindowEventResponse::none;
            });

    // Listened to once the table is filled: a press of a key taken at the
    // very start, kept until now, then finds its action.
    fill.startup_step("register_all_hotkeys", [hotkeys, shortcuts = inputs.shortcuts]() -> std::expected<StepOutcome, std::string> {
        auto conflicts = hotkeys->registry().register_all(true);
        if (!conflicts.empty())
            base::stderr_line("[hotkey] unavailable at startup: " + quoted_list(conflicts));
        shortcuts->set_handler([hotkeys](platform::Shortcut shortcut, platform::KeyTransition transition) {
            hotkeys->dispatch().on_global_shortcut(shortcut, transition);
        });
        return StepOutcome::go_on;
    });
    fill.startup_step("printscreen_takeover_at_start",
        [hotkeys, &states, store = inputs.store_startup_notice]() -> std::expected<StepOutcome, std::string> {
            if (printscreen_takeover_at_start(hotkeys->registry(), states) && store)
                store(std::string(printscreen_takeover_notice(settings::ui_english(states))));
            return StepOutcome::go_on;
        });
    // The keeper: a combination another client held is taken once it is free.
    fill.startup_step("hotkey_keeper", [hotkeys, run_on_main]() -> std::expected<StepOutcome, std::string> {
        run_on_main([hotkeys] { (void)hotkeys->registry().register_all(false); });
        return StepOutcome::go_on;
    });
    fill.effect(settings::effect::register_all_hotkeys, std::function<void()>([hotkeys, run_on_main] {
        run_on_main([hotkeys] { (void)hotkeys->registry().register_all(true); });
    }));

    Hotkeys::PollerHooks pollers {
        .main_front = main_front,
        .deliver_inapp = [shell](std::string canonical) {
            if (shell)
                commands::emit_to(*shell, shell::main_window_label, commands::event::run_inapp_shortcut, std::move(canonical));
        },
        .foreground_app = inputs.foreground_app,
        .log = [](std::string_view line) { base::geom_log(line); },
    };
    fill.startup_step("start_double_tap_threads", [hotkeys, pollers]() -> std::expected<StepOutcome, std::string> {
        hotkeys->start_observer();
        hotkeys->start_pollers(pollers);
        return StepOutcome::go_on;
    });
    // The held-keyboard watch: one pass every 500 ms on the start-up's
    // repeating thread, for the life of the program.
    auto hint = std::make_shared<HeldKeyboardHint>(HintSeams {
        .now_ms = [&clock = inputs.clock] { return base::now_ms(clock); },
        .host = std::make_shared<ModuleHeldKeyboard>(
            *hotkeys, states, inputs.foreground_app, region_recent, inputs.show_hint),
        .diagnostic_log = [](std::string_view line) { base::geom_log(line); },
    });
    fill.state(hint);
    fill.startup_step("ov-uipi-watch", [hint]() -> std::expected<StepOutcome, std::string> {
        hint->pass();
        return StepOutcome::go_on;
    });
    ORVANE_BODY(fill, double_tap_from_webview) = [hotkeys](DoubleTapFromWebviewArgs&& args) -> Result<void> {
        if (auto which = slot_named(args.which))
            (void)hotkeys->double_tap().fire(*which, DoubleTapRoute::webview);
        return {};
    };
    ORVANE_BODY(fill, get_hotkey_conflicts)
        = [hotkeys]() -> Result<std::vector<std::string>> { return hotkeys->registry().conflicts(); };
    ORVANE_BODY(fill, get_printscreen_backup_lost)
        = [hotkeys]() -> Result<std::vector<std::string>> { return hotkeys->registry().printscreen_backup_lost(); };
    ORVANE_BODY(fill, set_printscreen_priority)
        = [hotkeys, run_on_main](SetPrintscreenPriorityArgs&& args) -> Result<void> {
        hotkeys->registry().set_printscreen_priority(args.prioritize);
        run_on_main([hotkeys] { (void)hotkeys->registry().register_all(true); });
        return {};
    };
    ORVANE_BODY(fill, set_inapp_priority_shortcuts) = [hotkeys](SetInappPriorityShortcutsArgs&& args) -> Result<void> {
        hotkeys->set_inapp_priority(args.accels);
        return {};
    };
    ORVANE_BODY(fill, set_hotkeys_enabled) = [hotkeys, shell, run_on_main](SetHotkeysEnabledArgs&& args) -> Result<void> {
        if (args.enabled) {
            run_on_main([hotkeys] { hotkeys->resume_from_page(); });
            return {};
        }
        run_on_main([hotkeys, shell, run_on_main, label = args.window.label] {
            hotkeys->pause_for_page(
                label,
                [shell](std::string_view window) { return !shell || shell->has_window(window); },
                run_on_main);
        });
        return {};
    };
}

commands::ModuleRow module_row(std::function<void(ModuleInputs&)> peers)
{
    return { "input", module_owner,
        [peers = std::move(peers)](commands::ModuleFill& fill, commands::ModuleContext& c) {
            auto& platform = c.platform;
            ModuleInputs inputs { .shortcuts = platform.global_shortcuts.get(),
                .clock = *platform.clock,
                .shell = &c.shell,
                .states = c.states,
                .safe_mode_level = base::safe_mode_level(*platform.environment),
                // The in-app hint toast joins the notification when the hint queue exists.
                .show_hint = [&events = c.events](const HintTexts& hint) {
                    events.show_notification(hint.title, hint.body);
                } };
            if (peers)
                peers(inputs);
            fill_module(fill, std::move(inputs));
        } };
}

}
