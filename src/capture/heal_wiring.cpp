#include "capture/wiring.h"

#include "base/logs.h"
#include "base/text_helpers.h"
#include "capture/face.h"
#include "commands/layer_state.h"
#include "shell/window_labels.h"
#include "windowing/face.h"

namespace orvane::capture {

void fill_heals(const ModuleInputs& in, const std::shared_ptr<Feedback>& feedback,
    const std::shared_ptr<RegionCapture>& region)
{
    auto* states = &in.states;
    std::weak_ptr<Feedback> weak = feedback;
    std::weak_ptr<RegionCapture> weak_region = region;
    auto& jobs = in.jobs;
    windowing::start_heals(*states, {
        .start = [&jobs](std::string_view name, std::function<void()> work) { jobs.start(std::string(name), std::move(work)); },
        .sleep = jobs.sleeper(),
        .now_ms = [clock = &in.clock] { return base::now_ms(*clock); },
        .session_recent = [states] { return region_session_is_recent(*states); },
        .prewarm_overlay = [weak_region] {
            if (auto held = weak_region.lock(); held && held->prewarm_overlay)
                held->prewarm_overlay();
        },
        .countdown_active = [weak] {
            auto held = weak.lock();
            return held && held->timed.active() != 0;
        },
        .flash_recent = [weak] {
            auto held = weak.lock();
            return held && held->flash.flash_in_use();
        },
        .shot_toast_visible = [weak] {
            auto held = weak.lock();
            return held && (held->toast.shown() || held->toast.intended().has_value());
        },
    });

    auto page_ready = [states]() -> commands::PageReadyFlags* {
        auto* layer = states->get<commands::CommandLayerState>();
        return layer ? &layer->page_ready : nullptr;
    };
    windowing::register_helper_rebuild(*states, {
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
    windowing::register_helper_rebuild(*states, {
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
    windowing::register_helper_rebuild(*states, {
        .label = std::string(shell::flash_label),
        .shown_counts_as_use = false,
        .rebuild = [weak]() -> std::expected<void, std::string> {
            auto held = weak.lock();
            if (!held)
                return std::unexpected(std::string("the feedback is gone"));
            return held->flash.prewarm();
        },
    });
    windowing::register_helper_rebuild(*states, {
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
    windowing::register_helper_rebuild(*states, { .label = std::string(shell::scroll_status_label), .made_on_use = true });
}

}
