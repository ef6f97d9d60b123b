#include "settings/save_folder.h"

#include "base/text_helpers.h"

#include "json/text.h"
#include "shell/handed_paths.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace orvane::settings {

namespace {

    bool set_and_not_empty(const std::optional<fs::path>& folder) { return folder && !folder->empty(); }

    std::expected<fs::path, std::string> primary_of(const SaveFolderFields& fields, const platform::Folders& folders)
    {
        if (set_and_not_empty(fields.save_dir))
            return *fields.save_dir;
        auto local = folders.local_data();
        if (!local)
            return std::unexpected("Failed to resolve app local data dir: " + local.error());
        return *local / "captures";
    }

    constexpr std::array<std::string_view, 11> image_extensions
        = { "png", "jpg", "jpe", "jpeg", "jfif", "bmp", "gif", "tiff", "webp", "avif", "jxl" };
    constexpr std::array<std::string_view, 6> video_extensions = { "mp4", "m4v", "mov", "mkv", "avi", "webm" };

    template<std::size_t N> bool extension_in(const fs::path& path, const std::array<std::string_view, N>& table)
    {
        auto ext = path_extension(path);
        if (!ext || !json::is_well_formed_utf8(*ext))
            return false;
        auto lower = base::ascii_lower(*ext);
        return std::find(table.begin(), table.end(), lower) != table.end();
    }

}

std::expected<fs::path, std::string> active_save_dir(const SaveFolderFields& fields, const platform::Folders& folders)
{
    if (fields.save_slot == 3 && set_and_not_empty(fields.save_dir_3))
        return *fields.save_dir_3;
    if (fields.save_slot == 2 && set_and_not_empty(fields.save_dir_2))
        return *fields.save_dir_2;
    return primary_of(fields, folders);
}

std::expected<fs::path, std::string> primary_save_dir(const SaveFolderFields& fields, const platform::Folders& folders)
{
    return primary_of(fields, folders);
}

std::optional<std::string> path_extension(const fs::path& path)
{
    auto name = path.filename().string();
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return std::nullopt;
    return name.substr(dot + 1);
}

std::string path_stem(const fs::path& path)
{
    auto name = path.filename().string();
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return name;
    return name.substr(0, dot);
}

bool is_image_path(const fs::path& path) { return extension_in(path, image_extensions); }
bool is_video_path(const fs::path& path) { return extension_in(path, video_extensions); }
bool is_library_path(const fs::path& path) { return is_image_path(path) || is_video_path(path); }
bool is_capture_path(const fs::path& path) { return is_library_path(path) && !path.filename().string().starts_with('.'); }

std::string trim_space(std::string_view text) { return std::string(base::trim_white_space(text)); }

std::optional<std::string> sanitize_subdir(const std::optional<std::string>& subdir)
{
    if (!subdir)
        return std::nullopt;
    auto name = trim_space(*subdir);
    if (name.empty() || name.starts_with('.') || name.find('/') != std::string::npos
        || name.find('\\') != std::string::npos || name.find("..") != std::string::npos || has_control_character(name))
        return std::nullopt;
    return name;
}

std::string path_text(const fs::path& path) { return json::to_valid_utf8(path.native()); }

std::optional<std::uint64_t> unix_ms(fs::file_time_type time)
{
    auto system = std::chrono::file_clock::to_sys(time);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(system.time_since_epoch()).count();
    if (ms < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(ms);
}

bool lies_within(const fs::path& inner, const fs::path& folder)
{
    std::error_code ec;
    auto canon_folder = fs::canonical(folder, ec);
    if (ec)
        canon_folder = folder;
    auto canon_inner = fs::canonical(inner, ec);
    if (ec)
        canon_inner = fs::weakly_canonical(inner, ec);
    if (ec)
        canon_inner = inner;
    return shell::path_is_within(canon_inner, canon_folder);
}

bool stays_within(const fs::directory_entry& entry, const fs::path& root)
{
    std::error_code ec;
    if (!entry.is_symlink(ec))
        return true;
    auto target = fs::canonical(entry.path(), ec);
    return !ec && lies_within(target, root);
}

bool is_system_folder(const fs::path& folder)
{
    std::error_code ec;
    auto resolved = fs::weakly_canonical(folder, ec);
    if (ec)
        resolved = folder.lexically_normal();
    auto part = resolved.begin();
    if (part == resolved.end() || *part != "/")
        return false;
    if (++part == resolved.end() || part->empty())
        return true;
    const std::string top = part->string();
    if (top == "var") {
        ++part;
        return part == resolved.end() || part->empty() || *part != "tmp";
    }
    static constexpr std::string_view system_tops[] = { "etc", "usr", "bin", "sbin", "boot", "dev", "proc", "sys", "run" };
    return top.starts_with("lib") || std::find(std::begin(system_tops), std::end(system_tops), top) != std::end(system_tops);
}

std::string_view system_folder_refusal(bool english)
{
    return english ? "A folder of the system cannot be the save folder" : "システムのフォルダは保存フォルダにできません";
}

bool has_control_character(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

std::expected<void, std::string> for_each_entry(
    const fs::path& folder, const std::function<void(const fs::directory_entry&)>& visit)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return std::unexpected(ec.message());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        visit(*it);
    }
    return {};
}

}
