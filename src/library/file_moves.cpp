#include "library/file_moves.h"

#include "base/logs.h"
#include "platform/file_ops.h"
#include "settings/face.h"

#include <fmt/format.h>

namespace orvane::library {

namespace fs = std::filesystem;

namespace {

    using platform::FileError;

    std::string candidate_name(const std::string& stem, const std::optional<std::string>& ext, int n)
    {
        return ext ? fmt::format("{} ({}).{}", stem, n, *ext) : fmt::format("{} ({})", stem, n);
    }

    std::string file_name_of(const fs::path& path)
    {
        auto name = path.filename().string();
        if (name.empty() || settings::path_text(name) != name)
            return "file";
        return name;
    }

    // Tries free names until one can be taken: another writer may take a
    // name between the existence test and the rename, and that name is then
    // passed over rather than replaced.
    template<class Take>
    std::expected<fs::path, std::string> take_free_name(const fs::path& folder, const std::string& name, Take take)
    {
        for (int attempt = 0; attempt < 8; ++attempt) {
            auto target = unique_dest_path(folder, name);
            if (!target)
                return std::unexpected(std::string("all names taken: ") + name);
            auto taken = take(*target);
            if (taken)
                return *target;
            if (taken.error().kind != FileError::Kind::exists)
                return std::unexpected(taken.error().text);
        }
        return std::unexpected(std::string("all names taken: ") + name);
    }

}

std::optional<fs::path> unique_dest_path(const fs::path& folder, const std::string& name)
{
    auto first = folder / name;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(first, ec)))
        return first;
    fs::path as_path { name };
    auto ext = settings::path_extension(as_path);
    auto stem = settings::path_stem(as_path);
    if (settings::path_text(stem) != stem)
        stem = "file";
    if (ext && settings::path_text(*ext) != *ext)
        ext.reset();
    for (int n = 2; n <= 99999; ++n) {
        auto candidate = folder / candidate_name(stem, ext, n);
        if (!fs::exists(fs::symlink_status(candidate, ec)))
            return candidate;
    }
    return std::nullopt;
}

std::expected<std::pair<fs::path, MoveOutcome>, std::string> move_into(const fs::path& from, const fs::path& folder)
{
    auto name = file_name_of(from);
    bool crossed = false;
    auto renamed = take_free_name(folder, name, [&](const fs::path& target) -> std::expected<void, FileError> {
        auto done = platform::rename_no_replace(from, target);
        if (!done && done.error().kind == FileError::Kind::cross_device) {
            crossed = true;
            return platform::copy_file_new(from, target);
        }
        return done;
    });
    if (!renamed)
        return std::unexpected(renamed.error());
    if (!crossed)
        return std::pair { *renamed, MoveOutcome::moved };
    std::error_code ec;
    if (!fs::remove(from, ec) || ec)
        return std::pair { *renamed, MoveOutcome::copied_source_kept };
    return std::pair { *renamed, MoveOutcome::moved };
}

std::expected<fs::path, std::string> copy_into(const fs::path& from, const fs::path& folder)
{
    return take_free_name(folder, file_name_of(from),
        [&](const fs::path& target) { return platform::copy_file_new(from, target); });
}

std::expected<ImportResult, std::string> import_paths(
    Library& library, const std::vector<std::string>& paths, const std::optional<std::string>& subdir, TransferMode mode)
{
    auto save_dir = library.save_dir();
    if (!save_dir)
        return std::unexpected(save_dir.error());
    auto name = settings::sanitize_subdir(subdir);
    fs::path dest = name ? *save_dir / *name : *save_dir;
    std::error_code ec;
    fs::create_directories(dest, ec);
    if (ec)
        return std::unexpected(ec.message());
    ImportResult result;
    for (const auto& text : paths) {
        fs::path source { text };
        std::error_code kind_ec;
        auto status = fs::status(source, kind_ec);
        if (!fs::is_regular_file(status)) {
            if (!kind_ec && fs::exists(status))
                ++result.failed;
            continue;
        }
        if (settings::lies_within(source, *save_dir))
            continue;
        bool move = mode == TransferMode::move
            || (mode == TransferMode::automatic && platform::same_file_system(source, dest));
        std::expected<fs::path, std::string> placed = std::unexpected(std::string());
        if (move) {
            auto moved = move_into(source, dest);
            if (moved) {
                placed = moved->first;
                if (moved->second == MoveOutcome::copied_source_kept)
                    base::stderr_line("[import] copied, but the source could not be deleted: " + text);
            } else {
                placed = std::unexpected(moved.error());
            }
        } else {
            placed = copy_into(source, dest);
        }
        if (!placed) {
            ++result.failed;
            continue;
        }
        ++result.imported;
        if (settings::is_image_path(*placed)) {
            library.spawn_index_file(settings::path_text(*placed));
            ++result.images;
        }
    }
    library.bump_rev();
    return result;
}

std::expected<std::uint64_t, std::string> move_captures(
    Library& library, const std::vector<std::string>& paths, const std::string& dest)
{
    fs::path folder { dest };
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return std::unexpected(std::string(library.language().pick("移動先フォルダが見つかりません", "Destination folder not found")));
    for (const auto& text : paths)
        if (!library.admits(text))
            return std::unexpected(library.outside_text(text));
    std::uint64_t moved = 0;
    for (const auto& text : paths) {
        fs::path source { text };
        std::error_code kind_ec;
        if (!fs::is_regular_file(source, kind_ec))
            continue;
        if (fs::path(source).parent_path().lexically_normal() / "" == (folder.lexically_normal() / ""))
            continue;
        auto done = move_into(source, folder);
        if (!done)
            continue;
        if (done->second == MoveOutcome::copied_source_kept)
            base::stderr_line("[move] copied, but the source could not be deleted: " + text);
        ++moved;
    }
    if (moved > 0)
        library.bump_rev();
    return moved;
}

}
