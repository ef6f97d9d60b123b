#include "shell/page_session.h"

#include <glib.h>


#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace orvane::shell::testing {

PageSession::PageSession(FixturePages pages, std::optional<std::string> web_extensions_directory)
    : m_pages(std::move(pages))
{
    auto shell = Shell::create(ShellOptions {
        .data_directory = {}, .assets = m_pages.table(), .web_extensions_directory = std::move(web_extensions_directory) });
    if (!shell)
        throw std::runtime_error(shell.error());
    m_shell = std::move(*shell);
    m_shell->set_invoke_handler([this](InvokeRequest const& request, InvokeResponder responder) {
        if (request.command == "report") {
            auto data = nlohmann::json::parse(request.args_json);
            m_reports.push_back(Report { data.value("label", ""), data.value("kind", ""), data });
            responder.resolve("null");
            return;
        }
        m_requests.push_back(request);
        auto const handler = m_handlers.find(request.command);
        if (handler == m_handlers.end()) {
            responder.reject("unknown command " + request.command);
            return;
        }
        handler->second(request, std::move(responder));
    });
}

void PageSession::handle(std::string command, InvokeHandler handler) { m_handlers[std::move(command)] = std::move(handler); }

bool PageSession::wait_for(std::function<bool()> done, std::chrono::milliseconds timeout)
{
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    // A ticking source keeps the blocking iteration from sleeping past the deadline.
    auto const tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    return done();
}

std::vector<Report> PageSession::reports_of(std::string const& label, std::string const& kind) const
{
    std::vector<Report> found;
    for (auto const& report : m_reports) {
        if (report.label == label && report.kind == kind)
            found.push_back(report);
    }
    return found;
}

std::optional<Report> PageSession::wait_for_report(std::string const& label, std::string const& kind,
    std::function<bool(nlohmann::json const&)> filter, std::chrono::milliseconds timeout)
{
    std::optional<Report> found;
    wait_for(
        [&] {
            for (auto const& report : m_reports) {
                if (report.label == label && report.kind == kind && (!filter || filter(report.data))) {
                    found = report;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

void PageSession::open(std::string const& label, std::string const& url)
{
    auto created = m_shell->create_window(WindowDefinition { .label = label, .url = url, .title = label, .size = { 320, 240 } });
    if (!created)
        throw std::runtime_error(created.error());
    if (!wait_for_report(label, "ready"))
        throw std::runtime_error("the page in window " + label + " never reported ready");
}

void PageSession::act(std::string const& label, nlohmann::json const& action)
{
    m_shell->emit_to(label, "do", action.dump());
}

void PageSession::settle(std::chrono::milliseconds duration)
{
    wait_for([] { return false; }, duration);
}

std::optional<int> child_web_process()
{
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        int pid = 0;
        try {
            pid = std::stoi(entry.path().filename().string());
        } catch (...) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        auto const close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string command;
        std::getline(cmdline, command, '\0');
        if (parent == ::getpid() && command.find("WebKitWebProcess") != std::string::npos)
            return pid;
    }
    return std::nullopt;
}

}
