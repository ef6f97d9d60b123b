#include "app/modules.h"

#include "app/exit.h"
#include "app/row_peers.h"
#include "app/startup.h"
#include "app/startup_state.h"
#include "capture/module.h"
#include "clipboard/module.h"
#include "docgen/module.h"
#include "hud/module.h"
#include "image/module.h"
#include "input/desktop/module.h"
#include "input/module.h"
#include "library/module.h"
#include "ocr/module.h"
#include "players/module.h"
#include "recorder/module.h"
#include "scroll/module.h"
#include "settings/module.h"
#include "sync/module.h"
#include "templates/module.h"
#include "video/module.h"
#include "windowing/module.h"

namespace orvane::app {

std::vector<commands::ModuleRow> module_rows(App& app, AppEffects& events)
{
    return {
        commands::module_row(),
        { "app", 1,
            [&app, &events](commands::ModuleFill& fill, commands::ModuleContext& c) {
                fill_app_module(fill, app, events);
                // The start-up state is this row's; the rows after it run
                // their threads among its jobs.
                if (auto* startup = startup_state(app))
                    c.jobs = &startup->jobs;
            } },
        settings::module_row(),
        windowing::module_row(windowing_peers(app)),
        capture::module_row(),
        players::module_row(),
        input::module_row(input_peers(app)),
        input::desktop_tools_row(),
        image::module_row(),
        library::module_row(),
        clipboard::module_row(clipboard_peers(app)),
        recorder::module_row(recorder_peers(app)),
        hud::module_row(hud_peers(app)),
        scroll::module_row(),
        video::module_row(),
        templates::module_row(templates_peers(app)),
        ocr::module_row(),
        sync::module_row(sync_peers(app)),
        docgen::module_row(),
    };
}

std::expected<void, std::string> fill_modules(
    const std::vector<commands::ModuleRow>& rows, commands::ModuleFill& fill, commands::ModuleContext& context)
{
    for (const auto& row : rows) {
        fill.begin(row.name, row.owner);
        row.fill(fill, context);
    }
    return fill.result();
}

commands::ModuleFill::Tables module_tables(App& app, settings::SettingsEffects& effects)
{
    return {
        .startup_steps = startup_step_names(),
        .exit_steps = exit_steps(),
        .effects = &effects,
        .states = app.states,
    };
}

}
