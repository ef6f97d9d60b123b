#include "capture/module.h"

#include "capture/element_commands.h"
#include "capture/region_commands.h"
#include "capture/region_freeze.h"
#include "capture/region_wiring.h"
#include "capture/save_commands.h"
#include "settings/settings_store.h"

namespace orvane::capture {

void fill_module(commands::ModuleFill& fill, ModuleInputs in)
{
    using commands::StepOutcome;
    using Outcome = std::expected<StepOutcome, std::string>;

    auto grabs = std::make_shared<ScreenGrabs>(in.screen, in.clock, GrabLog::process());
    fill.state(grabs);
    auto feedback = std::make_shared<Feedback>(FeedbackInputs { in.clock, in.states, in.jobs, in.shell, in.sound,
        &in.screen, in.desktop, in.work_area, in.codec, in.notifications });
    fill.state(feedback);
    fill_feedback(fill, feedback, in.states);
    auto output = make_capture_output(
        { in.screen, in.clock, in.states, in.folders, in.effects, in.desktop, feedback, &in.jobs }, grabs);
    fill.state(output);
    fill_save_commands(fill, output);
    fill.startup_step("cache_safe_capture_flag", [grabs, &states = in.states]() -> Outcome {
        if (auto* settings = states.get<settings::SettingsState>())
            grabs->safe_capture().store(settings->current().video_safe_capture);
        return StepOutcome::go_on;
    });
    fill.startup_step("dxgi_session_start", [grabs]() -> Outcome {
        grabs->start_session_at_startup();
        return StepOutcome::go_on;
    });
    fill_element_commands(fill, { &in.screen, in.windows, in.accessibility, in.pointer });
    if (in.shell) {
        auto region = make_region_capture(in, grabs);
        region->start_timed_capture = [feedback] { feedback->timed.start(); };
        region->close_flash = [feedback] { feedback->flash.close_flash(); };
        fill.state(region);
        fill_region_commands(fill, region);
        fill.startup_step("overlay_warm_up", [region]() -> Outcome {
            (void)prewarm_region_overlay(region->sessions, region->freeze);
            return StepOutcome::go_on;
        });
    }
}

}
