#include "windowing/module.h"

#include "settings/settings_effects.h"

namespace orvane::windowing {

void fill_module(commands::ModuleFill& fill, ModuleInputs inputs)
{
    auto tray = std::make_shared<TrayHost>(std::move(inputs.tray));
    fill.state(tray);
    fill.startup_step("tray", [tray]() -> std::expected<commands::StepOutcome, std::string> {
        if (auto made = tray->create(); !made)
            return std::unexpected(made.error());
        return commands::StepOutcome::go_on;
    });
    fill.effect(settings::effect::refresh_tray_menu, std::function<void()>([tray] { tray->refresh_later(); }));
}

}
