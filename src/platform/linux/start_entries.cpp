#include "platform/start_entries.h"

#include "platform/os_error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace orvane::platform {

namespace fs = std::filesystem;

namespace {

    constexpr std::string_view k_task_description
        = "Orvane をサインイン時に自動起動します（アプリ設定の「サインイン時に自動起動」と連動）。";

    void replace_all(std::string& text, std::string_view from, std::string_view to)
    {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }

    std::string read_file(const fs::path& path, bool& ok)
    {
        std::ifstream file(path, std::ios::binary);
        ok = static_cast<bool>(file);
        std::stringstream content;
        if (ok)
            content << file.rdbuf();
        return content.str();
    }

    // The value of `key` in the "[section]" group of a desktop-entry style
    // file (the unit files share the syntax); the first occurrence counts.
    std::optional<std::string> key_value(std::string_view text, std::string_view section, std::string_view key)
    {
        bool in_section = false;
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            std::string_view line = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (line.starts_with('['))
                in_section = line == fmt::format("[{}]", section);
            else if (in_section && line.starts_with(key) && line.substr(key.size()).starts_with('='))
                return std::string(line.substr(key.size() + 1));
            if (end == std::string_view::npos)
                break;
            start = end + 1;
        }
        return std::nullopt;
    }

    std::string reason(const std::error_code& error) { return error.message(); }

    std::expected<void, std::string> remove_if_present(const fs::path& path)
    {
        std::error_code error;
        fs::remove(path, error);
        if (error && error != std::errc::no_such_file_or_directory)
            return std::unexpected(fmt::format("{}: {}", path.string(), reason(error)));
        return {};
    }

    // A session manager that reads a half-written entry would start nothing,
    // so the bytes go to a sibling that replaces the entry only when complete.
    std::expected<void, std::string> write_file_replacing(const fs::path& path, std::string_view bytes)
    {
        fs::path temporary = path;
        temporary += ".tmp";
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0)
            return std::unexpected(os_message(errno));
        int error = 0;
        for (std::string_view rest = bytes; !error && !rest.empty();) {
            ssize_t written = ::write(fd, rest.data(), rest.size());
            if (written < 0 && errno != EINTR)
                error = errno;
            else if (written > 0)
                rest.remove_prefix(static_cast<std::size_t>(written));
        }
        if (!error && ::fsync(fd) != 0)
            error = errno;
        if (::close(fd) != 0 && !error)
            error = errno;
        if (!error && ::rename(temporary.c_str(), path.c_str()) != 0)
            error = errno;
        if (!error)
            return {};
        ::unlink(temporary.c_str());
        return std::unexpected(os_message(error));
    }

    std::expected<void, std::string> write_replacing(const fs::path& path, std::string_view bytes)
    {
        std::error_code error;
        fs::create_directories(path.parent_path(), error);
        if (error)
            return std::unexpected(fmt::format("{}: {}", path.parent_path().string(), reason(error)));
        if (auto written = write_file_replacing(path, bytes); !written)
            return std::unexpected(fmt::format("{}: {}", path.string(), written.error()));
        return {};
    }

    class XdgStartEntries final : public StartEntries {
    public:
        explicit XdgStartEntries(fs::path config_home)
            : m_config_home(std::move(config_home))
        {
        }
        std::optional<std::string> read_run_entry() const override;
        std::expected<void, std::string> write_run_entry(bool enable, const fs::path& executable) const override;
        std::expected<void, std::string> register_task(const fs::path& executable, bool enable) const override;
        bool task_exists() const override;
        std::optional<std::string> task_command() const override;

    private:
        fs::path run_entry_path() const;
        fs::path unit_path() const;
        fs::path unit_link_path() const;

        fs::path m_config_home;
    };

    // A desktop entry's string value: only its own escapes, no quoting.
    std::string desktop_string_value(std::string_view text)
    {
        std::string value;
        for (char c : text) {
            switch (c) {
            case '\\':
                value += "\\\\";
                break;
            case '\n':
                value += "\\n";
                break;
            case '\t':
                value += "\\t";
                break;
            case '\r':
                value += "\\r";
                break;
            default:
                value += c;
            }
        }
        return value;
    }

    // A systemd unit value: "%" starts a specifier, "$" a variable.
    std::string unit_escape(std::string_view text)
    {
        std::string out(text);
        replace_all(out, "%", "%%");
        return out;
    }

}

std::string desktop_exec_argument(std::string_view argument)
{
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return desktop_string_value(quoted);
}

std::string autostart_exec_value(const fs::path& executable)
{
    return desktop_exec_argument(executable.string()) + " --autostart";
}

std::string autostart_entry_text(const fs::path& executable)
{
    // TryExec lets the desktop skip the entry once the program is gone (the
    // package removed), instead of starting a missing file at every sign-in.
    return fmt::format("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Orvane\n"
                       "TryExec={}\n"
                       "Exec={}\n"
                       "Terminal=false\n"
                       "NoDisplay=true\n"
                       "X-GNOME-Autostart-enabled=true\n",
        desktop_string_value(executable.string()), autostart_exec_value(executable));
}

