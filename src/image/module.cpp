#include "image/module.h"

#include "commands/events.generated.h"
#include "image/image_commands.h"
#include "image/macros/macro_commands.h"
#include "image/save/editing_commands.h"
#include "library/face.h"
#include "settings/face.h"
#include "windowing/face.h"

namespace orvane::image {

namespace {

    // The services of the long operations, reading the library and the
    // settings at each call so that they follow the settings state once it
    // is managed.
    ImageServices services_of(ModuleInputs in)
    {
        auto& states = in.states;
        return {
            .admit =
                [&states](std::span<const std::string> paths, const std::optional<std::vector<std::string>>& tokens) {
                    return library::admit_page_paths(states, paths, tokens);
                },
            .save_dir = [&states] { return library::library_save_dir(states); },
            .resolve_with_stash = [&states](std::string_view path) { return library::resolve_with_stash(states, path); },
            .bump_library_rev = [&effects = in.effects] { effects.call(settings::effect::bump_library_rev); },
            .progress =
                [&events = in.events](const BatchProgress& step) {
                    commands::emit(events, commands::event::batch_progress,
                        commands::BatchProgress { step.kind, step.phase, step.done, step.total });
                },
            .taskbar = windowing::taskbar_link(states),
            .english =
                [&states] {
                    return settings::ui_english(states);
                },
        };
    }

}

void fill_module(commands::ModuleFill& fill, ModuleInputs in)
{
    auto state = std::make_shared<ImageState>(services_of(in));
    fill.state(state);
    fill_image_commands(fill, in.codec, *state);
    save::fill_editing_commands(fill, { in.folders, in.clock, in.states, in.effects });
    macros::fill_macro_commands(fill, { in.folders, in.states });
}

commands::ModuleRow module_row()
{
    return { "image", module_owner, [](commands::ModuleFill& fill, commands::ModuleContext& c) {
                fill_module(fill,
                    { .codec = *c.platform.image_codec,
                        .folders = *c.platform.folders,
                        .clock = *c.platform.clock,
                        .states = c.states,
                        .effects = c.effects,
                        .events = c.events });
            } };
}

}
