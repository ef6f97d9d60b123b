#include "image/save/edited_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <random>
#include <utility>
#include <sys/stat.h>

namespace orvane::image::save {

std::optional<FileStamp> file_stamp(const fs::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return FileStamp {
        .size = std::uint64_t(info.st_size),
        .modified_ns = std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
    };
}

void EditedCopies::remember(const fs::path& path)
{
    auto stamp = file_stamp(path);
    if (!stamp)
        return;
    std::lock_guard lock(m_mutex);
    m_stamps.insert_or_assign(path.string(), *stamp);
}

bool EditedCopies::unchanged(const fs::path& path) const
{
    auto current = file_stamp(path);
    if (!current)
        return false;
    std::lock_guard lock(m_mutex);
    auto found = m_stamps.find(path.string());
    return found != m_stamps.end() && found->second == *current;
}

bool EditedCopies::holds(const fs::path& path) const
{
    std::lock_guard lock(m_mutex);
    return m_stamps.contains(path.string());
}

std::string EditorOpenings::grant(const fs::path& path, std::function<void()> on_held)
{
    std::random_device random;
    std::string token;
    for (int i = 0; i < 4; ++i)
        token += fmt::format("{:08x}", std::uint32_t(random()));
    std::lock_guard lock(m_mutex);
    if (m_grants.size() >= m_capacity) {
        auto oldest = std::min_element(m_grants.begin(), m_grants.end(),
            [](const auto& a, const auto& b) { return a.second.serial < b.second.serial; });
        m_grants.erase(oldest);
    }
    m_grants.insert_or_assign(token, Grant { path.string(), ++m_serial, std::move(on_held) });
    return token;
}

bool EditorOpenings::admits(const fs::path& path, std::string_view token) const
{
    if (token.empty())
        return false;
    std::lock_guard lock(m_mutex);
    auto found = m_grants.find(token);
    return found != m_grants.end() && found->second.path == path.string();
}

void EditorOpenings::held(const fs::path& path, std::string_view token)
{
    std::function<void()> run;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_grants.find(token);
        if (found == m_grants.end() || found->second.path != path.string())
            return;
        run = std::exchange(found->second.on_held, {});
    }
    if (run)
        run();
}

}
