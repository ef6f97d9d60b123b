#include "app/autostart.h"

#include "base/logs.h"

#include <fmt/format.h>

namespace orvane::app {

namespace fs = std::filesystem;
using namespace platform;

bool autostart_enabled_for(const StartEntries& entries, const fs::path& executable)
{
    if (entries.read_run_entry() == autostart_exec_value(executable))
        return true;
    return entries.task_command() == autostart_unit_exec_value(executable);
}

bool runs_from_build_tree(const fs::path& executable)
{
    std::error_code error;
    return fs::is_regular_file(executable.parent_path() / "CMakeCache.txt", error);
}

void repair_autostart_entry(const StartEntries& entries,
    const std::expected<fs::path, std::string>& executable, const AutostartRepairHooks& hooks)
{
    auto current = entries.read_run_entry();
    if (!current && !entries.task_exists())
        return;
    if (executable) {
        std::string expected = autostart_exec_value(*executable);
        if (current != expected) {
            if (auto written = entries.write_run_entry(true, *executable); written)
                base::stderr_line(fmt::format("[autostart] repaired stale Run entry: {} -> {}\n",
                    current ? fmt::format("\"{}\"", *current) : std::string("(none)"),
                    fmt::format("\"{}\"", expected)));
            else
                base::stderr_line(fmt::format("[autostart] repair failed: {}\n", written.error()));
        }
        hooks.start_job([&entries, path = *executable] {
            if (auto renewed = entries.register_task(path, true); !renewed)
                base::geom_log(fmt::format("[autostart] task self-heal failed: {}", renewed.error()));
        });
    }
}

}
