#include "windowing/heal_wiring.h"

#include "base/display_generation.h"
#include "base/logs.h"
#include "shell/window_labels.h"
#include "windowing/ghost_watchdog.h"
#include "windowing/window_helpers.h"

#include <map>
#include <mutex>

namespace orvane::windowing {

// The shell's windows as the heals see them: every question and step on
// the main thread, waited for 1.5 s at most (a silent main thread
// answers "absent", "hidden" and "unreadable").
class ShellHealWindows final : public HealWindows, public SoftHealWindows {
public:
    ShellHealWindows(shell::Shell& shell, platform::WindowManager* manager)
        : m_shell(shell)
        , m_manager(manager)
    {
    }

    bool exists(std::string_view label) override
    {
        return m_shell.call_on_main([this, l = std::string(label)] { return m_shell.has_window(l); }).value_or(false);
    }
    bool visible(std::string_view label) override
    {
        return m_shell
            .call_on_main([this, l = std::string(label)] { return m_shell.is_window_visible(l).value_or(false); })
            .value_or(false);
    }
    std::optional<std::int32_t> left(std::string_view label) override
    {
        auto edges = outer_edges(label);
        return edges ? std::optional((*edges)[0]) : std::nullopt;
    }
    void destroy(std::string_view label) override
    {
        (void)m_shell.call_on_main([this, l = std::string(label)] { return bool(m_shell.destroy_window(l)); });
    }
    bool cloak(std::string_view label) override
    {
        if (!m_manager)
            return false;
        auto native = m_shell.call_on_main([this, l = std::string(label)] {
            return cloak_window(m_shell, *m_manager, l);
        });
        if (!native || !*native)
            return false;
        std::lock_guard lock(m_mutex);
        m_cloaked[std::string(label)] = **native;
        return true;
    }
    void uncloak(std::string_view label) override
    {
        std::uint64_t native = 0;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_cloaked.find(std::string(label));
            if (it == m_cloaked.end())
                return;
            native = it->second;
            m_cloaked.erase(it);
        }
        (void)m_shell.call_on_main([this, native] {
            uncloak_window(*m_manager, native);
            return true;
        });
    }
    void park(std::string_view label) override
    {
        (void)m_shell.call_on_main([this, l = std::string(label)] {
            return bool(m_shell.set_window_position(l, { parked_x, parked_y }));
        });
    }
    void show(std::string_view label) override
    {
        (void)m_shell.call_on_main([this, l = std::string(label)] { return bool(m_shell.show_window_without_focus(l)); });
    }
    void hide(std::string_view label) override
    {
        (void)m_shell.call_on_main([this, l = std::string(label)] { return bool(m_shell.hide_window(l)); });
    }
    std::optional<std::array<std::int32_t, 4>> outer_edges(std::string_view label) override
    {
        return m_shell
            .call_on_main([this, l = std::string(label)]() -> std::optional<std::array<std::int32_t, 4>> {
                auto at = m_shell.window_position(l);
                auto size = m_shell.window_size(l);
                if (!at || !size)
                    return std::nullopt;
                return std::array<std::int32_t, 4> { at->x, at->y, at->x + std::int32_t(size->width),
                    at->y + std::int32_t(size->height) };
            })
            .value_or(std::nullopt);
    }
    void emit_to(std::string_view label, std::string_view event) override
    {
        m_shell.emit_to(label, event, "null");
    }
    std::optional<std::uint64_t> native(std::string_view label)
    {
        return m_shell
            .call_on_main([this, l = std::string(label)]() -> std::optional<std::uint64_t> {
                if (!m_shell.has_window(l) || !m_shell.is_window_visible(l).value_or(false))
                    return std::nullopt;
                auto id = m_shell.native_window(l);
                return id ? std::optional(*id) : std::nullopt;
            })
            .value_or(std::nullopt);
    }

private:
    shell::Shell& m_shell;
    platform::WindowManager* m_manager;
    std::mutex m_mutex;
    std::map<std::string, std::uint64_t> m_cloaked;
};

namespace {

    constexpr std::string_view canary_unreadable = "edge unreadable (off/expanded/hidden/occluded)";

    template<class F> bool ask(const F& hook) { return hook && hook(); }

}

Heals::Heals(HealServices services)
    : m_services(services)
{
}

Heals::~Heals() = default;

void Heals::start(HealHooks hooks)
{
    if (!m_services.shell || m_gate)
        return;
    m_hooks = std::move(hooks);
    m_windows = std::make_unique<ShellHealWindows>(*m_services.shell, m_services.manager);
    make_gate();
    make_hard();
    make_canary();
    make_soft();
}

std::function<void(std::function<void()>)> Heals::starter(std::string_view name) const
{
    return [this, name](std::function<void()> work) {
        if (m_hooks.start)
            m_hooks.start(name, std::move(work));
    };
}

std::function<bool()> Heals::fullscreen() const
{
    // A game, a presentation or a video full screen in front: a heal would
    // flash its windows over it.
    return [manager = m_services.manager] { return manager && manager->active_window_fullscreen(); };
}

