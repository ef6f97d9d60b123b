#include "scroll/module.h"

#include "capture/face.h"
#include "commands/layer_state.h"
#include "commands/owner_14.generated.h"
#include "scroll/run_control.h"

namespace orvane::scroll {

void fill_module(commands::ModuleFill& fill, ModuleInputs in)
{
    auto* layer = in.states.get<commands::CommandLayerState>();
    if (!in.shell || !in.screen || !layer)
        return;
    auto runs = std::make_shared<ScrollRuns>(ScrollRunInputs {
        .states = in.states,
        .controls = layer->scroll,
        .clock = in.clock,
        .jobs = in.jobs,
        .shell = *in.shell,
        .folders = in.folders,
        .screen = in.screen,
        .platform = in.platform,
    });
    fill.state(runs);
    if (auto* peers = capture::capture_peer_seams(in.states))
        // The status window is made ahead of a region session in scroll
        // mode, so it is ready when the capture needs it.
        peers->prepare_scroll_status = [&states = in.states] {
            if (auto* made = states.get<ScrollRuns>())
                made->status().warm();
        };
    ORVANE_BODY(fill, scroll_capture) = [runs](commands::ScrollCaptureArgs&& args) -> commands::Result<void> {
        return runs->start(args.x, args.y, args.width, args.height, args.corner);
    };
}

commands::ModuleRow module_row()
{
    return { "scroll", module_owner, [](commands::ModuleFill& fill, commands::ModuleContext& c) {
                auto& platform = c.platform;
                if (!c.jobs)
                    return;
                fill_module(fill,
                    { .states = c.states,
                        .clock = *platform.clock,
                        // Stopped and waited for on the exit event: a capture
                        // then ends as if stopped.
                        .jobs = *c.jobs,
                        .shell = &c.shell,
                        .folders = platform.folders.get(),
                        .screen = platform.screen_grab.get(),
                        .platform = { .input = platform.scroll_input.get(),
                            .pointer = platform.pointer_warp.get(),
                            .windows = platform.window_stack.get(),
                            .desktop = platform.desktop_windows.get(),
                            .manager = platform.window_manager.get(),
                            .accessibility = platform.accessibility.get() } });
            } };
}

}
