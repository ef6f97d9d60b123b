// The real sync engine (the system's syncthing) run as our child in the
// test program's own network namespace: it answers with its version, keeps
// the options a first start turns off, runs as one process, stops at once
// when asked, and does not outlive the process that started it.

#include "sync/sync_service.h"

#include "needs.h"
#include "paths.h"
#include "sync/sync_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace orvane::sync {
namespace {

    using namespace std::chrono_literals;
    using testing::SyncHarness;
    using testing::free_port;
    using testing::wait_until;

    EngineSetup real_setup(const SyncHarness& harness)
    {
        return { .find_binary = [] { return find_engine_binary({}); },
            .api_key = [] { return std::expected<std::string, std::string>(random_api_key()); },
            .output_file = harness.root() / "engine.log" };
    }

    bool process_alive(int pid)
    {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        std::getline(stat, text);
        // A zombie has ended; only its entry waits for its parent.
        auto state = text.find(") ");
        return !text.empty() && state != std::string::npos && text[state + 2] != 'Z';
    }

    std::string children_of(int pid)
    {
        std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        std::string children;
        std::getline(file, children);
        return children;
    }

    void expect_real_engine_here()
    {
        ASSERT_TRUE(testing::tool_available("syncthing"));
        ASSERT_TRUE(testing::in_private_network()) << "a real engine runs only where it can reach nothing";
    }

    TEST(RealSyncEngine, AnswersKeepsItsFirstStartPrivateRunsAsOneProcessAndStopsAtOnce)
    {
        expect_real_engine_here();
        SyncHarness harness;
        harness.change_settings([](settings::AppSettings& s) { s.sync_port = free_port(); });
        SyncService service(harness.env(), real_setup(harness));
        service.apply_sync_enabled();
        ASSERT_TRUE(wait_until([&] { return service.status().running; }, 15s)) << service.status().error.value_or("");
        auto status = service.status();
        ASSERT_TRUE(status.version);
        EXPECT_TRUE(status.version->starts_with("v1.")) << *status.version;
        ASSERT_TRUE(status.my_id);
        EXPECT_EQ(status.my_id->size(), 63u) << *status.my_id;

        auto conn = service.ready();
        ASSERT_TRUE(conn) << conn.error();
        auto options = parse_reply(service.rest().get(*conn, "config/options").value_or(""));
        ASSERT_TRUE(options);
        for (const char* off : { "globalAnnounceEnabled", "relaysEnabled", "natEnabled", "crashReportingEnabled", "startBrowser" })
            EXPECT_EQ((*options)[off], false) << off;
        EXPECT_EQ((*options)["urAccepted"], -1);
        EXPECT_EQ((*options)["listenAddresses"].size(), 1u);
        EXPECT_TRUE((*options)["listenAddresses"][0].get<std::string>().starts_with("tcp://:"));
        auto folders = parse_reply(service.rest().get(*conn, "config/folders").value_or(""));
        ASSERT_TRUE(folders);
        EXPECT_TRUE(folders->empty()) << "no default folder in the user's home";

        service.stop_engine();
        EXPECT_TRUE(harness.has_stderr("[sync] syncthing shut down gracefully"));
        service.stop_threads(2s);
    }

    TEST(RealSyncEngine, DoesNotOutliveAProcessKilledWithSigkill)
    {
        expect_real_engine_here();
        testing::ScratchFolder home;
        std::string command = (std::filesystem::path(testing::binary_dir()) / "sync_engine_holder").string()
            + " /usr/bin/syncthing serve --home=" + home.path().string() + " --gui-address=127.0.0.1:"
            + std::to_string(free_port()) + " --no-browser --no-upgrade";
        FILE* holder = ::popen(("exec " + command).c_str(), "r");
        ASSERT_NE(holder, nullptr);
        int engine_pid = 0;
        ASSERT_EQ(std::fscanf(holder, "%d", &engine_pid), 1);
        int holder_pid = 0;
        {
            std::ifstream stat("/proc/" + std::to_string(engine_pid) + "/stat");
            std::string text;
            std::getline(stat, text);
            std::istringstream fields(text.substr(text.find(") ") + 2));
            std::string state;
            fields >> state >> holder_pid;
        }
        ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(home.path() / "config.xml"); }, 15s));
        EXPECT_EQ(children_of(engine_pid), "") << "the engine runs alone, without a monitor or child of its own";

        ::kill(holder_pid, SIGKILL);
        ::pclose(holder);
        EXPECT_TRUE(wait_until([&] { return !process_alive(engine_pid); }, 5s)) << "the engine ended with its starter";
    }

}
}
