#include "image/module.h"

#include "commands/events.generated.h"
#include "image/image_commands.h"
#include "image/macros/macro_commands.h"
#include "image/save/editing_commands.h"
#include "library/library.h"
#include "settings/settings_store.h"

namespace orvane::image {

namespace {

    // The services of the long operations, reading the library and the
    // settings at each call so that they follow the settings state once it
    // is managed.
    ImageServices services_of(ModuleInputs in)
    {
        auto& states = in.states;
        return {
            .save_dir = [&states]() -> std::expected<std::filesystem::path, std::string> {
                auto* library = states.get<library::Library>();
                if (!library)
                    return std::unexpected(std::string("library not ready"));
                return library->save_dir();
            },
            .resolve_with_stash = [&states](std::string_view path) -> std::filesystem::path {
                auto* library = states.get<library::Library>();
                return library ? library->board().resolve_with_stash(path) : std::filesystem::path(path);
            },
            .bump_library_rev = [&effects = in.effects] { effects.call(settings::effect::bump_library_rev); },
            .progress =
                [&events = in.events](const BatchProgress& step) {
                    commands::emit(events, commands::event::batch_progress,
                        commands::BatchProgress { step.kind, step.phase, step.done, step.total });
                },
            .taskbar = in.taskbar,
            .english =
                [&states] {
                    auto* settings = states.get<settings::SettingsState>();
                    return settings && settings->ui_language_flag().english();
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

}