void Heals::make_gate()
{
    m_gate = std::make_unique<HealGate>(HealGateSeams {
        .now_ms = [this] { return now_ms(); },
        .session_recent = [this] { return ask(m_hooks.session_recent); },
        .post = [shell = m_services.shell](std::function<void()> step) {
            shell->run_on_main(std::move(step));
            return true;
        },
        .ghost_check = [this](std::string_view reason, std::optional<std::string_view> label) {
            auto* shell = m_services.shell;
            auto table = ghost_table({
                .countdown_active = m_hooks.countdown_active,
                .flash_recent = m_hooks.flash_recent,
                .dock_in_use = [states = m_services.states] { return states && dock_in_use(*states); },
                .clip_popup_in_use = [shell] { return shell->window_shown(shell::clip_popup_label); },
                // Placed for a reveal counts too: the show is on its way.
                .shot_toast_visible = m_hooks.shot_toast_visible,
            });
            auto windows = shell_ghost_windows(*shell);
            ghost_window_watchdog(table, *windows, reason, label, base::geom_log);
        },
        .spawn = starter("ov-heal-steps"),
        .sleep = m_hooks.sleep,
        .log = base::geom_log,
    });
}

void Heals::make_hard()
{
    auto* states = m_services.states;
    m_hard = std::make_unique<HardHeal>(HardHealSeams {
        .now_ms = [this] { return now_ms(); },
        .sleep = m_hooks.sleep,
        .spawn = starter("ov-hard-heal"),
        .session_recent = [this] { return ask(m_hooks.session_recent); },
        .fullscreen = fullscreen(),
        .display_generation = [states] {
            auto* generation = states ? states->get<base::DisplayGeneration>() : nullptr;
            return generation ? generation->count.load() : std::uint64_t(0);
        },
        .ping_main = [shell = m_services.shell](std::chrono::milliseconds bound) {
            return shell->call_on_main([] { return true; }, bound).value_or(false);
        },
        .windows = m_windows.get(),
        .rebuilds = m_services.rebuilds,
        .busy = &m_gate->busy(),
        .ghost_checks = [this](std::string reason, std::vector<std::chrono::milliseconds> pauses) {
            m_gate->schedule_heal_steps(std::move(reason), std::move(pauses));
        },
        .log = base::geom_log,
    });
}

void Heals::make_canary()
{
    m_canary = std::make_unique<Canary>(CanarySeams {
        .session_recent = [this] { return ask(m_hooks.session_recent); },
        .busy = &m_gate->busy(),
        .now_ms = [this] { return now_ms(); },
        .watched = [rebuilds = m_services.rebuilds] {
            std::vector<std::string> labels;
            if (rebuilds)
                for (auto label : { shell::edge_label })
                    if (auto row = rebuilds->find(label); row && (!row->enabled || row->enabled()))
                        labels.emplace_back(label);
            return labels;
        },
        .read = [windows = m_windows.get(), screen = m_services.screen, manager = m_services.manager](std::string_view label) {
            CanaryReading reading { .standby = std::string(canary_unreadable), .standby_code = 3 };
            auto native = windows->native(label);
            auto edges = native ? windows->outer_edges(label) : std::nullopt;
            if (!edges || !screen)
                return reading;
            auto width = (*edges)[2] - (*edges)[0], height = (*edges)[3] - (*edges)[1];
            if (std::min(width, height) > 60)
                return reading; // the launcher is expanded
            // A window over it would be read in its place.
            if (manager && covered_by(*edges, manager->windows_above(*native, 513)))
                return reading;
            auto frame = screen->grab_window(*native);
            if (!frame)
                return reading;
            auto black = near_black_fraction(
                frame->bytes.data(), frame->bytes.size(), frame->width, frame->height, std::uint32_t(frame->row_pitch));
            if (!black)
                return reading;
            return CanaryReading { .black = *black, .left = (*edges)[0], .top = (*edges)[1] };
        },
        .rebuild = [hard = m_hard.get()](std::string_view label) {
            hard->note_deferred(label);
            hard->spawn_pass(0);
        },
        .log = base::geom_log,
    });
}

void Heals::make_soft()
{
    m_soft = std::make_unique<SoftHeal>(SoftHealSeams {
        .now_ms = [this] { return now_ms(); },
        .sleep = m_hooks.sleep,
        .spawn = starter("ov-soft-heal"),
        .session_recent = [this] { return ask(m_hooks.session_recent); },
        .fullscreen = fullscreen(),
        .clip_popup_open = [this] { return ask(m_clip_popup_open); },
        .prewarm_overlay = [this] {
            if (m_hooks.prewarm_overlay)
                m_hooks.prewarm_overlay();
        },
        .windows = m_windows.get(),
        .busy = &m_gate->busy(),
        .canary = [canary = m_canary.get()](std::string_view reason) { canary->check(reason); },
        .log = base::geom_log,
    });
}

}
