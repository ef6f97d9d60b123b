#include "platform/folders.h"

#include "platform/os_error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvane::platform {

namespace {

    using PathResult = std::expected<std::filesystem::path, std::string>;

    // An XDG variable counts only when it holds an absolute path; relative values
    // are ignored, as the base directory rules require.
    std::optional<std::filesystem::path> absolute_variable(
        const Environment& environment, std::string_view name)
    {
        auto value = environment.get(name);
        if (!value || value->empty() || value->front() != '/')
            return std::nullopt;
        return std::filesystem::path(*value);
    }

    // Parses one `XDG_PICTURES_DIR="$HOME/Pictures"` style value of user-dirs.dirs:
    // either "$HOME/..." or an absolute path, with backslash escapes.
    std::optional<std::filesystem::path> parse_user_dir_value(
        std::string_view value, const std::filesystem::path& home)
    {
        if (value.size() < 2 || value.front() != '"')
            return std::nullopt;
        value.remove_prefix(1);
        std::string unescaped;
        bool closed = false;
        for (size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '"') {
                closed = true;
                break;
            }
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            unescaped += value[i];
        }
        if (!closed)
            return std::nullopt;
        if (unescaped.starts_with("$HOME")) {
            auto rest = std::string_view(unescaped).substr(5);
            if (!rest.empty() && rest.front() != '/')
                return std::nullopt;
            while (!rest.empty() && rest.front() == '/')
                rest.remove_prefix(1);
            return rest.empty() ? home : home / rest;
        }
        if (unescaped.starts_with('/'))
            return std::filesystem::path(unescaped);
        return std::nullopt;
    }

    PathResult below(PathResult base, std::string_view name)
    {
        if (!base)
            return base;
        return *base / name;
    }

    class LinuxFolders final : public Folders {
    public:
        LinuxFolders(const Environment& environment, std::string identifier)
            : m_environment(environment)
            , m_identifier(std::move(identifier))
        {
        }

        PathResult local_data() const override
        {
            return below(base_folder("XDG_DATA_HOME", ".local/share"), m_identifier);
        }

        PathResult roaming_data() const override
        {
            return below(base_folder("XDG_CONFIG_HOME", ".config"), m_identifier);
        }

        PathResult temporary() const override
        {
            auto base = absolute_variable(m_environment, "TMPDIR").value_or("/tmp");
            auto uid = ::geteuid();
            auto folder = base / fmt::format("orvane-{}", uid);
            if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
                return std::unexpected(
                    fmt::format("cannot create {}: {}", folder.string(), os_message(errno)));
            // Open without following a link, then check what was opened: a folder
            // planted by someone else (or a link to one) is refused.
            int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                return std::unexpected(fmt::format("cannot open {}: {}", folder.string(), os_message(errno)));
            struct stat info { };
            int stat_result = ::fstat(fd, &info);
            int stat_error = errno;
            std::string error;
            if (stat_result != 0)
                error = fmt::format("cannot examine {}: {}", folder.string(), os_message(stat_error));
            else if (info.st_uid != uid)
                error = fmt::format("{} belongs to another user", folder.string());
            else if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
                error = fmt::format("cannot restrict {}: {}", folder.string(), os_message(errno));
            ::close(fd);
            if (!error.empty())
                return std::unexpected(error);
            return folder;
        }

        PathResult pictures() const override
        {
            auto home = home_folder();
            if (!home)
                return std::unexpected(home.error());
            auto config = absolute_variable(m_environment, "XDG_CONFIG_HOME").value_or(*home / ".config");
            std::ifstream file(config / "user-dirs.dirs");
            std::optional<std::filesystem::path> found;
            for (std::string line; std::getline(file, line);) {
                std::string_view view(line);
                while (!view.empty() && (view.front() == ' ' || view.front() == '\t'))
                    view.remove_prefix(1);
                constexpr std::string_view key = "XDG_PICTURES_DIR=";
                if (view.starts_with(key)) {
                    // The last assignment wins, as when the file is sourced by a shell.
                    if (auto path = parse_user_dir_value(view.substr(key.size()), *home))
                        found = path;
                }
            }
            return found.value_or(*home / "Pictures");
        }

        PathResult executable() const override
        {
            std::error_code error;
            auto path = std::filesystem::read_symlink("/proc/self/exe", error);
            if (error)
                return std::unexpected(fmt::format("cannot read /proc/self/exe: {}", error.message()));
            return path;
        }

    private:
        PathResult home_folder() const
        {
            if (auto home = absolute_variable(m_environment, "HOME"))
                return *home;
            // No usable HOME: fall back to the account database.
            std::vector<char> buffer(16384);
            struct passwd entry { };
            struct passwd* result = nullptr;
            if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result
                && result->pw_dir && result->pw_dir[0] == '/')
                return std::filesystem::path(result->pw_dir);
            return std::unexpected(std::string("no home folder: HOME is unset and the account has none"));
        }

        PathResult base_folder(std::string_view variable, std::string_view below_home) const
        {
            if (auto base = absolute_variable(m_environment, variable))
                return *base;
            return below(home_folder(), below_home);
        }

        const Environment& m_environment;
        std::string m_identifier;
    };

}

std::unique_ptr<Folders> make_linux_folders(const Environment& environment, std::string identifier)
{
    return std::make_unique<LinuxFolders>(environment, std::move(identifier));
}

}
