#include "settings/legacy_move.h"

#include "settings/settings_store.h"

#include "base/logs.h"

#include <fmt/format.h>


namespace orvane::settings {

namespace fs = std::filesystem;

namespace {

    std::expected<void, std::string> copy_entry(
        const fs::path& source, fs::file_status status, const fs::path& target)
    {
        if (fs::is_symlink(status))
            return {};
        if (fs::is_directory(status))
            return copy_dir_recursive(source, target);
        if (!fs::is_regular_file(status))
            return {};
        // A file already there is newer than the old installation's: keep it.
        // Something else of that name (a folder) is an error.
        std::error_code error;
        fs::copy_file(source, target, fs::copy_options::skip_existing, error);
        if (error)
            return std::unexpected(error.message());
        return {};
    }

}

std::expected<void, std::string> copy_dir_recursive(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    fs::create_directories(to, error);
    if (error)
        return std::unexpected(error.message());
    fs::directory_iterator entries(from, error);
    if (error)
        return std::unexpected(error.message());
    for (auto it = fs::begin(entries); it != fs::end(entries); it.increment(error)) {
        if (error)
            return std::unexpected(error.message());
        fs::file_status status = it->symlink_status(error);
        if (error)
            return std::unexpected(error.message());
        if (auto copied = copy_entry(it->path(), status, to / it->path().filename()); !copied)
            return copied;
    }
    if (error)
        return std::unexpected(error.message());
    return {};
}

void migrate_legacy_app_data(const platform::Folders& folders)
{
    auto current = folders.local_data();
    if (!current || !current->has_parent_path())
        return;
    const fs::path legacy = current->parent_path() / legacy_app_identifier;
    if (base::metadata_readable(*current / settings_file_name) || !base::metadata_readable(legacy / settings_file_name))
        return;
    std::error_code error;
    fs::create_directories(*current, error);
    if (error) {
        base::stderr_line(fmt::format("[migrate] could not create new app dir: {}\n", error.message()));
        return;
    }
    fs::directory_iterator entries(legacy, error);
    if (error) {
        base::stderr_line(fmt::format("[migrate] could not read legacy app dir: {}\n", error.message()));
        return;
    }
    for (auto it = fs::begin(entries); it != fs::end(entries); it.increment(error)) {
        if (error)
            break;
        std::error_code entry_error;
        fs::file_status status = it->symlink_status(entry_error);
        const fs::path name = it->path().filename();
        // The web view's own data belongs to the old installation.
        if (entry_error || name == "EBWebView")
            continue;
        auto copied = copy_entry(it->path(), status, *current / name);
        if (!copied)
            base::stderr_line(fmt::format(
                "[migrate] copy {} failed (continuing): {}\n", name.string(), copied.error()));
    }
    base::stderr_line(fmt::format(
        "[migrate] migrated legacy appdata (excl. EBWebView) {} -> {}\n", legacy.string(), current->string()));
}

}
