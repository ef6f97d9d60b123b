#pragma once

// What the sync code reaches of the rest of the system, as plain seams, so
// each piece runs against fakes in tests: the HTTP client, the clock, the
// settings read at the moment of use, the data folders, the logs, the pages
// and the desktop. Filled once by the module; every seam is callable from any
// thread.

#include "platform/clock.h"
#include "platform/http_client.h"
#include "settings/app_settings.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::sync {

namespace fs = std::filesystem;

struct SyncEnv {
    const platform::HttpClient* http = nullptr;
    platform::Clock* clock = nullptr;
    // A copy of the current settings record (the defaults before there is one).
    std::function<settings::AppSettings()> settings;
    // The interface speaks English now.
    std::function<bool()> english;
    // The program's local data folder; none when it cannot be resolved.
    std::optional<fs::path> local_data;
    // The folder of save slot 1, as the library resolves it.
    std::function<std::expected<fs::path, std::string>()> primary_save_dir;
    std::function<void(std::string_view line)> geom_log;
    std::function<void(std::string_view line)> stderr_line;
    // To every page.
    std::function<void(std::string_view event, std::string payload_json)> emit;
    // A desktop notification; failures stay inside.
    std::function<void(std::string_view title, std::string_view body)> notify;
    std::function<void()> restore_main_window;
    // Opens a URL with the desktop's browser.
    std::function<std::expected<void, std::string>(std::string_view url)> open_url;
    // Opens the engine's own page in a window of ours, or raises it.
    std::function<std::expected<void, std::string>()> open_engine_page;
    // Recognises a restored image's text and indexes it, on a thread of its own.
    std::function<void(const std::string& path)> index_file;
    std::function<void()> bump_library_rev;
    // The clipboard monitor reads the other devices' files at its next pass.
    std::function<void()> wake_clipboard;

    std::string pick(std::string_view japanese, std::string_view english_text) const
    {
        return std::string(english && english() ? english_text : japanese);
    }
    void log(std::string_view line) const
    {
        if (geom_log)
            geom_log(line);
    }
    void err(std::string_view line) const
    {
        if (stderr_line)
            stderr_line(line);
    }
};

}
