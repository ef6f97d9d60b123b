#include "windowing/face.h"

#include "base/logs.h"
#include "windowing/dock.h"
#include "windowing/edge_launcher.h"
#include "windowing/heal_wiring.h"
#include "windowing/main_window.h"
#include "windowing/notice_banners.h"

namespace orvane::windowing {

bool hide_main_for_capture(const commands::StateRegistry& states)
{
    auto* main = states.get<MainWindow>();
    return main && main->hide_for_capture();
}

bool hide_main_for_capture_when_shown(const commands::StateRegistry& states)
{
    auto* main = states.get<MainWindow>();
    return main && main->hide_for_capture_when_shown();
}

bool restore_main_after_capture(const commands::StateRegistry& states)
{
    auto* main = states.get<MainWindow>();
    return main && main->restore_after_capture();
}

bool show_notice_banner(const commands::StateRegistry& states, std::string title, std::string body)
{
    auto* banners = states.get<NoticeBanners>();
    if (banners)
        banners->add(std::move(title), std::move(body));
    return banners != nullptr;
}

void set_recorder_watch(const commands::StateRegistry& states, RecorderWatch watch)
{
    if (auto* slot = states.get<RecorderWatch>())
        *slot = std::move(watch);
}

void set_dock_saver(const commands::StateRegistry& states, DockSaver saver)
{
    if (auto* dock = states.get<Dock>())
        dock->set_saver(std::move(saver));
}

void set_dock_edit_grant(const commands::StateRegistry& states, DockEditGrant grant)
{
    if (auto* dock = states.get<Dock>())
        dock->set_edit_grant(std::move(grant));
}

void set_dock_warmer(const commands::StateRegistry& states, DockWarmer warmer)
{
    if (auto* dock = states.get<Dock>())
        dock->window().set_warmer(std::move(warmer));
}

bool dock_add_capture(const commands::StateRegistry& states, const pixels::RgbaImage& image,
    const std::optional<std::string>& media_name)
{
    auto* dock = states.get<Dock>();
    return dock && dock->add_capture(image, media_name);
}

bool dock_in_use(const commands::StateRegistry& states)
{
    auto* dock = states.get<Dock>();
    return dock && dock->in_use();
}

std::optional<std::string> dock_edit_label(const commands::StateRegistry& states, const std::string& path)
{
    auto* dock = states.get<Dock>();
    return dock ? dock->edit_label(path) : std::nullopt;
}

bool dock_has_items(const commands::StateRegistry& states)
{
    auto* dock = states.get<Dock>();
    return dock && dock->has_items();
}

bool dock_placed_visible(const commands::StateRegistry& states)
{
    auto* dock = states.get<Dock>();
    return dock && dock->placed_and_shown();
}

void show_dock_again(const commands::StateRegistry& states)
{
    if (auto* dock = states.get<Dock>())
        dock->show_again();
}

bool hide_dock_for_session(const commands::StateRegistry& states)
{
    auto* dock = states.get<Dock>();
    return dock && dock->hide_for_session();
}

std::uint32_t hide_edge_for_session(const commands::StateRegistry& states, std::chrono::milliseconds settle)
{
    if (auto* launcher = states.get<EdgeLauncher>())
        return launcher->hide_for_session(settle);
    return hide_dock_for_session(states) ? dock_hidden_bit : 0u;
}

void show_edge_after_grab(const commands::StateRegistry& states)
{
    if (auto* launcher = states.get<EdgeLauncher>())
        launcher->show_after_grab();
}

void release_edge_after_grab(const commands::StateRegistry& states)
{
    if (auto* launcher = states.get<EdgeLauncher>())
        launcher->release_after_grab();
}

void request_edge_rewake(const commands::StateRegistry& states)
{
    if (auto* launcher = states.get<EdgeLauncher>())
        launcher->request_rewake();
}

void converge_edge_position(const commands::StateRegistry& states, std::string_view reason)
{
    if (auto* launcher = states.get<EdgeLauncher>())
        launcher->converge(reason);
}

shell::ProgressScope taskbar_progress_begin(const commands::StateRegistry& states, std::string_view label)
{
    auto* progress = states.get<shell::TaskbarProgress>();
    return progress ? progress->begin(label) : shell::ProgressScope();
}

void ensure_taskbar_sender(const commands::StateRegistry& states, shell::TaskbarPass pass)
{
    if (auto* progress = states.get<shell::TaskbarProgress>())
        progress->ensure_sender(pass);
}

void spawn_taskbar_refresh(const commands::StateRegistry& states)
{
    if (auto* progress = states.get<shell::TaskbarProgress>())
        progress->spawn_refresh();
}

shell::TaskbarLink taskbar_link(const commands::StateRegistry& states)
{
    return shell::taskbar_link_through([&states] { return states.get<shell::TaskbarProgress>(); });
}

void shut_down_taskbar_progress(const commands::StateRegistry& states)
{
    if (auto* progress = states.get<shell::TaskbarProgress>())
        progress->shut_down();
}


void register_helper_rebuild(const commands::StateRegistry& states, HelperRebuild row)
{
    if (auto* rebuilds = states.get<HelperRebuilds>())
        rebuilds->register_rebuild(std::move(row));
}

void run_on_glass_step(const commands::StateRegistry& states, std::string_view label)
{
    if (auto* rebuilds = states.get<HelperRebuilds>())
        if (auto row = rebuilds->find(label); row && row->on_glass)
            row->on_glass();
}

void start_heals(const commands::StateRegistry& states, HealHooks hooks)
{
    if (auto* heals = states.get<Heals>())
        heals->start(std::move(hooks));
}

void set_clip_popup_open(const commands::StateRegistry& states, std::function<bool()> open)
{
    if (auto* heals = states.get<Heals>())
        heals->set_clip_popup_open(std::move(open));
}

namespace {

