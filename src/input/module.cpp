#include "input/module.h"

#include "base/logs.h"
#include "base/text_helpers.h"
#include "capture/region/region_commands.h"
#include "commands/events.generated.h"
#include "commands/owner_8.generated.h"
#include "input/printscreen_takeover.h"
#include "platform/key_names.h"
#include "settings/settings_effects.h"
#include "settings/settings_store.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <thread>

namespace orvane::input {

namespace {

    constexpr auto k_page_watch_interval = std::chrono::milliseconds(500);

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
        auto* state = states.get<settings::SettingsState>();
        if (!state) {
            // Before the settings are managed: the defaults, without the
            // recording and popup actions.
            out.video_capture_enabled = false;
            out.clipboard_popup_enabled = false;
            return out;
        }
        return hotkey_settings_of(state->current());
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

    std::optional<HintSeams::Settings> hint_settings(commands::StateRegistry& states)
    {
        auto* state = states.get<settings::SettingsState>();
        if (!state)
            return std::nullopt;
        auto record = state->current();
        return HintSeams::Settings { .enabled = record.elevated_hint_enabled,
            .shown = record.elevated_hint_shown,
            .hotkey = held_keyboard_hint_hotkey(record),
            .english = state->ui_language_flag().english() };
    }

    void count_hint_shown(commands::StateRegistry& states)
    {
        auto* state = states.get<settings::SettingsState>();
        if (!state)
            return;
        // A failed write leaves the count as it was; the next hint tries again.
        (void)state->update([](settings::AppSettings& record) {
            if (record.elevated_hint_shown < std::numeric_limits<std::uint32_t>::max())
                ++record.elevated_hint_shown;
        });
    }

    // The modifier bits and the keys that hold them.
    struct ModifierKeys {
        std::uint32_t left, right, bit;
    };
    constexpr ModifierKeys k_modifier_keys[] = { { key_control_l, key_control_r, mod_control },
        { key_alt_l, key_alt_r, mod_alt }, { key_shift_l, key_shift_r, mod_shift }, { 0xffeb, 0xffec, mod_super } };

