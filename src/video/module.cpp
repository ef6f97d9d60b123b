#include "video/module.h"

#include "commands/owner_13.generated.h"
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
}

}
