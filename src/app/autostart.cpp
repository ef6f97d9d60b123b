#include "app/autostart.h"

#include "settings/settings_store.h"

#include <cstring>
#include <fmt/format.h>
#include <fstream>
#include <sstream>
#include <system_error>

namespace orvane::app {

namespace fs = std::filesystem;

namespace {

    constexpr std::string_view k_task_description
        = "Orvane をサインイン時に自動起動します（アプリ設定の「Windows 起動時に自動起動」と連動）。";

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

    std::expected<void, std::string> write_replacing(const fs::path& path, std::string_view bytes)
    {
        std::error_code error;
        fs::create_directories(path.parent_path(), error);
        if (error)
            return std::unexpected(fmt::format("{}: {}", path.parent_path().string(), reason(error)));
        if (auto written = base::write_file_replacing(path, bytes); !written)
            return std::unexpected(fmt::format("{}: {}", path.string(), written.error()));
        return {};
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
    std::string value;
    for (char c : quoted) {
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

std::string autostart_exec_value(const fs::path& executable)
{
    return desktop_exec_argument(executable.string()) + " --autostart";
}

std::string autostart_entry_text(const fs::path& executable)
{
    return fmt::format("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Orvane\n"
                       "Exec={}\n"
                       "Terminal=false\n"
                       "NoDisplay=true\n"
                       "X-GNOME-Autostart-enabled=true\n",
        autostart_exec_value(executable));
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

AutostartEntries::AutostartEntries(fs::path config_home)
    : m_config_home(std::move(config_home))
{
}

std::expected<AutostartEntries, std::string> AutostartEntries::from_environment(
    const platform::Environment& environment)
{
    if (auto config = environment.get("XDG_CONFIG_HOME"); config && fs::path(*config).is_absolute())
        return AutostartEntries(fs::path(*config));
    if (auto home = environment.get("HOME"); home && fs::path(*home).is_absolute())
        return AutostartEntries(fs::path(*home) / ".config");
    return std::unexpected(std::string("no configuration folder: neither XDG_CONFIG_HOME nor HOME is set"));
}

fs::path AutostartEntries::run_entry_path() const { return m_config_home / "autostart" / autostart_entry_file; }

fs::path AutostartEntries::unit_path() const { return m_config_home / "systemd" / "user" / autostart_unit_file; }

fs::path AutostartEntries::unit_link_path() const
{
    return m_config_home / "systemd" / "user" / fmt::format("{}.wants", autostart_unit_target)
        / autostart_unit_file;
}

std::optional<std::string> AutostartEntries::read_run_entry() const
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

std::expected<void, std::string> AutostartEntries::write_run_entry(bool enable, const fs::path& executable) const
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

std::expected<void, std::string> AutostartEntries::register_task(const fs::path& executable, bool enable) const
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

bool AutostartEntries::task_exists() const
{
    std::error_code error;
    return fs::is_regular_file(unit_path(), error) && fs::exists(unit_link_path(), error);
}

std::optional<std::string> AutostartEntries::task_command() const
{
    if (!task_exists())
        return std::nullopt;
    bool ok = false;
    std::string text = read_file(unit_path(), ok);
    if (!ok)
        return std::nullopt;
    return key_value(text, "Service", "ExecStart");
}

bool autostart_enabled_for(const AutostartEntries& entries, const fs::path& executable)
{
    if (entries.read_run_entry() == autostart_exec_value(executable))
        return true;
    return entries.task_command() == autostart_unit_exec_value(executable);
}

void repair_autostart_entry(const AutostartEntries& entries,
    const std::expected<fs::path, std::string>& executable, const AutostartRepairHooks& hooks)
{
    auto current = entries.read_run_entry();
    if (!current && !entries.task_exists())
        return;
    if (executable) {
        std::string expected = autostart_exec_value(*executable);
        if (current != expected) {
            if (auto written = entries.write_run_entry(true, *executable); written)
                hooks.stderr_line(fmt::format("[autostart] repaired stale Run entry: {} -> {}\n",
                    current ? fmt::format("\"{}\"", *current) : std::string("(none)"),
                    fmt::format("\"{}\"", expected)));
            else
                hooks.stderr_line(fmt::format("[autostart] repair failed: {}\n", written.error()));
        }
        hooks.start_job([entries, path = *executable, log = hooks.geom_log] {
            if (auto renewed = entries.register_task(path, true); !renewed)
                log(fmt::format("[autostart] task self-heal failed: {}", renewed.error()));
        });
    }
}

}
