#include "app/run_marker.h"

#include <ctime>
#include <fmt/format.h>
#include <fstream>
#include <system_error>

namespace orvane::app {

namespace fs = std::filesystem;

std::optional<fs::path> run_marker_path(const platform::Folders& folders)
{
    auto roaming = folders.roaming_data();
    if (!roaming)
        return std::nullopt;
    return *roaming / run_marker_file;
}

std::string rfc3339_local(std::chrono::system_clock::time_point when)
{
    std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local {};
    ::localtime_r(&seconds, &local);
    char stamp[32] {};
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    long offset_minutes = local.tm_gmtoff / 60;
    char sign = offset_minutes < 0 ? '-' : '+';
    offset_minutes = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    return fmt::format("{}{}{:02}:{:02}", stamp, sign, offset_minutes / 60, offset_minutes % 60);
}

void RunMarker::write(const std::optional<fs::path>& path, const platform::Clock& clock)
{
    if (!path)
        return;
    std::error_code error;
    if (fs::exists(fs::symlink_status(*path, error)))
        m_previous_run_unclean = true;
    fs::create_directories(path->parent_path(), error);
    std::ofstream file(*path, std::ios::binary | std::ios::trunc);
    file << rfc3339_local(clock.wall_now());
}

void RunMarker::remove(const std::optional<fs::path>& path)
{
    if (!path)
        return;
    std::error_code ignored;
    fs::remove(*path, ignored);
}

}
