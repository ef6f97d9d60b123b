#include "app/module_bodies_support.h"

#include "app/exit.h"
#include "app/startup.h"
#include "image/module.h"
#include "library/module.h"
#include "settings/module.h"
#include "platform/http_client.h"
#include "settings/settings_store.h"
#include "video/module.h"
#include "sync/module.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orvane::testing {

ModuleCalls::ModuleCalls(BodiesOf which, const std::function<void(ModuleCalls&)>& before_fill)
    : codec(platform::make_linux_image_codec())
    , video(platform::make_linux_video_frames())
    , recycle_bin(platform::make_linux_recycle_bin())
    , clipboard(platform::make_linux_clipboard_writer())
{
    settings::AppSettings record;
    record.save_dir = save_dir();
    record.language = "en";
    states.manage(std::make_shared<settings::SettingsState>(home.folders(), record));
    states.manage(std::shared_ptr<shell::HandedPaths>(std::shared_ptr<void>(), &handed));
    if (before_fill)
        before_fill(*this);
    commands::Bodies bodies;
    commands::ModuleFill fill(bodies, { .startup_steps = app::startup_step_names(), .exit_steps = app::exit_steps(), .effects = &slots, .states = &states });
    if (which == BodiesOf::settings_and_library) {
        fill.begin("settings", settings::module_owner);
        settings::fill_module(fill,
            { .folders = home.folders(),
                .clock = clock,
                .states = states,
                .effects = effects,
                .events = effects });
    }
    if (which != BodiesOf::none) {
        fill.begin("library", library::module_owner);
        library::fill_module(fill,
            { .folders = home.folders(),
                .codec = *codec,
                .video = video.get(),
                .recycle_bin = *recycle_bin,
                .clipboard = *clipboard,
                .states = states,
                .events = effects });
    }
    if (which == BodiesOf::library_and_image) {
        fill.begin("image", image::module_owner);
        image::fill_module(fill,
            { .codec = *codec,
                .folders = home.folders(),
                .clock = clock,
                .states = states,
                .effects = effects,
                .events = effects });
    }
    if (which == BodiesOf::library_and_video) {
        fill.begin("video", video::module_owner);
        video::fill_module(fill, { .folders = home.folders(), .states = states, .effects = effects, .events = effects });
    }
    if (which == BodiesOf::library_and_sync) {
        fill.begin("sync", sync::module_owner);
        sync::fill_module(fill,
            { .folders = home.folders(),
                .clock = clock,
                .states = states,
                .events = effects,
                .effects = slots,
                .http = platform::make_linux_http_client(),
                .credentials = nullptr,
                .open_url = {},
                .restore_main_window = {},
                .wake_clipboard = {},
                .find_engine = [] { return std::optional<std::filesystem::path>(); } });
    }
    EXPECT_TRUE(fill.result()) << fill.result().error();
    startup_steps = fill.take_startup_steps();
    harness = std::make_unique<commands::testing::Harness>(
        std::move(bodies), commands::DispatcherOptions { .states = &states });
    std::filesystem::create_directories(save_dir());
}

void ModuleCalls::run_startup_step(std::string_view name)
{
    auto step = startup_steps.find(name);
    ASSERT_NE(step, startup_steps.end()) << name;
    EXPECT_TRUE(step->second()) << name;
}

std::filesystem::path ModuleCalls::write(const std::filesystem::path& path, std::string_view bytes) const
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string ModuleCalls::hand_over(const std::vector<std::filesystem::path>& paths)
{
    std::vector<std::string> texts;
    for (const auto& path : paths)
        texts.push_back(path.string());
    return handed.grant(texts);
}

std::vector<std::string> ModuleCalls::progress() const
{
    constexpr std::string_view prefix = "emit batch-progress ";
    std::vector<std::string> out;
    for (const auto& call : effects.calls())
        if (call.starts_with(prefix))
            out.push_back(call.substr(prefix.size()));
    return out;
}

}
