// The real sync engine (the system's syncthing) run as our child in the
// test program's own network namespace: it answers with its version, keeps
// the options a first start turns off, refuses every client without the
// key, runs as one process, stops at once when asked, and does not outlive
// the process that started it.

#include "sync/devices.h"
#include "sync/sync_service.h"

#include "needs.h"
#include "paths.h"
#include "sync/sync_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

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

    // A real engine started as the sync switch starts it.
    struct RealEngine {
        ::testing::AssertionResult start()
        {
            if (!testing::tool_available("syncthing") || !testing::in_private_network())
                return ::testing::AssertionFailure() << "no syncthing, or no network of our own to run it in";
            service.apply_sync_enabled();
            if (!wait_until([&] { return service.status().running; }, 15s))
                return ::testing::AssertionFailure() << "not running: " << service.status().error.value_or("");
            auto ready = service.ready();
            if (!ready)
                return ::testing::AssertionFailure() << ready.error();
            conn = *ready;
            return ::testing::AssertionSuccess();
        }
        // The engine's answer to `path`, asked with the key.
        JsonObject get(std::string_view path) const
        {
            return parse_reply(service.rest().get(conn, path).value_or("")).value_or(JsonObject());
        }
        SyncHarness harness;
        SyncService service { harness.env(), real_setup(harness) };
        SyncConn conn;
    };

    TEST(RealSyncEngine, AnswersKeepsItsFirstStartPrivateRunsAsOneProcessAndStopsAtOnce)
    {
        RealEngine real;
        ASSERT_TRUE(real.start());
        auto& [harness, service, conn] = real;
        auto status = service.status();
        ASSERT_TRUE(status.version);
        EXPECT_TRUE(status.version->starts_with("v1.")) << *status.version;
        ASSERT_TRUE(status.my_id);
        EXPECT_EQ(status.my_id->size(), 63u) << *status.my_id;

        auto options = real.get("config/options");
        for (const char* off : { "globalAnnounceEnabled", "relaysEnabled", "natEnabled", "crashReportingEnabled", "startBrowser" })
            EXPECT_EQ(options[off], false) << off;
        EXPECT_EQ(options["urAccepted"], -1);
        ASSERT_EQ(options["listenAddresses"].size(), 1u);
        EXPECT_TRUE(options["listenAddresses"][0].get<std::string>().starts_with("tcp://:"));
        auto folders = real.get("config/folders");
        EXPECT_TRUE(folders.is_array() && folders.empty()) << "no default folder in the user's home: " << folders.dump();

        service.stop_engine();
        EXPECT_TRUE(harness.has_stderr("[sync] syncthing shut down gracefully"));
        service.stop_threads(2s);
    }

    // The process whose arguments name `home` as the engine's home folder.
    int engine_pid_for(const std::filesystem::path& home)
    {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::ifstream file(entry.path() / "cmdline");
            std::string args((std::istreambuf_iterator<char>(file)), {});
            if (args.find(std::string("--home=") + home.string() + '\0') != std::string::npos)
                return std::atoi(entry.path().filename().c_str());
        }
        return 0;
    }

    // Every address a process listens on, from the kernel's socket tables.
    struct Listening {
        std::vector<std::uint16_t> tcp_ports;
        std::vector<std::string> unix_paths;
    };

    Listening listening_of(int pid)
    {
        std::vector<std::string> inodes;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
            std::error_code error;
            auto target = std::filesystem::read_symlink(fd.path(), error).string();
            if (target.starts_with("socket:["))
                inodes.push_back(target.substr(8, target.size() - 9));
        }
        auto ours = [&](const std::string& inode) { return std::ranges::find(inodes, inode) != inodes.end(); };
        Listening found;
        for (const char* table : { "/proc/net/tcp", "/proc/net/tcp6" }) {
            std::ifstream file(table);
            std::string line;
            std::getline(file, line);
            while (std::getline(file, line)) {
                std::istringstream fields(line);
                std::string slot, local, remote, state, queues, timer, retransmits, uid, timeouts, inode;
                fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeouts >> inode;
                if (state == "0A" && ours(inode))
                    found.tcp_ports.push_back(std::uint16_t(std::stoul(local.substr(local.rfind(':') + 1), nullptr, 16)));
            }
        }
        std::ifstream file("/proc/net/unix");
        std::string line;
        std::getline(file, line);
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string slot, refs, protocol, flags, type, state, inode, path;
            fields >> slot >> refs >> protocol >> flags >> type >> state >> inode >> path;
            if (flags == "00010000" && ours(inode))
                found.unix_paths.push_back(path);
        }
        return found;
    }

    // What a client without the key reads back for `request`, sent raw.
    std::string ask_without_key(const sockaddr* address, socklen_t size, int family, std::string_view target)
    {
        int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        std::string reply;
        if (fd >= 0 && ::connect(fd, address, size) == 0) {
            auto request = "GET " + std::string(target) + " HTTP/1.0\r\nHost: localhost\r\n\r\n";
            if (::write(fd, request.data(), request.size()) == ssize_t(request.size())) {
                char buffer[4096];
                pollfd entry { fd, POLLIN, 0 };
                while (::poll(&entry, 1, 2000) > 0) {
                    auto got = ::read(fd, buffer, sizeof buffer);
                    if (got <= 0)
                        break;
                    reply.append(buffer, std::size_t(got));
                }
            }
        }
        if (fd >= 0)
            ::close(fd);
        return reply;
    }

    std::string ask_tcp_without_key(std::uint16_t port, std::string_view target)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ask_without_key(reinterpret_cast<sockaddr*>(&address), sizeof address, AF_INET, target);
    }

    std::string ask_unix_without_key(const std::string& path, std::string_view target)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        return ask_without_key(reinterpret_cast<sockaddr*>(&address), sizeof address, AF_UNIX, target);
    }

    // No other client gets in without the key: the engine's page and REST
    // interface listen on no TCP address, only on a socket in a folder that
    // is this user's alone, and every address it listens on refuses a
    // client without the key; the key is written in no log.
    TEST(RealSyncEngine, RefusesAClientWithoutTheKeyAtEveryAddressItListensOn)
    {
        RealEngine real;
        ASSERT_TRUE(real.start());
        auto& [harness, service, conn] = real;
        auto addresses = real.get("config/options")["listenAddresses"];
        ASSERT_EQ(addresses.size(), 1u) << addresses.dump();
        auto device_address = addresses[0].get<std::string>();
        auto device_port = std::uint16_t(std::stoul(device_address.substr(device_address.rfind(':') + 1)));

        auto home = harness.data() / "syncthing";
        int pid = engine_pid_for(home);
        ASSERT_GT(pid, 0);
        Listening listening;
        ASSERT_TRUE(wait_until([&] { return !(listening = listening_of(pid)).tcp_ports.empty(); }, 10s));
        EXPECT_EQ(listening.unix_paths, std::vector<std::string> { (home / "rest.sock").string() });
        for (auto port : listening.tcp_ports) {
            EXPECT_EQ(port, device_port) << "only the sync protocol listens on TCP";
            for (const char* target : { "/", "/rest/config" }) {
                auto reply = ask_tcp_without_key(port, target);
                EXPECT_EQ(reply.find("HTTP/1."), std::string::npos) << port << target << ": " << reply.substr(0, 200);
                EXPECT_EQ(reply.find("CSRF-Token"), std::string::npos) << port << target;
            }
        }
        for (const auto& path : listening.unix_paths) {
            struct stat folder {};
            ASSERT_EQ(::stat(std::filesystem::path(path).parent_path().c_str(), &folder), 0);
            EXPECT_EQ(folder.st_mode & 0777, 0700u) << path << ": the folder keeps other users off the socket";
            auto reply = ask_unix_without_key(path, "/rest/config");
            EXPECT_TRUE(reply.starts_with("HTTP/1.0 403 ") || reply.starts_with("HTTP/1.1 403 ")) << reply.substr(0, 200);
            EXPECT_EQ(reply.find(conn.api_key), std::string::npos);
            EXPECT_EQ(reply.find("apikey"), std::string::npos);
        }

        service.stop_engine();
        EXPECT_EQ(testing::read_text(harness.root() / "engine.log").find(conn.api_key), std::string::npos);
        for (const auto& line : harness.stderr_lines())
            EXPECT_EQ(line.find(conn.api_key), std::string::npos) << line;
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

namespace orvane::sync {
namespace {

    using namespace std::chrono_literals;

    // One computer of a pair: its own data and captures folders, its own
    // engine on its own port.
    struct Computer {
        Computer()
        {
            harness.change_settings([](settings::AppSettings& s) {
                s.sync_port = testing::free_port();
                s.clipboard_sync_enabled = true;
            });
        }
        EngineCall call() { return service.call(service.ready().value()); }
        std::string id() { return service.status().my_id.value_or(""); }
        // The tests' network holds no discovery: each engine is told where
        // the other listens.
        void reach(Computer& other)
        {
            auto options = parse_reply(other.service.rest().get(other.service.ready().value(), "config/options").value());
            auto listen = (*options)["listenAddresses"][0].get<std::string>();
            auto address = "tcp://127.0.0.1:" + listen.substr(listen.rfind(':') + 1);
            ASSERT_TRUE(service.rest().patch(service.ready().value(), "config/devices/" + other.id(),
                JsonObject { { "addresses", JsonObject::array({ address }) } }));
        }

        testing::SyncHarness harness;
        SyncService service { harness.env(),
            { .find_binary = [] { return find_engine_binary({}); },
                .api_key = [] { return std::expected<std::string, std::string>(random_api_key()); },
                .output_file = harness.root() / "engine.log" } };
    };

    bool connected(Computer& a, Computer& b)
    {
        auto peers = list_sync_peers(a.call());
        for (const auto& peer : peers.peers)
            if (peer.device_id == b.id())
                return peer.connected;
        return false;
    }

    TEST(RealSyncPair, PairedComputersShareTheirCapturesAndClipboardFiles)
    {
        expect_real_engine_here();
        Computer a, b;
        // One after the other, as two programs start: each takes the first
        // free device port at its first start.
        a.service.apply_sync_enabled();
        ASSERT_TRUE(testing::wait_until([&] { return a.service.status().running; }, 20s));
        b.service.apply_sync_enabled();
        ASSERT_TRUE(testing::wait_until([&] { return b.service.status().running; }, 20s));
        ASSERT_TRUE(testing::wait_until([&] { return a.call().rest.get(a.call().conn, "config/folders/orvane-captures").has_value()
                                                   && b.call().rest.get(b.call().conn, "config/folders/orvane-captures").has_value(); },
            10s));

        // As each user types the other's ID into the pane, in lower case and with spaces.
        auto b_id = b.id(), a_id = a.id();
        std::string typed = "  " + b_id + " ";
        std::transform(typed.begin(), typed.end(), typed.begin(), ::tolower);
        ASSERT_TRUE(add_sync_device(a.call(), typed_device_id(a.harness.env(), typed).value(), "B"));
        ASSERT_TRUE(add_sync_device(b.call(), a_id, "A"));
        a.reach(b);
        b.reach(a);
        ASSERT_TRUE(testing::wait_until([&] { return connected(a, b) && connected(b, a); }, 20s));

        // The first index exchange done, a capture saved on one reaches the other.
        ASSERT_TRUE(testing::wait_until([&] {
            auto status = parse_reply(a.call().rest.get(a.call().conn, "db/completion?folder=orvane-captures&device=" + b_id).value_or(""));
            return status && status->value("completion", 0.0) == 100.0;
        }, 20s));
        auto saved_at = std::chrono::steady_clock::now();
        std::ofstream(a.harness.captures() / "shot.png") << "a capture";
        a.service.rest().rescan(a.call().conn, "orvane-captures", { "shot.png" });
        ASSERT_TRUE(testing::wait_until([&] { return std::filesystem::exists(b.harness.captures() / "shot.png"); }, 10s));
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - saved_at);
        std::cout << "[ figure ] a capture reached the other computer after " << took.count() << " ms\n";

        auto clip = a.harness.data() / "clipboard_sync/clipboard-a.txt";
        std::ofstream(clip) << "# clipboard\ncopied text\n";
        ASSERT_TRUE(testing::wait_until([&] { return std::filesystem::exists(b.harness.data() / "clipboard_sync/clipboard-a.txt"); }, 15s))
            << "the clipboard folder's quick watcher carries it";

        a.service.stop_engine();
        b.service.stop_engine();
    }

}
}

