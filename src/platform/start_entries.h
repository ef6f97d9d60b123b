#pragma once

// Start with the desktop session: two independent entries that start the
// executable with "--autostart" at sign-in, written and removed together.
//   - the autostart entry: `$XDG_CONFIG_HOME/autostart/Orvane.desktop`;
//   - the logon unit: a systemd user unit `orvane-autostart.service` in
//     `$XDG_CONFIG_HOME/systemd/user/`, enabled by its link in
//     `graphical-session.target.wants/` (what `systemctl --user enable` makes;
//     nothing here runs systemctl).

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform {

inline constexpr std::string_view autostart_entry_file = "Orvane.desktop";
inline constexpr std::string_view legacy_autostart_entry_file = "velstrand.desktop";
inline constexpr std::string_view autostart_unit_file = "orvane-autostart.service";
inline constexpr std::string_view autostart_unit_target = "graphical-session.target";

// One argument of a desktop entry's Exec key, always double-quoted: `"`, `` ` ``,
// `$` and `\` get a backslash, `%` is doubled, then the value is escaped as a
// desktop entry string (`\` doubled, line feed, tab and carriage return as
// \n, \t, \r). Pure.
std::string desktop_exec_argument(std::string_view argument);
// The Exec value of the autostart entry: the quoted path, then " --autostart". Pure.
std::string autostart_exec_value(const std::filesystem::path& executable);
// The whole autostart entry file. Pure.
std::string autostart_entry_text(const std::filesystem::path& executable);
// The ExecStart value of the unit for `executable`. Pure.
std::string autostart_unit_exec_value(const std::filesystem::path& executable);
// The systemd user unit file. Fails for a path that a unit file cannot hold
// (a line break in it). Pure.
std::expected<std::string, std::string> autostart_unit_text(const std::filesystem::path& executable);

// The entries of one configuration folder. Every member does its file work on
// the calling thread and may block on the disk briefly; callers serialise
// writes themselves (the start-up repair and a settings change may race, and
// the later write wins).
class StartEntries {
public:
    virtual ~StartEntries() = default;
    // The Exec value of the autostart entry, or nothing when the entry is
    // absent, unreadable, hidden or has no Exec (all count as absent).
    virtual std::optional<std::string> read_run_entry() const = 0;
    // Writes (enable) or deletes the autostart entry; the legacy entry is
    // deleted in both cases. An absent file is no error; any other failure
    // is returned as "<path>: <reason>". Writes go through a temporary
    // sibling and a rename.
    virtual std::expected<void, std::string> write_run_entry(bool enable, const std::filesystem::path& executable) const = 0;
    // Installs and enables (enable) or disables and deletes the logon unit.
    // Absent files are no error; other failures are returned.
    virtual std::expected<void, std::string> register_task(const std::filesystem::path& executable, bool enable) const = 0;
    // True when the unit file exists and is enabled.
    virtual bool task_exists() const = 0;
    // The ExecStart value of the installed unit, or nothing.
    virtual std::optional<std::string> task_command() const = 0;
};

// The configuration folder of the entries: `$XDG_CONFIG_HOME` when set and
// absolute, else `$HOME/.config`; nothing when neither is known.
std::optional<std::filesystem::path> config_home_from(
    std::optional<std::string> xdg_config_home, std::optional<std::string> home);

std::unique_ptr<StartEntries> make_linux_start_entries(std::filesystem::path config_home);

}
