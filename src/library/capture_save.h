#pragma once

// One captured image into a new file of the capture library: the format the
// settings ask for, the name, the encoding, the file claimed in the active
// save folder, the library's revision and the indexing of the new file.

#include "library/capture_naming.h"
#include "pixels/rgba_image.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "settings/app_settings.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::library {

using pixels::RgbaImage;

// What a save needs from the rest of the system; every member outlives the
// saves. Empty functions do nothing.
struct SaveContext {
    std::function<settings::AppSettings()> settings; // current_settings
    const platform::Folders* folders = nullptr;
    const platform::Clock* clock = nullptr;
    // Bumps the library revision (and sends "library-changed").
    std::function<void()> bump_library_rev;
    // Starts the indexing of a new file; returns at once.
    std::function<void(std::string path)> index_file;
    // The name of the media a player shows, when smart rename is on; filled
    // by the player probe (unfilled: none, so the pattern names captures).
    std::function<std::optional<std::string>(const settings::AppSettings&)> media_name;
    // Diagnostic lines of the save (standard error when unfilled).
    std::function<void(std::string_view line)> error_line;
};

struct SavedCapture {
    std::filesystem::path path; // the file as written
    bool named_from_media = false;
};

// The active save folder of `settings`, created with its parents. Fails with
// the folder resolution's text or the file system's.
std::expected<std::filesystem::path, std::string> ready_save_folder(
    const settings::AppSettings& settings, const platform::Folders& folders);

// Saves `image` as a new capture and returns the path written. With
// `preferred_name` the file is named from it (then from the pattern when all
// its names are taken); otherwise from the playing media or the pattern. On
// any failure nothing new is left in the folder, the revision is not bumped
// and nothing is indexed. Blocks the calling thread until the file is in place
// (never the main thread); the indexing runs on its own.
std::expected<SavedCapture, std::string> save_capture_image(
    const SaveContext& context, const RgbaImage& image, const std::optional<std::string>& preferred_name = {});

}