namespace orvane::sync {
namespace {

    using namespace std::chrono_literals;

    TEST(RealSyncEngine, ADevicePortAnotherProgramHoldsIsTradedForAFreeOne)
    {
        expect_real_engine_here();
        testing::EngineStandIn holder; // another program on the device port
        testing::SyncHarness harness;
        harness.change_settings([](settings::AppSettings& s) { s.sync_port = testing::free_port(); });
        auto setup = real_setup(harness);
        // Two programs that probe at the same moment both find the port free.
        std::uint16_t probed = holder.port();
        SyncService service(harness.env(), setup);
        {
            std::filesystem::create_directories(harness.data() / "syncthing");
            ASSERT_EQ(std::system(("syncthing generate --home=" + (harness.data() / "syncthing").string() + " --no-default-folder >/dev/null 2>&1").c_str()), 0);
            auto config = testing::read_text(harness.data() / "syncthing/config.xml");
            auto at = config.find("<listenAddress>default</listenAddress>");
            ASSERT_NE(at, std::string::npos);
            config.replace(at, std::string_view("<listenAddress>default</listenAddress>").size(),
                "<listenAddress>tcp://:" + std::to_string(probed) + "</listenAddress>");
            config = set_engine_option(config, "globalAnnounceEnabled", "false");
            config = set_engine_option(config, "relaysEnabled", "false");
            std::ofstream(harness.data() / "syncthing/config.xml") << config;
        }
        service.apply_sync_enabled();
        ASSERT_TRUE(testing::wait_until([&] {
            for (const auto& line : harness.stderr_lines())
                if (line.starts_with("[sync] device port " + std::to_string(probed) + " is held by another program"))
                    return true;
            return false;
        }, 20s));
        auto conn = service.ready().value();
        auto options = parse_reply(service.rest().get(conn, "config/options").value());
        EXPECT_NE((*options)["listenAddresses"][0], "tcp://:" + std::to_string(probed));
        service.stop_engine();
        EXPECT_TRUE(harness.has_stderr("[sync] syncthing shut down gracefully"));
        service.stop_threads(2s);
    }

}
}
