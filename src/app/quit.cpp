#include "app/quit.h"

#include "base/logs.h"

#include "config/capabilities.h"

#include <algorithm>
#include <fmt/format.h>

namespace orvane::app {

QuitHandshake::QuitHandshake(QuitHost host)
    : m_host(std::move(host))
{
}

void QuitHandshake::tray_quit()
{
    std::uint64_t generation = m_generation.fetch_add(1) + 1;
    if (!m_host.has_main_window()) {
        base::geom_log("[quit] tray: no main window -> exit");
        m_host.request_exit();
        return;
    }
    if (auto sent = m_host.emit_quit_request(generation); !sent) {
        base::geom_log(fmt::format("[quit] tray: emit failed ({}) -> show and wait", sent.error()));
        m_host.restore_main_window();
        return;
    }
    m_host.start_job([this, generation] { fallback(generation); });
}

void QuitHandshake::fallback(std::uint64_t generation)
{
    if (!m_host.sleep(quit_answer_limit))
        return;
    if (m_answered.load() < generation) {
        base::geom_log(fmt::format("[quit] tray: no answer gen={} -> show and wait", generation));
        m_host.restore_main_window();
    }
}

std::expected<void, std::string> QuitHandshake::answer(std::string_view sender, std::uint64_t generation, bool hold)
{
    if (!config::accepts_system_command("quit_request_answer", sender))
        return std::unexpected(std::string("quit_request_answer: only the main window answers a quit request"));
    // Only the request still waiting: the latest one, answered once. An
    // answer for an older or never issued generation must not end the run.
    std::uint64_t answered = m_answered.load();
    if (generation == 0 || generation != m_generation.load() || generation <= answered)
        return std::unexpected(fmt::format("quit_request_answer: no quit request waits for gen={}", generation));
    while (answered < generation && !m_answered.compare_exchange_weak(answered, generation)) { }
    if (answered >= generation)
        return std::unexpected(fmt::format("quit_request_answer: gen={} was answered already", generation));
    if (hold) {
        base::geom_log(fmt::format("[quit] tray: editor has unsaved changes gen={} -> ask", generation));
        m_host.restore_main_window();
        return {};
    }
    m_host.request_exit();
    return {};
}

std::expected<void, std::string> QuitHandshake::after_confirm(std::string_view sender)
{
    if (!config::accepts_system_command("quit_after_confirm", sender))
        return std::unexpected(std::string("quit_after_confirm: only the main window confirms a quit"));
    base::geom_log("[quit] tray: confirmed -> exit");
    m_host.request_exit();
    return {};
}

void restart_via_relauncher(const RestartHost& host)
{
    base::geom_log("[restart] requested from tray");
    int pid = host.process_id();
    auto executable = host.executable();
    if (!executable) {
        base::stderr_line(fmt::format("[restart] current_exe failed: {}\n", executable.error()));
        return;
    }
    if (auto spawned = host.spawn_relauncher(*executable, pid); !spawned) {
        std::string line = fmt::format("[restart] relauncher spawn failed: {}", spawned.error());
        base::stderr_line(line + "\n");
        base::geom_log(line);
        return;
    }
    host.request_exit();
}

bool has_switch(const std::vector<std::string>& args, std::string_view wanted)
{
    return std::ranges::find(args, wanted) != args.end();
}

void handle_second_start(const SecondInstanceHost& host, const std::vector<std::string>& args)
{
    if (has_switch(args, "--quit")) {
        base::geom_log("[quit] graceful quit requested (--quit)");
        host.request_exit();
        return;
    }
    if (has_switch(args, "--autostart")) {
        base::geom_log("[autostart] second instance (--autostart): no restore");
        return;
    }
    host.restore_main_window();
}

}
