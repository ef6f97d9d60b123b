// The web engine runs with the options the shell chose, and a user's own
// choice of the same option stays theirs.

#include "shell/page_engine.h"
#include "shell/page_session.h"

#include "needs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

using namespace orvane::shell;
using namespace orvane::shell::testing;

namespace {

std::optional<std::string> variable_of(int pid, std::string const& name)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ");
    std::string const prefix = name + "=";
    for (std::string entry; std::getline(file, entry, '\0');)
        if (entry.starts_with(prefix))
            return entry.substr(prefix.size());
    return std::nullopt;
}

// Opens a page with the engine's variables as the user left them and
// answers each as the web process has it.
std::vector<std::optional<std::string>> web_process_variables(std::optional<std::string> const& users)
{
    for (auto const& [name, _] : page_engine_variables) {
        if (users)
            setenv(std::string(name).c_str(), users->c_str(), 1);
        else
            unsetenv(std::string(name).c_str());
    }
    std::vector<std::optional<std::string>> seen;
    PageSession session;
    session.open("main");
    auto const web = child_web_process();
    EXPECT_TRUE(web.has_value());
    for (auto const& [name, _] : page_engine_variables)
        seen.push_back(web ? variable_of(*web, std::string(name)) : std::nullopt);
    for (auto const& [name, _] : page_engine_variables)
        unsetenv(std::string(name).c_str());
    return seen;
}

}

TEST(PageEngine, ThePagesProcessRunsWithTheShellsOptions)
{
    ASSERT_TRUE(orvane::testing::display_available());
    auto const seen = web_process_variables(std::nullopt);
    ASSERT_EQ(seen.size(), page_engine_variables.size());
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], std::string(page_engine_variables[i].second)) << page_engine_variables[i].first;
}

TEST(PageEngine, AValueTheUserSetIsKept)
{
    ASSERT_TRUE(orvane::testing::display_available());
    auto const seen = web_process_variables("users-own");
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], "users-own") << page_engine_variables[i].first;
}

// The engine's memory poller is a thread of the UI process that wakes every
// 5 s; with the shell's options it never starts.
TEST(PageEngine, TheEnginesMemoryPollerDoesNotRunInTheProgram)
{
    ASSERT_TRUE(orvane::testing::display_available());
    auto poller_threads = [] {
        int found = 0;
        for (auto const& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            found += name.find("PressureMonitor") != std::string::npos ? 1 : 0;
        }
        return found;
    };
    for (auto const& [name, _] : page_engine_variables)
        unsetenv(std::string(name).c_str());
    PageSession session;
    session.open("main");
    ASSERT_TRUE(child_web_process().has_value());
    EXPECT_EQ(poller_threads(), 0);
}
