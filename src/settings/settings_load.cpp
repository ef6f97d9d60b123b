// Loading settings.json, at start and for readers that want the file itself.

#include "settings/save_slots.h"
#include "settings/settings_decode.h"
#include "settings/settings_store.h"

#include "base/atomic_file.h"
#include "base/logs.h"
#include "base/text_helpers.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace orvane::settings {

namespace fs = std::filesystem;

namespace {

    // Copies a settings file that cannot be loaded next to it, so the next write
    // of settings.json cannot destroy what the user had. Returns the copy's path.
    std::expected<fs::path, std::string> keep_aside(const fs::path& path, const platform::Clock& clock)
    {
        auto bytes = base::read_whole_file(path);
        if (!bytes)
            return std::unexpected(bytes.error());
        auto seconds = std::chrono::floor<std::chrono::seconds>(clock.wall_now());
        fs::path aside = path;
        aside += fmt::format(".bad-{:%Y%m%dT%H%M%SZ}", seconds);
        if (auto written = base::write_file_replacing(aside, *bytes); !written)
            return std::unexpected(written.error());
        return aside;
    }

}

std::expected<AppSettings, std::string> load_settings(const platform::Folders& folders)
{
    auto path = settings_path(folders);
    if (!path)
        return std::unexpected(path.error());
    if (!base::metadata_readable(*path))
        return app_settings_default();
    auto text = base::read_text_file(*path);
    if (!text)
        return std::unexpected(text.error());
    auto record = appsettings_deserialize_text(*text);
    if (!record)
        return std::unexpected(record.error());
    normalize_decoded_settings(*record);
    return record;
}

StartupSettings load_settings_at_start(
    const platform::Folders& folders, const platform::Clock& clock)
{
    StartupSettings result;
    auto path = settings_path(folders);
    result.first_run = path && !base::metadata_readable(*path);
    if (auto loaded = load_settings(folders)) {
        result.record = std::move(*loaded);
    } else {
        result.record = app_settings_default();
        std::string kept = "no copy kept";
        if (path && base::metadata_readable(*path)) {
            auto aside = keep_aside(*path, clock);
            kept = aside ? "kept a copy as " + aside->string() : "could not keep a copy: " + aside.error();
        }
        base::stderr_line(fmt::format(
            "[settings] settings.json could not be loaded ({}); {}; running on the defaults\n",
            loaded.error(), kept));
    }
    if (result.first_run && !folder_is_set(result.record.save_dir)) {
        if (OptionalFolder folder = default_save_dir(folders)) {
            std::error_code ignored;
            fs::create_directories(*folder, ignored);
            result.record.save_dir = std::move(folder);
            if (auto written = write_settings(folders, result.record); !written)
                base::stderr_line(fmt::format(
                    "[settings] first-run save_dir init failed: {}\n", written.error()));
        }
    }
    return result;
}

}