    std::uint32_t mask_of_held(const std::vector<std::uint32_t>& keys)
    {
        std::uint32_t mask = 0;
        for (auto row : k_modifier_keys)
            if (std::ranges::find(keys, row.left) != keys.end() || std::ranges::find(keys, row.right) != keys.end())
                mask |= row.bit;
        return mask;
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

Hotkeys::Hotkeys(platform::GlobalShortcuts& shortcuts, platform::Clock& clock, RegistrationHooks hooks,
    SessionView view, SessionCalls calls, HotkeyActions actions, SessionKeyView session_keys,
    DoubleTapHooks double_tap, HookSeams hook)
    : m_registry(shortcuts, clock, std::move(hooks))
    , m_dispatch(m_registry, std::move(view), std::move(calls), std::move(actions))
    , m_session_keys(m_registry, std::move(session_keys))
    , m_double_tap(clock, std::move(double_tap))
    , m_hook(std::move(hook))
{
}

void Hotkeys::start_observer()
{
    std::lock_guard lock(m_observer_mutex);
    if (m_observer)
        return;
    auto made = platform::make_x11_key_observer([this](const platform::ObservedKey& key) {
        (void)m_hook.on_event({ key.pressed ? KeyPhase::down : KeyPhase::up, key.key, key.injected });
    });
    if (!made) {
        m_registry.diagnostic_log("[doublekey] key observer unavailable: " + made.error());
        return;
    }
    m_observer = std::move(*made);
}

std::uint32_t Hotkeys::live_mask()
{
    std::lock_guard lock(m_observer_mutex);
    if (!m_observer)
        return 0;
    std::uint32_t mask = 0;
    for (auto row : k_modifier_keys)
        if (m_observer->key_down(row.left) || m_observer->key_down(row.right))
            mask |= row.bit;
    return mask;
}

bool Hotkeys::keyboard_held_elsewhere()
{
    std::lock_guard lock(m_observer_mutex);
    return m_observer && m_observer->keyboard_held_elsewhere();
}

bool Hotkeys::esc_key_down()
{
    bool live = false;
    {
        std::lock_guard lock(m_observer_mutex);
        live = m_observer && m_observer->key_down(0xff1b);
    }
    return m_hook.esc_key_down(live);
}

void Hotkeys::start_pollers(PollerHooks hooks)
{
    {
        std::lock_guard lock(m_observer_mutex);
        if (!m_observer || !m_pollers.empty())
            return;
    }
    auto held_now = [this]() -> std::optional<platform::HeldKeys> {
        std::lock_guard lock(m_observer_mutex);
        if (!m_observer)
            return std::nullopt;
        return m_observer->held_now();
    };
    m_pollers.emplace_back([this, held_now, hooks] {
        CtrlTapPoller poller({
            .stamps = [this] { return m_hook.stamps(); },
            .spoil_taps = [this] { m_hook.spoil_all_taps(); },
            .fire = [this] { (void)m_double_tap.fire(DoubleTapSlot::ctrl, DoubleTapRoute::poller); },
            .foreground_app = hooks.foreground_app,
            .log = hooks.log,
        });
        while (!m_pollers_stop.load()) {
            std::this_thread::sleep_for(ctrl_poll_interval);
            if (auto held = held_now())
                poller.step(ctrl_sample_of(held->keys, held->pointer_button), m_hook.now_ms());
        }
    });
    m_pollers.emplace_back([this, held_now, hooks] {
        InappKeyPoller poller;
        while (!m_pollers_stop.load()) {
            std::this_thread::sleep_for(inapp_poll_interval);
            bool front = m_inapp_active.load() && hooks.main_front && hooks.main_front();
            std::vector<CanonicalShortcut> list;
            if (front) {
                std::lock_guard lock(m_mutex);
                list = m_inapp_keys;
            }
            std::optional<platform::HeldKeys> held;
            if (front && !list.empty())
                held = held_now();
            if (front && !list.empty() && !held)
                continue;
            std::uint32_t mask = 0;
            if (held)
                mask = mask_of_held(held->keys);
            auto texts = poller.step(front, list, mask, [&held](std::uint32_t key) {
                return held && std::ranges::find(held->keys, key) != held->keys.end();
            });
            for (auto& text : texts)
                if (inapp_debounce(text, m_hook.now_ms()) && hooks.deliver_inapp)
                    hooks.deliver_inapp(std::move(text));
        }
    });
}

Hotkeys::~Hotkeys()
{
    m_pollers_stop = true;
    for (auto& thread : m_pollers)
        if (thread.joinable())
            thread.join();
    m_alive->store(false);
    m_registry.shortcuts().set_handler({});
}

void Hotkeys::set_inapp_priority(const std::vector<std::string>& accelerators)
{
    std::vector<std::string> kept;
    for (const auto& text : accelerators)
        if (auto canonical = parse_inapp_accelerator(text); canonical && std::ranges::find(kept, *canonical) == kept.end())
            kept.push_back(std::move(*canonical));
    std::vector<CanonicalShortcut> keys;
    for (const auto& text : kept)
        if (auto parsed = parse_canonical_accelerator(text); parsed && inapp_key_code(*parsed) != 0)
            keys.push_back(std::move(*parsed));
    std::lock_guard lock(m_mutex);
    m_inapp_active.store(!kept.empty());
    m_inapp = std::move(kept);
    m_inapp_keys = std::move(keys);
}

bool Hotkeys::inapp_debounce(std::string_view canonical, std::uint64_t now_ms)
{
    std::lock_guard lock(m_debounce_mutex);
    auto found = m_inapp_delivered.find(canonical);
    if (found != m_inapp_delivered.end() && now_ms >= found->second && now_ms - found->second < inapp_debounce_ms)
        return false;
    m_inapp_delivered.insert_or_assign(std::string(canonical), now_ms);
    return true;
}

bool Hotkeys::inapp_priority_listed(std::string_view canonical) const
{
    std::lock_guard lock(m_mutex);
    return std::ranges::find(m_inapp, canonical) != m_inapp.end();
}

std::vector<std::string> Hotkeys::inapp_priority() const
{
    std::lock_guard lock(m_mutex);
    return m_inapp;
}

void Hotkeys::pause_for_page(std::string label, std::function<bool(std::string_view)> window_exists,
    std::function<void(std::function<void()>)> run_on_main)
{
    std::uint64_t generation;
    {
        std::lock_guard lock(m_mutex);
        m_paused_by = label;
        generation = ++m_pause_generation;
    }
    m_registry.pause();
    // The watch asks the main thread whether the page's window is still
    // there; the answer and the resume both happen there.
    std::thread([this, alive = m_alive, label = std::move(label), generation, window_exists = std::move(window_exists),
                    run_on_main = std::move(run_on_main)] {
        auto started = std::chrono::steady_clock::now();
        while (alive->load()) {
            std::this_thread::sleep_for(k_page_watch_interval);
            if (!alive->load())
                return;
            {
                std::lock_guard lock(m_mutex);
                if (m_pause_generation != generation || m_paused_by.empty())
                    return;
            }
            bool expired = std::chrono::steady_clock::now() - started >= page_pause_limit;
            run_on_main([this, alive, label, generation, expired, window_exists] {
                if (!alive->load())
                    return;
                {
                    std::lock_guard lock(m_mutex);
                    if (m_pause_generation != generation || m_paused_by.empty())
                        return;
                }
                if (expired || !window_exists(label)) {
                    m_registry.diagnostic_log(fmt::format(
                        "[hotkey] pause by '{}' ended: {}", label, expired ? "time-out" : "window gone"));
                    resume_from_page();
                }
            });
            if (expired)
                return;
        }
    }).detach();
}

void Hotkeys::resume_from_page()
{
    {
        std::lock_guard lock(m_mutex);
        m_paused_by.clear();
        ++m_pause_generation;
    }
    m_registry.resume();
}

void Hotkeys::page_gone(std::string_view label)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_paused_by.empty() || m_paused_by != label)
            return;
    }
    m_registry.diagnostic_log(fmt::format("[hotkey] pause by '{}' ended: page reloaded", label));
    resume_from_page();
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
    SessionView view = std::move(inputs.view);
    if (!view.main_window_foreground && shell)
        view.main_window_foreground = [shell] {
            // Asked from the shortcut thread; a stalled main thread answers "not in front".
            return shell
                ->call_on_main([shell] { return shell->is_window_focused("main").value_or(false); },
                    std::chrono::milliseconds(200))
                .value_or(false);
        };
    // An in-app shortcut is the main page's while the main window is in
    // front: the key is taken, and delivered once however many paths saw it.
    auto inapp_fire = [slot, main_front = view.main_window_foreground, shell, &clock = inputs.clock](
                          std::string_view canonical) {
        if (!*slot || !main_front || !main_front() || !(*slot)->inapp_priority_listed(canonical))
            return false;
        if ((*slot)->inapp_debounce(canonical, base::now_ms(clock)) && shell)
            commands::emit_to(*shell, "main", commands::event::run_inapp_shortcut, std::string(canonical));
        return true;
    };
    if (!view.taken_in_app)
        view.taken_in_app = inapp_fire;
    if (!view.overlay_exists && shell)
        view.overlay_exists = [shell] {
            return shell->call_on_main([shell] { return shell->has_window("overlay"); }).value_or(false);
        };
    // The region session is the capture module's; its record exists once
    // both modules are filled, so it is looked up at each use.
    if (!view.region_session_recent)
        view.region_session_recent = [&states] {
            auto* region = states.get<capture::RegionCapture>();
            return region && region->sessions.recent();
        };
    SessionCalls calls {
        .cancel_region_capture = [&states](std::string_view reason) {
            if (auto* region = states.get<capture::RegionCapture>())
                region->sessions.cancel(std::string(reason));
        },
        .emit = [shell](std::string_view label, std::string_view name) {
            if (shell)
                shell->emit_to(label, name, "null");
        },
        // The cursor point relative to the overlay is the overlay's to read;
        // until it is handed in, the page gets null and uses its own.
        .emit_with_cursor = [shell](std::string_view name) {
            if (shell)
                shell->emit_to("overlay", name, "null");
        },
    };
    SessionKeyView keys {
        .safe_mode_level = [safe_mode] { return safe_mode; },
        .region_session_recent = view.region_session_recent,
        .region_session_recording = view.region_session_recording,
        .standby_active = view.standby_active,
        .clip_popup_shown = view.clip_popup_shown,
        .clip_popup_no_activate = view.clip_popup_no_activate,
        .hello_prompt_recent = view.hello_prompt_recent,
        .emit_fullscreen_key_held = hooks.emit_fullscreen_key_held,
        .run_on_main = [run_on_main](std::function<void()> job) {
            run_on_main(std::move(job));
            return true;
        },
        .bare_f_bound = [&states] { return bare_f_bound(states); },
    };
    keys.escape_down = [slot] { return *slot && (*slot)->esc_key_down(); };
    DoubleTapHooks double_tap {
        .hotkeys_enabled = [slot] { return *slot && (*slot)->registry().enabled_flag(); },
        .action_of = [&states](DoubleTapSlot which) -> std::optional<std::pair<std::string, bool>> {
            auto* state = states.get<settings::SettingsState>();
            if (!state)
                return std::nullopt; // a tap before the settings are there runs nothing
            auto record = state->current();
            const std::string& text = which == DoubleTapSlot::ctrl ? record.double_ctrl_action
                : which == DoubleTapSlot::shift                     ? record.double_shift_action
                                                                    : record.double_alt_action;
            return std::pair(text, record.clipboard_popup_enabled);
        },
        .run_action = [slot](std::string_view text) {
            if (auto action = double_tap_action(text); action && *slot)
                (*slot)->dispatch().run_hotkey_action(*action);
        },
        .diagnostic_log = [](std::string_view line) { base::geom_log(line); },
        .spawn = [](std::function<void()> job) { std::thread(std::move(job)).detach(); },
    };
    const auto region_recent = view.region_session_recent;
    const auto main_front = view.main_window_foreground;
    const auto standby = view.standby_active;
    HookSeams hook {
        .now_ms = [&clock = inputs.clock] {
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall_now().time_since_epoch()).count();
            return ms < 0 ? std::uint64_t(0) : std::uint64_t(ms);
        },
        // Esc is taken where a grab holds it (the session keys); the hook
        // marks the press so the pollers see it.
        .busy = [safe_mode, region_recent, standby] {
            return safe_mode != 0 && ((region_recent && region_recent()) || (standby && standby()));
        },
        .fire_double_tap = [slot](DoubleTapSlot which) {
            if (*slot)
                (void)(*slot)->double_tap().fire(which, DoubleTapRoute::llhook);
        },
        .inapp_listed_any = [slot] { return *slot && (*slot)->inapp_priority_any(); },
        .inapp_match = [inapp_fire](std::uint32_t mask, std::string_view key) {
            return inapp_fire(normalize_accelerator(
                mask & mod_control, mask & mod_alt, mask & mod_shift, mask & (mod_super | mod_meta), key));
        },
        .live_mask = [slot] { return *slot ? (*slot)->live_mask_now() : 0u; },
    };
    auto record = std::make_shared<Hotkeys>(*inputs.shortcuts, inputs.clock, std::move(hooks), std::move(view),
        std::move(calls), std::move(inputs.actions), std::move(keys), std::move(double_tap), std::move(hook));
    *slot = record.get();
    Hotkeys* hotkeys = record.get();
    inputs.shortcuts->set_handler([hotkeys](platform::Shortcut shortcut, platform::KeyTransition transition) {
        hotkeys->dispatch().on_global_shortcut(shortcut, transition);
    });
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

    fill.startup_step("register_all_hotkeys", [hotkeys]() -> std::expected<StepOutcome, std::string> {
        auto conflicts = hotkeys->registry().register_all(true);
        if (!conflicts.empty())
            base::stderr_line("[hotkey] unavailable at startup: " + quoted_list(conflicts));
        return StepOutcome::go_on;
    });
    fill.startup_step("printscreen_takeover_at_start",
        [hotkeys, &states, store = inputs.store_startup_notice]() -> std::expected<StepOutcome, std::string> {
            auto* settings = states.get<settings::SettingsState>();
            if (settings && printscreen_takeover_at_start(hotkeys->registry(), *settings) && store)
                store(std::string(printscreen_takeover_notice(settings->ui_language_flag().english())));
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
                commands::emit_to(*shell, "main", commands::event::run_inapp_shortcut, std::move(canonical));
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
        .keyboard_held_elsewhere = [hotkeys] { return hotkeys->keyboard_held_elsewhere(); },
        .foreground_app = inputs.foreground_app,
        .region_session_recent = region_recent,
        .settings = [&states] { return hint_settings(states); },
        .show = inputs.show_hint,
        .count_shown = [&states] { count_hint_shown(states); },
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

}
