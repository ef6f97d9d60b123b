// Folder sync's engine, timed from outside as the user meets it, in a
// network namespace of its own (the engines reach nothing but each other):
//   - start: sync switched on until the engine answers;
//   - stop: our stop (the shutdown request, the device port poked) until
//     the process is gone, beside the engine stopping on its own at SIGTERM;
//   - a capture: a file written in one paired engine's captures folder with
//     the rescan a library write asks for, until it is in the other's folder,
//     beside the same file left to the engine's own watcher.
// Prints medians and the ratios. Run as root (for the namespace).

#include "base/text_helpers.h"
#include "figures.h"
#include "platform/http_client.h"
#include "sync/devices.h"
#include "sync/engine_process.h"

#include <fmt/format.h>

#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace orvane;
using namespace std::chrono_literals;

bool private_network()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds bound)
{
    auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// One computer: its data and captures folders and its engine.
struct Computer {
    explicit Computer(const fs::path& root, std::uint16_t port)
        : root(root)
    {
        fs::create_directories(root / "captures");
        settings.sync_enabled = true;
        settings.sync_port = port;
        settings.save_dir = root / "captures";
        env = { .http = http.get(),
            .clock = clock.get(),
            .settings = [this] { return settings; },
            .english = [] { return true; },
            .local_data = root / "data",
            .primary_save_dir = [this]() -> std::expected<fs::path, std::string> { return *settings.save_dir; } };
    }
    sync::SyncConn conn() { return engine.link().value(); }

    fs::path root;
    std::unique_ptr<platform::HttpClient> http = platform::make_linux_http_client();
    std::unique_ptr<platform::Clock> clock = platform::make_linux_clock();
    settings::AppSettings settings;
    sync::SyncEnv env;
    sync::SyncRest rest { *http };
    sync::SyncEngine engine { env, rest,
        { .find_binary = [] { return sync::find_engine_binary({}); },
            .api_key = [] { return std::expected<std::string, std::string>(sync::random_api_key()); },
            .output_file = root / "engine.log" } };
};

bool answers(Computer& c) { return c.engine.link() && c.rest.get(c.conn(), "system/status").has_value(); }

std::uint16_t listen_port(Computer& c)
{
    auto options = sync::parse_reply(c.rest.get(c.conn(), "config/options").value_or(""));
    auto address = (*options)["listenAddresses"][0].get<std::string>();
    return std::uint16_t(std::stoi(address.substr(address.rfind(':') + 1)));
}

int pid_of(const fs::path& home)
{
    // The engine writes no pid file: find the one serving this home.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string text((std::istreambuf_iterator<char>(cmdline)), {});
        if (text.find("serve") != std::string::npos && text.find("--home=" + home.string()) != std::string::npos)
            return std::stoi(entry.path().filename().string());
    }
    return 0;
}

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

}

int main()
{
    if (!private_network()) {
        fmt::print(stderr, "a network namespace of its own is needed (run as root)\n");
        return 1;
    }
    if (!sync::find_engine_binary({})) {
        fmt::print(stderr, "the sync engine is not installed (apt-get install syncthing)\n");
        return 1;
    }
    char pattern[] = "/tmp/orvane-sync-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const fs::path root = pattern;
    constexpr int runs = 7;

    std::vector<double> starts, our_stops, own_stops;
    for (int i = 0; i < runs; ++i) {
        Computer c(root / fmt::format("stop-{}", i), std::uint16_t(18400 + i));
        auto started = std::chrono::steady_clock::now();
        if (!c.engine.start() || !wait_for([&] { return answers(c); }, 20s))
            return 1;
        starts.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
        // The device listener runs its accept loop once a second: stop at
        // any moment of it.
        std::this_thread::sleep_for(std::chrono::milliseconds(150 * i));
        our_stops.push_back(bench::median_ms(1, [&] { c.engine.stop(); }));

        if (!c.engine.start() || !wait_for([&] { return answers(c); }, 20s))
            return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(150 * i));
        int pid = pid_of(root / fmt::format("stop-{}", i) / "data/syncthing");
        auto asked = std::chrono::steady_clock::now();
        ::kill(pid, SIGTERM);
        wait_for([&] { return c.engine.ended_status().has_value(); }, 10s);
        own_stops.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
        c.engine.stop();
    }

    // Two paired engines; each capture goes once with our rescan and once
    // to the engine's own watcher.
    Computer a(root / "a", 18450), b(root / "b", 18451);
    for (auto* c : { &a, &b })
        if (!c->engine.start() || !wait_for([&] { return answers(*c); }, 20s))
            return 1;
    for (auto* c : { &a, &b })
        if (!sync::share_captures_folder({ c->env, c->rest, c->conn() }))
            return 1;
    auto a_id = sync::sync_device_id(a.rest, a.conn()).value(), b_id = sync::sync_device_id(b.rest, b.conn()).value();
    (void)sync::add_sync_device({ a.env, a.rest, a.conn() }, b_id, "b");
    (void)sync::add_sync_device({ b.env, b.rest, b.conn() }, a_id, "a");
    for (auto [from, to] : { std::pair { &a, &b }, std::pair { &b, &a } })
        (void)from->rest.patch(from->conn(), "config/devices/" + (from == &a ? b_id : a_id),
            sync::JsonObject { { "addresses", sync::JsonObject::array({ fmt::format("tcp://127.0.0.1:{}", listen_port(*to)) }) } });
    if (!wait_for([&] {
            auto peers = sync::list_sync_peers({ a.env, a.rest, a.conn() });
            return !peers.peers.empty() && peers.peers[0].connected;
        },
            30s))
        return 1;
    std::this_thread::sleep_for(2s);
    std::vector<double> rescanned, watched;
    for (int i = 0; i < 3; ++i) {
        auto name = fmt::format("shot-{}.png", i);
        auto saved = std::chrono::steady_clock::now();
        std::ofstream(a.root / "captures" / name) << "a capture " << i;
        a.rest.rescan(a.conn(), sync::captures_folder_id, { name });
        if (!wait_for([&] { return fs::exists(b.root / "captures" / name); }, 30s))
            return 1;
        rescanned.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - saved).count());

        auto left = fmt::format("left-{}.png", i);
        saved = std::chrono::steady_clock::now();
        std::ofstream(a.root / "captures" / left) << "a capture " << i;
        if (!wait_for([&] { return fs::exists(b.root / "captures" / left); }, 60s))
            return 1;
        watched.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - saved).count());
    }
    a.engine.stop();
    b.engine.stop();
    std::error_code ignored;
    fs::remove_all(root, ignored);

    fmt::print("engine start until its REST interface answers: {:.0f} ms median over {} runs\n", median(starts), runs);
    fmt::print("engine stop, ours (shutdown request, device port poked): {:.0f} ms median over {} runs\n", median(our_stops), runs);
    fmt::print("engine stop on its own at SIGTERM: {:.0f} ms median over {} runs\n", median(own_stops), runs);
    fmt::print("ratio ours / its own: {:.2f}\n", median(our_stops) / median(own_stops));
    fmt::print("a capture on the other computer, with the rescan of its path: {:.0f} ms median over 3\n", median(rescanned));
    fmt::print("the same left to the engine's own watcher: {:.0f} ms median over 3\n", median(watched));
    fmt::print("ratio rescan / watcher: {:.3f}\n", median(rescanned) / median(watched));
    return 0;
}
