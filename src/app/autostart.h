#pragma once

// Start with the desktop session: two independent entries that start the
// executable with "--autostart" at sign-in, written and removed together.
//   - the autostart entry: `$XDG_CONFIG_HOME/autostart/Orvane.desktop`;
//   - the logon unit: a systemd user unit `orvane-autostart.service` in
//     `$XDG_CONFIG_HOME/systemd/user/`, enabled by its link in
//     `graphical-session.target.wants/` (what `systemctl --user enable` makes;
//     nothing here runs systemctl).
// The feature counts as on when either entry exists. At every start while it
// is on, a missing or stale autostart entry is rewritten and the unit renewed.

#include "platform/environment.h"
#include "platform/folders.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::app {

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
// The systemd user unit file. Fails for a path that a unit file cannot hold
// (a line break in it). Pure.
std::expected<std::string, std::string> autostart_unit_text(const std::filesystem::path& executable);

// The entries of one configuration folder (`$XDG_CONFIG_HOME`, by default
// `~/.config`). Every member does its file work on the calling thread and
// may block on the disk briefly; callers serialise writes themselves (the
// start-up repair and a settings change may race, and the later write wins).
class AutostartEntries {
public:
    explicit AutostartEntries(std::filesystem::path config_home);
    // `$XDG_CONFIG_HOME` when set and absolute, else `$HOME/.config`; fails
    // when neither is known.
    static std::expected<AutostartEntries, std::string> from_environment(const platform::Environment& environment);

    // The Exec value of the autostart entry, or nothing when the entry is
    // absent, unreadable, hidden or has no Exec (all count as absent).
    std::optional<std::string> read_run_entry() const;
    // Writes (enable) or deletes the autostart entry; the legacy entry is
    // deleted in both cases. An absent file is no error; any other failure
    // is returned as "<path>: <reason>". Writes go through a temporary
    // sibling and a rename.
    std::expected<void, std::string> write_run_entry(bool enable, const std::filesystem::path& executable) const;
    // Installs and enables (enable) or disables and deletes the logon unit.
    // Absent files are no error; other failures are returned.
    std::expected<void, std::string> register_task(const std::filesystem::path& executable, bool enable) const;
    // True when the unit file exists and is enabled.
    bool task_exists() const;
    // The ExecStart value of the installed unit, or nothing.
    std::optional<std::string> task_command() const;

    std::filesystem::path run_entry_path() const;
    std::filesystem::path unit_path() const;
    std::filesystem::path unit_link_path() const;

private:
    std::filesystem::path m_config_home;
};

// The ExecStart value of the unit for `executable`.
std::string autostart_unit_exec_value(const std::filesystem::path& executable);

// `get_autostart`: on when the autostart entry or the unit starts the running
// executable (a stale entry that names another path does not count).
bool autostart_enabled_for(const AutostartEntries& entries, const std::filesystem::path& executable);

// Where the background renewal runs and where its failure goes.
struct AutostartRepairHooks {
    // Runs a job on a thread of its own, for no longer than the application.
    std::function<void(std::function<void()>)> start_job;
    // The standard error stream's lines (each ends with a line feed).
    std::function<void(std::string_view)> stderr_line;
    // The diagnostic log.
    std::function<void(std::string_view)> geom_log;
};

// The start-up repair: when the autostart entry is absent and no unit exists,
// the feature is off and nothing is touched. Otherwise a missing or stale
// entry is rewritten ("[autostart] repaired stale Run entry: <old> -> <new>"
// or "[autostart] repair failed: <error>" to stderr) and the unit is renewed
// on a detached thread ("[autostart] task self-heal failed: <error>" to the
// diagnostic log). Without a known executable only the check runs.
void repair_autostart_entry(const AutostartEntries& entries,
    const std::expected<std::filesystem::path, std::string>& executable, const AutostartRepairHooks& hooks);

}
