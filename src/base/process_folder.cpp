#include "base/process_folder.h"

#include <fmt/format.h>

#include <charconv>

namespace orvane::base {

namespace fs = std::filesystem;

std::optional<std::uint32_t> process_of_folder(std::string_view name, std::string_view prefix)
{
    if (!name.starts_with(prefix))
        return std::nullopt;
    auto digits = name.substr(prefix.size());
    std::uint32_t pid = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return pid;
}

ProcessFolder::ProcessFolder(Temporary temporary, std::string prefix, std::uint32_t pid)
    : m_temporary(std::move(temporary))
    , m_name(fmt::format("{}{}", prefix, pid))
{
}

ProcessFolder::~ProcessFolder()
{
    std::lock_guard lock(m_mutex);
    if (!m_made)
        return;
    std::error_code ignored;
    fs::remove_all(*m_made, ignored);
}

std::expected<fs::path, std::string> ProcessFolder::path()
{
    std::lock_guard lock(m_mutex);
    if (m_made)
        return *m_made;
    if (!m_temporary)
        return std::unexpected(std::string("no temporary folder"));
    auto temporary = m_temporary();
    if (!temporary)
        return std::unexpected(temporary.error());
    auto folder = *temporary / m_name;
    std::error_code error;
    fs::create_directory(folder, error);
    // What stands there must be a folder of ours, never a link to elsewhere.
    if (!error && (fs::is_symlink(folder, error) || !fs::is_directory(folder, error)))
        error = std::make_error_code(std::errc::not_a_directory);
    if (error)
        return std::unexpected(fmt::format("{}: {}", folder.string(), error.message()));
    fs::permissions(folder, fs::perms::owner_all, error);
    m_made = folder;
    return folder;
}

std::size_t ProcessFolder::sweep(
    const fs::path& temporary, std::string_view prefix, const std::function<bool(std::uint32_t pid)>& alive)
{
    std::size_t removed = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(temporary, error)) {
        auto pid = process_of_folder(entry.path().filename().string(), prefix);
        std::error_code kind;
        if (!pid || entry.is_symlink(kind) || !entry.is_directory(kind) || alive(*pid))
            continue;
        std::error_code gone;
        if (fs::remove_all(entry.path(), gone) > 0 && !gone)
            ++removed;
    }
    return removed;
}

}