    Heals* heals_of(const commands::StateRegistry& states) { return states.get<Heals>(); }

    HealGate* gate_of(const commands::StateRegistry& states)
    {
        auto* heals = heals_of(states);
        return heals ? heals->gate() : nullptr;
    }

    void heal_log(std::string_view line) { base::geom_log(line); }

}

void heal_on_main_unless_busy(
    const commands::StateRegistry& states, std::string_view reason, std::optional<std::string_view> label)
{
    if (auto* gate = gate_of(states))
        gate->heal_on_main_unless_busy(reason, label);
}

void schedule_heal_steps(const commands::StateRegistry& states, std::string reason,
    std::vector<std::chrono::milliseconds> pauses, std::optional<std::string> label)
{
    if (auto* gate = gate_of(states))
        gate->schedule_heal_steps(std::move(reason), std::move(pauses), std::move(label));
}

void while_rebuilding_helpers(const commands::StateRegistry& states, const std::function<void()>& work)
{
    auto* gate = gate_of(states);
    auto owner = gate ? gate->busy().try_begin(heals_of(states)->now_ms(), heal_log) : std::nullopt;
    work();
    if (owner)
        gate->busy().end(*owner);
}

bool heal_pass_busy(const commands::StateRegistry& states)
{
    auto* gate = gate_of(states);
    return gate && gate->busy().busy(heals_of(states)->now_ms(), heal_log);
}

bool claim_idle_refresh(const commands::StateRegistry& states)
{
    auto* gate = gate_of(states);
    return gate && !gate->idle_refresh_running().exchange(true);
}

void end_idle_refresh(const commands::StateRegistry& states)
{
    if (auto* gate = gate_of(states))
        gate->idle_refresh_running().store(false);
}

void request_hard_heal(const commands::StateRegistry& states)
{
    if (auto* heals = heals_of(states); heals && heals->hard())
        heals->hard()->request();
}

void request_soft_heal(const commands::StateRegistry& states)
{
    if (auto* heals = heals_of(states); heals && heals->soft())
        heals->soft()->request_after_display_change();
}

void check_canary(const commands::StateRegistry& states, std::string_view reason)
{
    if (auto* heals = heals_of(states); heals && heals->canary())
        heals->canary()->check(reason);
}

void rebuild_when_hidden(const commands::StateRegistry& states, std::string_view label)
{
    if (auto* heals = heals_of(states); heals && heals->hard())
        heals->hard()->rebuild_when_hidden(label);
}

}