std::string autostart_unit_exec_value(const fs::path& executable)
{
    // Inside double quotes systemd takes C escapes, so "\" and '"' get a
    // backslash; "$" would expand a variable and is doubled.
    std::string quoted = "\"";
    for (char c : unit_escape(executable.string())) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        if (c == '$')
            quoted += '$';
        quoted += c;
    }
    return quoted + "\" --autostart";
}

std::expected<std::string, std::string> autostart_unit_text(const fs::path& executable)
{
    std::string path = executable.string();
    if (path.find_first_of("\n\r") != std::string::npos)
        return std::unexpected(fmt::format("the unit cannot start a path with a line break: {}", path));
    std::string folder = executable.has_parent_path() ? executable.parent_path().string() : "";
    std::string working = folder.empty() ? "" : fmt::format("WorkingDirectory={}\n", unit_escape(folder));
    return fmt::format("[Unit]\n"
                       "Description={}\n"
                       "PartOf={}\n"
                       "After={}\n"
                       "\n"
                       "[Service]\n"
                       "Type=exec\n"
                       "ExecStart={}\n"
                       "{}"
                       "\n"
                       "[Install]\n"
                       "WantedBy={}\n",
        k_task_description, autostart_unit_target, autostart_unit_target, autostart_unit_exec_value(executable),
        working, autostart_unit_target);
}

std::optional<fs::path> config_home_from(std::optional<std::string> xdg_config_home, std::optional<std::string> home)
{
    if (xdg_config_home && fs::path(*xdg_config_home).is_absolute())
        return fs::path(*xdg_config_home);
    if (home && fs::path(*home).is_absolute())
        return fs::path(*home) / ".config";
    return std::nullopt;
}

std::unique_ptr<StartEntries> make_linux_start_entries(fs::path config_home)
{
    return std::make_unique<XdgStartEntries>(std::move(config_home));
}

fs::path XdgStartEntries::run_entry_path() const { return m_config_home / "autostart" / autostart_entry_file; }

fs::path XdgStartEntries::unit_path() const { return m_config_home / "systemd" / "user" / autostart_unit_file; }

fs::path XdgStartEntries::unit_link_path() const
{
    return m_config_home / "systemd" / "user" / fmt::format("{}.wants", autostart_unit_target)
        / autostart_unit_file;
}

std::optional<std::string> XdgStartEntries::read_run_entry() const
{
    std::error_code error;
    if (!fs::is_regular_file(run_entry_path(), error))
        return std::nullopt;
    bool ok = false;
    std::string text = read_file(run_entry_path(), ok);
    if (!ok)
        return std::nullopt;
    if (key_value(text, "Desktop Entry", "Hidden") == "true")
        return std::nullopt;
    auto exec = key_value(text, "Desktop Entry", "Exec");
    if (!exec || exec->empty())
        return std::nullopt;
    return exec;
}

std::expected<void, std::string> XdgStartEntries::write_run_entry(bool enable, const fs::path& executable) const
{
    auto legacy = remove_if_present(m_config_home / "autostart" / legacy_autostart_entry_file);
    std::expected<void, std::string> done;
    if (enable) {
        std::error_code error;
        // Something that is not a file in the entry's place (a folder, say)
        // would make the rename fail; it is the stale entry, so it goes.
        if (fs::exists(fs::symlink_status(run_entry_path(), error)) && !fs::is_regular_file(run_entry_path(), error))
            fs::remove_all(run_entry_path(), error);
        done = write_replacing(run_entry_path(), autostart_entry_text(executable));
    } else {
        done = remove_if_present(run_entry_path());
    }
    if (!done)
        return done;
    return legacy;
}

std::expected<void, std::string> XdgStartEntries::register_task(const fs::path& executable, bool enable) const
{
    if (!enable) {
        auto link = remove_if_present(unit_link_path());
        auto unit = remove_if_present(unit_path());
        return link ? unit : link;
    }
    auto text = autostart_unit_text(executable);
    if (!text)
        return std::unexpected(text.error());
    if (auto written = write_replacing(unit_path(), *text); !written)
        return written;
    std::error_code error;
    fs::create_directories(unit_link_path().parent_path(), error);
    if (error)
        return std::unexpected(fmt::format("{}: {}", unit_link_path().parent_path().string(), reason(error)));
    fs::path target = fs::path("..") / autostart_unit_file;
    if (fs::is_symlink(unit_link_path(), error) && fs::read_symlink(unit_link_path(), error) == target)
        return {};
    fs::remove(unit_link_path(), error);
    fs::create_symlink(target, unit_link_path(), error);
    if (error)
        return std::unexpected(fmt::format("{}: {}", unit_link_path().string(), reason(error)));
    return {};
}

bool XdgStartEntries::task_exists() const
{
    std::error_code error;
    return fs::is_regular_file(unit_path(), error) && fs::exists(unit_link_path(), error);
}

std::optional<std::string> XdgStartEntries::task_command() const
{
    if (!task_exists())
        return std::nullopt;
    bool ok = false;
    std::string text = read_file(unit_path(), ok);
    if (!ok)
        return std::nullopt;
    return key_value(text, "Service", "ExecStart");
}

}
