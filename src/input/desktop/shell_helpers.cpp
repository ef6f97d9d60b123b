#include "input/desktop/shell_helpers.h"

#include "base/text_helpers.h"
#include "platform/os_error.h"
#include "settings/face.h"

#include <fmt/format.h>

#include <sys/stat.h>

namespace orvane::input {

namespace {

    constexpr std::string_view k_missing_file = "ファイルが見つかりません";

    bool ends_with_desktop_entry(const fs::path& path)
    {
        auto name = base::ascii_lower(path.filename().string());
        return name.ends_with(".desktop");
    }

    bool has_execute_bit(const fs::path& path)
    {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111) != 0;
    }

}

std::expected<fs::path, std::string> check_page_path(std::string_view text, const std::optional<std::string>& token,
    PathUse use, HelperFolders& folders, platform::FileManager& file_manager)
{
    if (text.starts_with('-'))
        return std::unexpected(fmt::format("refused path \"{}\": a path may not begin with \"-\"", text));
    fs::path path(text);
    if (!path.is_absolute())
        return std::unexpected(fmt::format("refused path \"{}\": not an absolute path", text));
    path = path.lexically_normal();
    std::error_code error;
    const bool exists = fs::exists(path, error);
    if (!exists && use == PathUse::open)
        return std::unexpected(std::string("ShellExecute failed (2)"));
    if (!exists && use == PathUse::show_existing)
        return std::unexpected(std::string(k_missing_file));
    if (auto admitted = folders.admit(path, token); !admitted)
        return std::unexpected(std::move(admitted.error()));
    if (use != PathUse::open || fs::is_directory(path, error))
        return path;
    if (ends_with_desktop_entry(path) || has_execute_bit(path) || file_manager.runs_as_program(path))
        return std::unexpected(fmt::format("refused path \"{}\": the desktop would run it as a program", text));
    return path;
}

ShellHelpers::ShellHelpers(ShellHelperSeams seams)
    : m_seams(std::move(seams))
{
}

std::expected<void, std::string> ShellHelpers::open_save_folder()
{
    auto folder = m_seams.folders->active_save_dir();
    if (!folder)
        return std::unexpected(folder.error());
    std::error_code error;
    fs::create_directories(*folder, error);
    if (error)
        return std::unexpected(platform::os_error_text(error.value()));
    return m_seams.file_manager.show_folder(*folder);
}

std::expected<void, std::string> ShellHelpers::reveal_in_folder(std::string_view text, const std::optional<std::string>& token)
{
    fs::path path(text);
    if (text.empty() || path.relative_path().empty())
        return std::unexpected(std::string("no parent directory"));
    auto checked = check_page_path(text, token, PathUse::show, *m_seams.folders, m_seams.file_manager);
    if (!checked)
        return std::unexpected(checked.error());
    return m_seams.file_manager.show_item(*checked);
}

std::expected<void, std::string> ShellHelpers::open_path_default(std::string_view text, const std::optional<std::string>& token)
{
    auto checked = check_page_path(text, token, PathUse::open, *m_seams.folders, m_seams.file_manager);
    if (!checked)
        return std::unexpected(checked.error());
    return m_seams.file_manager.open_default(*checked);
}

std::expected<void, std::string> ShellHelpers::show_file_properties(std::string_view text, const std::optional<std::string>& token)
{
    auto checked = check_page_path(text, token, PathUse::show_existing, *m_seams.folders, m_seams.file_manager);
    if (!checked)
        return std::unexpected(checked.error());
    return m_seams.file_manager.show_item_properties(*checked);
}

std::expected<void, std::string> ShellHelpers::open_third_party_notices()
{
    for (const auto& candidate : m_seams.folders->notices_candidates()) {
        std::error_code error;
        if (!fs::is_regular_file(candidate, error))
            continue;
        if (m_seams.file_manager.runs_as_program(candidate) || has_execute_bit(candidate))
            return std::unexpected(fmt::format("refused path \"{}\": the desktop would run it as a program",
                candidate.string()));
        return m_seams.file_manager.open_default(candidate);
    }
    return std::unexpected(
        std::string(m_seams.folders->english() ? "License notices file not found" : "ライセンス表記ファイルが見つかりません"));
}

}
