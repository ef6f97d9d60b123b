#pragma once

// The library's command bodies, and on request the image or video module's, behind
// the dispatcher as the pages reach them: over a settings state whose save
// folder is "<home>/Captures" (made at the start), with the real platform
// services the application gives those modules and a register of what the
// user handed over (`hand_over` stands in for a drop or a file dialog), every
// event and effect recorded and every log entry kept in a scratch folder.

#include "app/log_support.h"
#include "commands/harness.h"
#include "commands/module.h"
#include "platform/clipboard_writer.h"
#include "platform/image_codec.h"
#include "platform/recycle_bin.h"
#include "platform/video_frames.h"
#include "settings/settings_support.h"
#include "shell/handed_paths.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::testing {

// A text, a path or a C string as a JSON string, for a command's payload.
inline std::string quoted(const std::string& text) { return nlohmann::json(text).dump(); }
inline std::string quoted(const std::filesystem::path& path) { return quoted(path.string()); }
inline std::string quoted(const char* text) { return quoted(std::string(text)); }

enum class BodiesOf {
    none,
    library,
    library_and_image,
    library_and_video,
    library_and_sync,
    // The settings module's bodies, filled before the library's as the
    // program fills them.
    settings_and_library,
};

struct ModuleCalls {
    // `before_fill` manages what a module filled earlier in the program
    // would have (the windowing's dock) before these modules fill.
    explicit ModuleCalls(BodiesOf bodies, const std::function<void(ModuleCalls&)>& before_fill = {});
    ModuleCalls(const ModuleCalls&) = delete;
    ModuleCalls& operator=(const ModuleCalls&) = delete;

    std::filesystem::path save_dir() const { return home.home() / "Captures"; }
    // The image editor's projects and backups.
    std::filesystem::path edits() const { return home.data_folder() / "edits"; }
    // Writes `bytes` to `path`, its folders made first; answers the path.
    std::filesystem::path write(const std::filesystem::path& path, std::string_view bytes) const;
    // The payloads of the `batch-progress` events so far, in order.
    std::vector<std::string> progress() const;
    // Hands `paths` over as a drop or a file dialog would; answers the token.
    std::string hand_over(const std::vector<std::filesystem::path>& paths);
    // Runs one of the modules' start-up steps as the start-up does.
    void run_startup_step(std::string_view name);

    ScratchLogs logs;
    settings::testing::ScratchHome home;
    FakeClock clock;
    std::unique_ptr<platform::ImageCodec> codec;
    std::unique_ptr<platform::VideoFrames> video;
    std::unique_ptr<platform::RecycleBin> recycle_bin;
    std::unique_ptr<platform::ClipboardWriter> clipboard;
    settings::testing::RecordingEffects effects;
    settings::SettingsEffects slots;
    shell::HandedPaths handed;
    commands::StateRegistry states;
    std::map<std::string, commands::StepAction, std::less<>> startup_steps;
    // Last, so it goes first: its workers may still be using what is above.
    std::unique_ptr<commands::testing::Harness> harness;
};

}
