#include "capture/wiring.h"

#include "capture/face.h"

#include "base/display_generation.h"
#include "base/logs.h"
#include "base/text_helpers.h"
#include "clipboard/face.h"
#include "commands/layer_state.h"
#include "shell/window_labels.h"
#include "windowing/face.h"

#include <map>
#include <mutex>

namespace orvane::capture {

namespace {

    // The shell's windows as the heals see them: every question and step on
    // the main thread, waited for 1.5 s at most (a silent main thread
    // answers "absent", "hidden" and "unreadable").
    class ShellHealWindows final : public windowing::HealWindows, public windowing::SoftHealWindows {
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
                return windowing::cloak_window(m_shell, *m_manager, l);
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
                windowing::uncloak_window(*m_manager, native);
                return true;
            });
        }
        void park(std::string_view label) override
        {
            (void)m_shell.call_on_main([this, l = std::string(label)] {
                return bool(m_shell.set_window_position(l, { windowing::parked_x, windowing::parked_y }));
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

    constexpr std::string_view unreadable = "edge unreadable (off/expanded/hidden/occluded)";

}

void fill_heals(commands::ModuleFill& fill, const ModuleInputs& in, const std::shared_ptr<Feedback>& feedback,
    const std::shared_ptr<RegionCapture>& region)
{
    if (!in.shell)
        return;
    auto* states = &in.states;
    auto windows = std::make_shared<ShellHealWindows>(*in.shell, in.window_manager);
    auto now = [clock = &in.clock] { return base::now_ms(*clock); };
    auto recent = [states] { return region_session_is_recent(*states); };
    // A game, a presentation or a video full screen in front: a heal would
    // flash its windows over it.
    auto fullscreen = [manager = in.window_manager] { return manager && manager->active_window_fullscreen(); };
    auto& jobs = in.jobs;
    auto hard = std::shared_ptr<windowing::HardHeal>(new windowing::HardHeal({
        .now_ms = now,
        .sleep = jobs.sleeper(),
        .spawn = [&jobs](std::function<void()> work) { jobs.start("ov-hard-heal", std::move(work)); },
        .session_recent = recent,
        .fullscreen = fullscreen,
        .display_generation = [states] {
            auto* generation = states->get<base::DisplayGeneration>();
            return generation ? generation->count.load() : std::uint64_t(0);
        },
        .ping_main = [shell = in.shell](std::chrono::milliseconds bound) {
            return shell->call_on_main([] { return true; }, bound).value_or(false);
        },
        .windows = windows.get(),
        .rebuilds = states->get<windowing::HelperRebuilds>(),
        .busy = &feedback->heal.busy(),
        .ghost_checks = [feedback](std::string reason, std::vector<std::chrono::milliseconds> pauses) {
            feedback->heal.schedule_heal_steps(std::move(reason), std::move(pauses));
        },
        .log = base::geom_log,
    }), [windows](windowing::HardHeal* heal) { delete heal; });
    fill.state(hard);
    auto canary = std::shared_ptr<windowing::Canary>(new windowing::Canary({
        .session_recent = recent,
        .busy = &feedback->heal.busy(),
        .now_ms = now,
        .watched = [states] {
            std::vector<std::string> labels;
            if (auto* rebuilds = states->get<windowing::HelperRebuilds>())
                for (auto label : { shell::edge_label })
                    if (auto row = rebuilds->find(label); row && (!row->enabled || row->enabled()))
                        labels.emplace_back(label);
            return labels;
        },
        .read = [windows, screen = &in.screen, manager = in.window_manager](std::string_view label) {
            windowing::CanaryReading reading { .standby = std::string(unreadable), .standby_code = 3 };
            auto native = windows->native(label);
            auto edges = native ? windows->outer_edges(label) : std::nullopt;
            if (!edges)
                return reading;
            auto width = (*edges)[2] - (*edges)[0], height = (*edges)[3] - (*edges)[1];
            if (std::min(width, height) > 60)
                return reading; // the launcher is expanded
            // A window over it would be read in its place.
            if (manager && windowing::covered_by(*edges, manager->windows_above(*native, 513)))
                return reading;
            auto frame = screen->grab_window(*native);
            if (!frame)
                return reading;
            auto black = windowing::near_black_fraction(
                frame->bytes.data(), frame->bytes.size(), frame->width, frame->height, std::uint32_t(frame->row_pitch));
            if (!black)
                return reading;
            return windowing::CanaryReading { .black = *black, .left = (*edges)[0], .top = (*edges)[1] };
        },
        .rebuild = [hard](std::string_view label) {
            hard->note_deferred(label);
            hard->spawn_pass(0);
        },
        .log = base::geom_log,
    }), [windows](windowing::Canary* c) { delete c; });
    fill.state(canary);
    fill.state(std::shared_ptr<windowing::SoftHeal>(new windowing::SoftHeal({
        .now_ms = now,
        .sleep = jobs.sleeper(),
        .spawn = [&jobs](std::function<void()> work) { jobs.start("ov-soft-heal", std::move(work)); },
        .session_recent = recent,
        .fullscreen = fullscreen,
        .clip_popup_open = [states] {
            auto* clipboard = clipboard::clipboard_face(*states);
            return clipboard && clipboard->popup_open();
        },
        .prewarm_overlay = [region] {
            if (region->prewarm_overlay)
                region->prewarm_overlay();
        },
        .windows = windows.get(),
        .busy = &feedback->heal.busy(),
        .canary = [canary](std::string_view reason) { canary->check(reason); },
        .log = base::geom_log,
    }), [windows](windowing::SoftHeal* h) { delete h; }));

    auto* rebuilds = states->get<windowing::HelperRebuilds>();
    if (!rebuilds)
        return;
    auto page_ready = [states]() -> commands::PageReadyFlags* {
        auto* layer = states->get<commands::CommandLayerState>();
        return layer ? &layer->page_ready : nullptr;
    };
    std::weak_ptr<Feedback> weak = feedback;
    std::weak_ptr<RegionCapture> weak_region = region;
    rebuilds->register_rebuild({
        .label = std::string(shell::overlay_label),
        .prepare = [page_ready] {
            if (auto* flags = page_ready())
                flags->overlay.store(false);
        },
        .rebuild = [weak_region]() -> std::expected<void, std::string> {
            auto held = weak_region.lock();
            if (!held || !held->prewarm_overlay)
                return std::unexpected(std::string("no overlay warm-up"));
            held->prewarm_overlay();
            return {};
        },
        .on_glass = [weak_region] {
            if (auto held = weak_region.lock(); held && held->prewarm_overlay) {
                held->sessions.seams().overlay->refresh_overlay_onglass();
                held->prewarm_overlay();
            }
        },
    });
    rebuilds->register_rebuild({
        .label = std::string(shell::shot_toast_label),
        .shown_counts_as_use = false,
        .in_use = [weak] {
            auto held = weak.lock();
            return held && held->toast.shown();
        },
        .prepare = [page_ready] {
            if (auto* flags = page_ready())
                flags->shot_toast.store(false);
        },
        .rebuild = [weak]() -> std::expected<void, std::string> {
            auto held = weak.lock();
            if (!held)
                return std::unexpected(std::string("the feedback is gone"));
            return held->toast.prewarm();
        },
    });
    rebuilds->register_rebuild({
        .label = std::string(shell::flash_label),
        .shown_counts_as_use = false,
        .rebuild = [weak]() -> std::expected<void, std::string> {
            auto held = weak.lock();
            if (!held)
                return std::unexpected(std::string("the feedback is gone"));
            return held->flash.prewarm();
        },
    });
    rebuilds->register_rebuild({
        .label = std::string(shell::countdown_label),
        .in_use = [weak] {
            auto held = weak.lock();
            return held && held->timed.active() != 0;
        },
        .rebuild = [weak]() -> std::expected<void, std::string> {
            auto held = weak.lock();
            if (!held)
                return std::unexpected(std::string("the feedback is gone"));
            held->timed.prewarm();
            return {};
        },
    });
    // The scroll capture makes its status window again at its next use.
    rebuilds->register_rebuild({ .label = std::string(shell::scroll_status_label), .made_on_use = true });
}

}
