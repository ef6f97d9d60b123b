#include "sync/sync_support.h"

#include "paths.h"

#include <fcntl.h>
#include <stdexcept>
#include <fstream>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvane::testing {

namespace {

    bool write_proc(const char* path, const std::string& text)
    {
        std::ofstream file(path);
        file << text;
        return bool(file.flush());
    }

    bool loopback_up()
    {
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        ifreq request {};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
        request.ifr_flags |= IFF_UP | IFF_RUNNING;
        up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
        ::close(fd);
        return up;
    }

    // Before main and before any thread: a namespace entered later would be
    // the calling thread's alone.
    bool enter_private_network()
    {
        uid_t uid = ::getuid();
        gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWNET) != 0) {
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
                return false;
            write_proc("/proc/self/setgroups", "deny");
            write_proc("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
            write_proc("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
        }
        return loopback_up();
    }

    const bool private_network = enter_private_network();

}

bool in_private_network() { return private_network; }

std::filesystem::path fake_engine_program() { return std::filesystem::path(binary_dir()) / "fake_sync_engine"; }

std::string read_text(const std::filesystem::path& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::uint16_t free_port()
{
    EngineStandIn probe;
    return probe.port();
}

void leave_stale_socket(const std::filesystem::path& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    path.native().copy(address.sun_path, sizeof address.sun_path - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0)
        throw std::runtime_error("cannot make the socket " + path.string());
    ::close(fd);
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds bound)
{
    auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

EngineStandIn::EngineStandIn()
{
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        SeenCall call { request.method, request.target, request.get_header_value("X-API-Key"),
            request.get_header_value("Content-Type"), request.body };
        Rule rule;
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(call);
            for (const auto& [method, prefix, candidate] : m_rules)
                if (method == call.method && call.target.starts_with("/rest/" + prefix)) {
                    rule = candidate;
                    break;
                }
        }
        Answer answer = rule ? rule(call) : Answer { 404, "" };
        response.status = answer.status;
        response.set_content(answer.body, "application/json");
    };
    m_server.Get(".*", handler);
    m_server.Post(".*", handler);
    m_server.Put(".*", handler);
    m_server.Delete(".*", handler);
    m_server.Patch(".*", handler);
    m_port = std::uint16_t(m_server.bind_to_any_port("127.0.0.1"));
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    for (int i = 0; i < 500 && !m_server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

EngineStandIn::~EngineStandIn()
{
    m_server.stop();
    m_thread.join();
}

void EngineStandIn::on(std::string method, std::string target_prefix, Rule rule)
{
    std::lock_guard lock(m_mutex);
    // A later rule for the same call wins.
    m_rules.insert(m_rules.begin(), { std::move(method), std::move(target_prefix), std::move(rule) });
}

void EngineStandIn::on(std::string method, std::string target_prefix, int status, std::string body)
{
    on(std::move(method), std::move(target_prefix), [status, body](const SeenCall&) { return Answer { status, body }; });
}

std::vector<SeenCall> EngineStandIn::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<SeenCall> EngineStandIn::calls(std::string_view method, std::string_view target_prefix) const
{
    std::vector<SeenCall> found;
    for (auto& call : calls())
        if (call.method == method && call.target.starts_with("/rest/" + std::string(target_prefix)))
            found.push_back(call);
    return found;
}

SyncHarness::SyncHarness()
    : m_http(platform::make_linux_http_client())
    , m_clock(platform::make_linux_clock())
{
    std::filesystem::create_directories(data());
    std::filesystem::create_directories(captures());
    m_settings.sync_enabled = true;
    m_settings.save_dir = captures();
    m_env = {
        .http = m_http.get(),
        .clock = m_clock.get(),
        .settings = [this] {
            std::lock_guard lock(m_mutex);
            return m_settings;
        },
        .english = [this] { return m_english.load(); },
        .local_data = data(),
        .primary_save_dir = [this]() -> std::expected<std::filesystem::path, std::string> {
            std::lock_guard lock(m_mutex);
            return m_settings.save_dir.value_or(data() / "captures");
        },
        .geom_log = [this](std::string_view line) {
            std::lock_guard lock(m_mutex);
            m_log.emplace_back(line);
        },
        .stderr_line = [this](std::string_view line) {
            std::lock_guard lock(m_mutex);
            m_stderr.emplace_back(line);
        },
        .emit = [this](std::string_view event, std::string payload) {
            std::lock_guard lock(m_mutex);
            m_events.emplace_back(event, std::move(payload));
        },
        .notify = [this](std::string_view title, std::string_view body) {
            std::lock_guard lock(m_mutex);
            m_notes.emplace_back(title, body);
        },
        .restore_main_window = [this] { ++m_raised; },
        .open_url = {},
        .index_file = [this](const std::string& path) {
            std::lock_guard lock(m_mutex);
            m_indexed.push_back(path);
        },
        .bump_library_rev = [this] { ++m_bumps; },
        .wake_clipboard = [this] { ++m_wakes; },
    };
}

void SyncHarness::change_settings(const std::function<void(settings::AppSettings&)>& change)
{
    std::lock_guard lock(m_mutex);
    change(m_settings);
}

std::vector<std::string> SyncHarness::stderr_lines() const
{
    std::lock_guard lock(m_mutex);
    return m_stderr;
}

std::vector<std::string> SyncHarness::log_lines() const
{
    std::lock_guard lock(m_mutex);
    return m_log;
}

std::vector<std::pair<std::string, std::string>> SyncHarness::events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::vector<std::pair<std::string, std::string>> SyncHarness::notes() const
{
    std::lock_guard lock(m_mutex);
    return m_notes;
}

std::vector<std::string> SyncHarness::indexed() const
{
    std::lock_guard lock(m_mutex);
    return m_indexed;
}

bool SyncHarness::has_stderr(std::string_view line) const
{
    for (const auto& seen : stderr_lines())
        if (seen == line)
            return true;
    return false;
}

bool SyncHarness::has_log(std::string_view line) const
{
    for (const auto& seen : log_lines())
        if (seen == line)
            return true;
    return false;
}

}

namespace orvane::testing {

namespace {

    std::string query_of(const std::string& target, const std::string& name)
    {
        auto at = target.find(name + "=");
        if (at == std::string::npos)
            return {};
        auto start = at + name.size() + 1;
        return target.substr(start, target.find('&', start) - start);
    }

}

ConfigStandIn::ConfigStandIn()
{
    using Answer = EngineStandIn::Answer;
    m_engine.on("GET", "system/status", 200, sync::JsonObject { { "myID", own_id } }.dump());
    m_engine.on("GET", "config/folders", [this](const SeenCall& call) {
        std::lock_guard lock(m_mutex);
        auto id = call.target.substr(std::string("/rest/config/folders").size());
        if (id.empty()) {
            auto all = sync::JsonObject::array();
            for (const auto& name : m_order)
                all.push_back(m_folders.at(name));
            return Answer { 200, all.dump() };
        }
        auto found = m_folders.find(id.substr(1));
        return found == m_folders.end() ? Answer { 404, "No folder with given ID\n" } : Answer { 200, found->second.dump() };
    });
    m_engine.on("POST", "config/folders", [this](const SeenCall& call) {
        auto folder = sync::JsonObject::parse(call.body);
        put_folder(folder);
        return Answer { 200, "" };
    });
    m_engine.on("PUT", "config/folders/", [this](const SeenCall& call) {
        put_folder(sync::JsonObject::parse(call.body));
        return Answer { 200, "" };
    });
    m_engine.on("DELETE", "config/folders/", [this](const SeenCall& call) {
        std::lock_guard lock(m_mutex);
        auto id = call.target.substr(std::string("/rest/config/folders/").size());
        m_folders.erase(id);
        std::erase(m_order, id);
        return Answer { 200, "" };
    });
    m_engine.on("GET", "db/ignores", [this](const SeenCall& call) {
        return Answer { 200, sync::JsonObject { { "ignore", ignores(query_of(call.target, "folder")) } }.dump() };
    });
    m_engine.on("POST", "db/ignores", [this](const SeenCall& call) {
        put_ignores(query_of(call.target, "folder"), sync::JsonObject::parse(call.body)["ignore"]);
        return Answer { 200, "" };
    });
    m_engine.on("GET", "config/devices", [this](const SeenCall&) { return Answer { 200, devices().dump() }; });
    m_engine.on("POST", "config/devices", [this](const SeenCall& call) {
        std::lock_guard lock(m_mutex);
        m_devices.push_back(sync::JsonObject::parse(call.body));
        return Answer { 200, "" };
    });
    m_engine.on("DELETE", "config/devices/", [this](const SeenCall& call) {
        std::lock_guard lock(m_mutex);
        auto id = call.target.substr(std::string("/rest/config/devices/").size());
        auto kept = sync::JsonObject::array();
        for (const auto& device : m_devices)
            if (device["deviceID"] != id)
                kept.push_back(device);
        bool removed = kept.size() != m_devices.size();
        m_devices = kept;
        return removed ? Answer { 200, "" } : Answer { 404, "" };
    });
    m_engine.on("POST", "db/scan", 200, "");
}

void ConfigStandIn::put_folder(const sync::JsonObject& folder)
{
    std::lock_guard lock(m_mutex);
    auto id = folder["id"].get<std::string>();
    if (!m_folders.contains(id))
        m_order.push_back(id);
    m_folders[id] = folder;
}

std::optional<sync::JsonObject> ConfigStandIn::folder(const std::string& id) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_folders.find(id);
    return found == m_folders.end() ? std::nullopt : std::optional(found->second);
}

void ConfigStandIn::put_ignores(const std::string& folder_id, sync::JsonObject patterns)
{
    std::lock_guard lock(m_mutex);
    m_ignores[folder_id] = std::move(patterns);
}

sync::JsonObject ConfigStandIn::ignores(const std::string& folder_id) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_ignores.find(folder_id);
    return found == m_ignores.end() ? sync::JsonObject() : found->second;
}

void ConfigStandIn::put_devices(sync::JsonObject devices)
{
    std::lock_guard lock(m_mutex);
    m_devices = std::move(devices);
}

sync::JsonObject ConfigStandIn::devices() const
{
    std::lock_guard lock(m_mutex);
    return m_devices;
}

std::size_t ConfigStandIn::writes() const
{
    std::size_t count = 0;
    for (const auto& call : m_engine.calls())
        if (call.method != "GET" && !call.target.starts_with("/rest/db/scan"))
            ++count;
    return count;
}

}
