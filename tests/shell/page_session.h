#pragma once

// A shell with agent pages for the tests that need the X server: opens
// windows, sends them actions, and collects what they report.

#include "shell/fixture_pages.h"
#include "shell/shell.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::shell::testing {

struct Report {
    std::string label;
    std::string kind;
    nlohmann::json data;
};

class PageSession {
public:
    // `web_extensions_directory` as in ShellOptions (unset: beside the executable).
    explicit PageSession(FixturePages pages = agent_pages(),
        std::optional<std::string> web_extensions_directory = std::nullopt);

    Shell& shell() { return *m_shell; }
    // Answers `command` (every command but "report" is recorded in `requests`).
    void handle(std::string command, InvokeHandler handler);
    std::vector<InvokeRequest> const& requests() const { return m_requests; }
    std::vector<Report> const& reports() const { return m_reports; }

    // Runs the main loop until `done` holds or `timeout` passes; returns `done()`.
    // The bound is generous: a web process starting on a busy two-core
    // machine takes seconds, and a page that never answers still fails.
    bool wait_for(std::function<bool()> done, std::chrono::milliseconds timeout = std::chrono::seconds(45));
    // The first report of `kind` from `label` matching `filter`, waiting for it.
    std::optional<Report> wait_for_report(std::string const& label, std::string const& kind,
        std::function<bool(nlohmann::json const&)> filter = nullptr,
        std::chrono::milliseconds timeout = std::chrono::seconds(45));
    std::vector<Report> reports_of(std::string const& label, std::string const& kind) const;

    // Opens an agent window and waits until its page reports ready.
    void open(std::string const& label, std::string const& url = "agent.html");
    // Sends one action to the agent in `label`.
    void act(std::string const& label, nlohmann::json const& action);
    // Lets the loop run for `duration` (for things that must not happen).
    void settle(std::chrono::milliseconds duration);

private:
    FixturePages m_pages;
    std::unique_ptr<Shell> m_shell;
    std::map<std::string, InvokeHandler> m_handlers;
    std::vector<InvokeRequest> m_requests;
    std::vector<Report> m_reports;
};

// The pages' web process: the child of this process that runs
// WebKitWebProcess.
std::optional<int> child_web_process();

}
