#include "video/module.h"

#include "commands/owner_13.generated.h"
#include "library/face.h"
#include "platform/process.h"
#include "settings/face.h"
#include "video/editor_commands.h"
#include "video/engine.h"
#include "video/export_commands.h"
#include "video/preview_commands.h"
#include "video/save_commands.h"

namespace orvane::video {

namespace {

    fs::path temp_index_folder(const platform::Folders& folders)
    {
        auto temporary = folders.temporary();
        return (temporary ? *temporary : fs::temp_directory_path()) / temp_index_folder_name;
    }

    // The folders saves and exports write into: beside their sources, which
    // lie in the save folders.
    std::vector<fs::path> save_folders(const commands::StateRegistry& states)
    {
        std::vector<fs::path> folders;
        if (auto active = library::library_save_dir(states))
            folders.push_back(*active);
        auto s = settings::settings_or_defaults(states);
        for (const auto& dir : { s.save_dir, s.save_dir_2, s.save_dir_3 })
            if (dir && fs::path(*dir).is_absolute() && std::ranges::find(folders, fs::path(*dir)) == folders.end())
                folders.emplace_back(*dir);
        return folders;
    }

}

void fill_module(commands::ModuleFill& fill, ModuleInputs in)
{
    auto& states = in.states;
    auto engine = std::make_shared<VideoEngine>(
        temp_index_folder(in.folders), platform::current_process_id(), [&states] { return settings::ui_english(states); });
    fill.state(engine);
    ORVANE_BODY(fill, video_export_cancel) = [engine]() -> commands::Result<void> {
        engine->jobs.cancel_all();
        return {};
    };
    fill_preview_commands(fill, states, engine, in.opener);
    LibraryChanged library_changed = [&effects = in.effects] { effects.call(settings::effect::bump_library_rev); };
    fill_save_commands(fill, states, engine, library_changed);
    fill_export_commands(fill, states, engine, in.events, library_changed);
    fill_editor_commands(fill,
        { .shell = in.shell,
            .manager = in.window_manager,
            .screens = in.screens,
            .folders = in.folders,
            .states = states,
            .events = in.events },
        engine);
    // What saves of videos and of captures left half-written when their
    // process was killed.
    fill.startup_step("sweep_unfinished_saves", [&states]() -> std::expected<commands::StepOutcome, std::string> {
        for (const auto& folder : save_folders(states)) {
            sweep_stale_partials(folder);
            library::sweep_unfinished_captures(folder);
        }
        return commands::StepOutcome::go_on;
    });
}

commands::ModuleRow module_row()
{
    return { "video", module_owner, [](commands::ModuleFill& fill, commands::ModuleContext& c) {
                fill_module(fill,
                    { .folders = *c.platform.folders,
                        .states = c.states,
                        .effects = c.effects,
                        .events = c.events,
                        .opener = c.platform.opener.get(),
                        .shell = &c.shell,
                        .window_manager = c.platform.window_manager.get(),
                        .screens = c.platform.screen_grab.get() });
            } };
}

}
