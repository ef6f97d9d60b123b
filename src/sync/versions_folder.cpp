#include "sync/face.h"

#include "base/logs.h"
#include "sync/sync_service.h"

#include <fmt/format.h>

#include <sys/stat.h>

namespace orvane::sync {

bool versions_name_in_use(const std::filesystem::path& folder, std::string_view file_name)
{
    if (file_name.empty())
        return false;
    struct stat info {};
    auto kept = folder / versions_folder_name / std::filesystem::path(std::string(file_name));
    if (::lstat(kept.c_str(), &info) != 0)
        return false;
    base::geom_log(fmt::format("[name] reuse of a name present in .stversions: {}",
        (folder / std::filesystem::path(std::string(file_name))).string()));
    return true;
}

void note_library_change(const commands::StateRegistry& states, const std::filesystem::path& path)
{
    if (auto* service = states.get<SyncService>())
        service->library_changed(path);
}

}
