#include "sync/face.h"
#include "sync/versions_folder.h"

#include "base/atomic_file.h"
#include "base/logs.h"
#include "sync/shared_folders.h"
#include "sync/sync_service.h"

#include <fmt/format.h>
#include <cstring>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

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

void list_versions_files(const fs::path& dir, std::vector<commands::DeletedFile>& out)
{
    std::error_code error;
    fs::directory_iterator entries(dir, error);
    if (error)
        return;
    for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            return;
        const auto& path = it->path();
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            list_versions_files(path, out);
        else if (S_ISREG(info.st_mode) && is_capture_file_type(path))
            out.push_back({ path_text(path), path_text(path.filename()), std::uint64_t(info.st_size), modified_ms(info.st_mtim.tv_sec, info.st_mtim.tv_nsec) });
    }
}

VersionsSnapshot versions_snapshot(const fs::path& save_folder)
{
    auto versions = save_folder / versions_folder_name;
    std::vector<commands::DeletedFile> files;
    list_versions_files(versions, files);
    VersionsSnapshot snapshot;
    auto prefix = path_text(versions) + "/";
    for (const auto& file : files)
        if (file.path.starts_with(prefix))
            snapshot[file.path.substr(prefix.size())] = file.modified;
    return snapshot;
}

std::optional<fs::path> guard_baseline_path(const SyncEnv& env)
{
    return env.local_data ? std::optional(*env.local_data / "sync_guard_baseline.json") : std::nullopt;
}

void save_guard_baseline(const SyncEnv& env, const VersionsSnapshot& snapshot)
{
    auto path = guard_baseline_path(env);
    if (!path)
        return;
    (void)base::write_file_replacing(*path, nlohmann::json(snapshot).dump());
}

std::optional<VersionsSnapshot> load_guard_baseline(const SyncEnv& env)
{
    auto path = guard_baseline_path(env);
    if (!path)
        return std::nullopt;
    auto bytes = base::read_whole_file(*path);
    if (!bytes)
        return std::nullopt;
    auto parsed = nlohmann::json::parse(*bytes, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    VersionsSnapshot snapshot;
    for (const auto& [key, value] : parsed.items()) {
        if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<std::int64_t>() >= 0))
            return std::nullopt;
        snapshot[key] = value.get<std::uint64_t>();
    }
    return snapshot;
}

void prune_empty_dirs(const fs::path& dir)
{
    std::error_code error;
    fs::directory_iterator entries(dir, error);
    if (error)
        return;
    std::vector<fs::path> folders;
    for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            folders.push_back(it->path());
    }
    for (const auto& folder : folders) {
        prune_empty_dirs(folder);
        ::rmdir(folder.c_str());
    }
}

namespace {

    // Whether every component of `relative` below `root` that exists is a
    // real folder (the last may be missing or, with `file_last`, a regular
    // file).
    bool no_links_below(const fs::path& root, const fs::path& relative, bool file_last)
    {
        fs::path at = root;
        auto last = std::prev(relative.end());
        for (auto part = relative.begin(); part != relative.end(); ++part) {
            at /= *part;
            struct stat info {};
            if (::lstat(at.c_str(), &info) != 0)
                return errno == ENOENT && !(file_last && part == last);
            bool ok = part == last && file_last ? S_ISREG(info.st_mode) : S_ISDIR(info.st_mode);
            if (!ok)
                return false;
        }
        return true;
    }

    std::expected<void, std::string> copy_to_new(const fs::path& source, const fs::path& target)
    {
        int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (in < 0)
            return std::unexpected(std::string(std::strerror(errno)));
        auto temporary = target.parent_path() / (".restore-" + std::to_string(::getpid()) + "-" + target.filename().string());
        int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (out < 0) {
            ::close(in);
            return std::unexpected(std::string(std::strerror(errno)));
        }
        char buffer[1 << 16];
        ssize_t got = 0;
        bool ok = true;
        while (ok && (got = ::read(in, buffer, sizeof buffer)) != 0) {
            if (got < 0) {
                ok = errno == EINTR;
                continue;
            }
            ok = base::write_all(out, std::string_view(buffer, std::size_t(got))).has_value();
        }
        ok = ::fsync(out) == 0 && ok;
        ::close(in);
        ::close(out);
        // Into place only where no entry of that name exists.
        if (ok && ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return {};
        int error = ok ? errno : EIO;
        ::unlink(temporary.c_str());
        return std::unexpected(error == EEXIST ? std::string("exists") : std::string(std::strerror(error)));
    }

}

std::expected<fs::path, std::string> restore_version(const fs::path& save_folder, std::string_view text)
{
    fs::path relative(std::string { text });
    bool below = !relative.empty() && relative.is_relative() && relative.has_filename();
    for (const auto& part : relative)
        below = below && part != "..";
    if (!below)
        return std::unexpected(std::string("not a path below the versions folder"));
    relative = relative.lexically_normal();
    auto versions = save_folder / versions_folder_name;
    if (!no_links_below(save_folder, fs::path(versions_folder_name) / relative, true))
        return std::unexpected(std::string("not a file of the versions folder"));
    if (!no_links_below(save_folder, relative.parent_path(), false))
        return std::unexpected(std::string("the place to restore to holds a link"));
    std::error_code error;
    fs::create_directories(save_folder / relative.parent_path(), error);
    auto stem = relative.stem().string();
    auto extension = relative.extension().string();
    for (int copy = 1; copy <= 100; ++copy) {
        auto name = copy == 1 ? relative.filename().string() : fmt::format("{} ({}){}", stem, copy, extension);
        auto target = save_folder / relative.parent_path() / name;
        auto copied = copy_to_new(versions / relative, target);
        if (copied)
            return target;
        if (copied.error() != "exists")
            return std::unexpected(copied.error());
    }
    return std::unexpected(std::string("no free name"));
}

}
