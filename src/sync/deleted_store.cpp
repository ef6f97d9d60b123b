#include "sync/deleted_store.h"

#include "sync/face.h"
#include "sync/shared_folders.h"
#include "sync/versions_folder.h"

#include <algorithm>
#include <thread>
#include <unistd.h>

namespace orvane::sync {

std::vector<commands::DeletedFile> list_deleted(const SyncEnv& env)
{
    std::vector<commands::DeletedFile> files;
    auto folder = env.primary_save_dir();
    if (!folder)
        return files;
    list_versions_files(*folder / versions_folder_name, files);
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.modified > b.modified; });
    return files;
}

void rescan_and_override(const SyncRest& rest, const SyncConn& conn, std::string_view folder_id)
{
    rest.rescan(conn, folder_id);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    (void)rest.post(conn, "db/override?folder=" + query_value(folder_id), JsonObject::object());
}

std::expected<std::uint32_t, std::string> restore_deleted(const SyncEnv& env, const SyncRest& rest,
    const std::function<std::expected<SyncConn, std::string>()>& ready, const std::vector<std::string>& paths)
{
    auto folder = env.primary_save_dir();
    if (!folder)
        return std::unexpected(folder.error());
    auto versions = path_text(*folder / versions_folder_name) + "/";
    std::uint32_t restored = 0;
    for (const auto& path : paths) {
        if (!path.starts_with(versions))
            continue;
        auto copied = restore_version(*folder, path.substr(versions.size()));
        if (!copied)
            continue;
        if (env.index_file)
            env.index_file(copied->string());
        ++restored;
    }
    if (auto conn = ready ? ready() : std::unexpected(std::string()))
        rescan_and_override(rest, *conn, captures_folder_id);
    if (env.bump_library_rev)
        env.bump_library_rev();
    return restored;
}

std::expected<std::uint32_t, std::string> purge_deleted(const SyncEnv& env)
{
    auto folder = env.primary_save_dir();
    if (!folder)
        return std::unexpected(folder.error());
    auto versions = *folder / versions_folder_name;
    std::error_code error;
    if (!fs::is_directory(versions, error))
        return 0u;
    std::vector<commands::DeletedFile> files;
    list_versions_files(versions, files);
    std::uint32_t purged = 0;
    for (const auto& file : files)
        if (::unlink(file.path.c_str()) == 0)
            ++purged;
    prune_empty_dirs(versions);
    if (env.bump_library_rev)
        env.bump_library_rev();
    return purged;
}

}
