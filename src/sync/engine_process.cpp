#include "sync/engine_process.h"

#include "base/atomic_file.h"
#include "base/threads.h"
#include "platform/secure_random.h"

#include <fmt/format.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace orvane::sync {

namespace {

    using namespace std::chrono_literals;

    constexpr std::string_view config_file_name = "config.xml";

    // What a first start turns off: nothing of the user's leaves the
    // machine but the device connections the user pairs.
    constexpr std::pair<std::string_view, std::string_view> private_options[] = {
        { "globalAnnounceEnabled", "false" },
        { "relaysEnabled", "false" },
        { "natEnabled", "false" },
        { "urAccepted", "-1" },
        { "crashReportingEnabled", "false" },
        { "autoUpgradeIntervalH", "0" },
        { "startBrowser", "false" },
    };

    // Whether a listener of the engine's could bind `port` on `host`: with
    // the address reuse the engine's listeners ask for, so only a socket
    // that is bound or listening there, not one in TIME_WAIT, holds it.
    bool port_free(std::uint16_t port, in_addr_t host)
    {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(host);
        bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return free;
    }

    // The first free port from `first` on, among the 200 that follow it.
    std::optional<std::uint16_t> free_port_from(std::uint16_t first, in_addr_t host)
    {
        for (std::uint32_t port = first; port < std::uint32_t(first) + 200 && port <= 65535; ++port)
            if (port_free(std::uint16_t(port), host))
                return std::uint16_t(port);
        return std::nullopt;
    }

    // The first TCP device port of a configuration ("default" is 22000).
    std::uint16_t listen_port_of(std::string_view xml)
    {
        constexpr std::string_view open = "<listenAddress>";
        for (auto at = xml.find(open); at != std::string_view::npos; at = xml.find(open, at + 1)) {
            auto start = at + open.size();
            auto end = xml.find('<', start);
            auto address = xml.substr(start, end == std::string_view::npos ? 0 : end - start);
            if (address == "default")
                return 22000;
            if (address.starts_with("tcp")) {
                auto colon = address.rfind(':');
                unsigned port = 0;
                for (char c : address.substr(colon + 1))
                    port = c >= '0' && c <= '9' ? port * 10 + unsigned(c - '0') : 0;
                if (port > 0 && port <= 65535)
                    return std::uint16_t(port);
            }
        }
        return 0;
    }

    // Opens and closes one connection to the device port: the engine checks
    // for its stop only between connections or once a second.
    void poke(std::uint16_t port)
    {
        if (port == 0)
            return;
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return;
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == EINPROGRESS) {
            pollfd entry { fd, POLLOUT, 0 };
            ::poll(&entry, 1, 50);
        }
        ::close(fd);
    }

    // Whether something listens on the Unix socket at `path`.
    bool socket_answers(const fs::path& path)
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        path.native().copy(address.sun_path, sizeof address.sun_path - 1);
        bool answers = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return answers;
    }

}

std::string random_api_key()
{
        constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::uint8_t bytes[32];
        if (!platform::fill_secure_random(bytes))
            return {};
        std::string key;
        for (auto b : bytes)
            key += alphabet[b % alphabet.size()];
        return key;
}

std::function<std::expected<std::string, std::string>()> api_key_kept_in(std::shared_ptr<platform::CredentialStore> store)
{
    constexpr std::string_view service = "dev.merrow.velstrand";
    constexpr std::string_view account = "sync_api_key";
    if (!store)
        return {};
    return [store]() -> std::expected<std::string, std::string> {
        auto stored = store->read(service, account);
        if (!stored)
            return std::unexpected(stored.error());
        if (*stored && !(*stored)->empty())
            return **stored;
        auto fresh = random_api_key();
        if (fresh.empty())
            return std::unexpected(std::string("no random source"));
        if (auto written = store->write(service, account, fresh); !written)
            return std::unexpected(written.error());
        return fresh;
    };
}

std::optional<fs::path> find_engine_binary(const fs::path& executable, const fs::path& system_binary)
{
    std::error_code error;
    std::vector<fs::path> candidates;
    auto folder = executable.parent_path();
    if (!executable.empty()) {
        candidates.push_back(folder / "syncthing");
        if (folder.has_parent_path() && folder.parent_path().has_parent_path())
            candidates.push_back(folder.parent_path().parent_path() / "binaries" / "syncthing");
    }
    candidates.push_back(system_binary);
    for (const auto& candidate : candidates)
        if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    return std::nullopt;
}

std::optional<fs::path> sync_home_dir(const SyncEnv& env)
{
    if (!env.local_data)
        return std::nullopt;
    return *env.local_data / "syncthing";
}

fs::path engine_socket_path(const fs::path& home) { return home / "rest.sock"; }

std::string set_engine_option(std::string xml, std::string_view name, std::string_view value)
{
    auto options = xml.find("<options>");
    auto options_end = xml.find("</options>");
    if (options == std::string::npos || options_end == std::string::npos)
        return xml;
    std::string open = fmt::format("<{}>", name);
    std::string close = fmt::format("</{}>", name);
    auto at = xml.find(open, options);
    if (at != std::string::npos && at < options_end) {
        auto start = at + open.size();
        auto end = xml.find(close, start);
        if (end != std::string::npos && end < options_end) {
            xml.replace(start, end - start, value);
            return xml;
        }
    }
    xml.insert(options_end, fmt::format("    {}{}{}\n    ", open, value, close));
    return xml;
}

SyncEngine::SyncEngine(const SyncEnv& env, const SyncRest& rest, EngineSetup setup)
    : m_env(env)
    , m_rest(rest)
    , m_setup(std::move(setup))
{
}

SyncEngine::~SyncEngine() = default;

// One call to the key store, which may answer late or never: the engine
// waits for it only so long, and a later answer serves the next start.
struct SyncEngine::KeyRequest {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<std::expected<std::string, std::string>> answer;
};

std::string SyncEngine::engine_key()
{
    if (m_setup.api_key) {
        if (!m_key_request) {
            auto request = std::make_shared<KeyRequest>();
            m_key_request = request;
            base::spawn_named("ov-sync-key", [request, ask = m_setup.api_key] {
                auto key = ask();
                std::lock_guard lock(request->mutex);
                request->answer = std::move(key);
                request->answered.notify_all();
            });
        }
        std::optional<std::expected<std::string, std::string>> answer;
        {
            std::unique_lock lock(m_key_request->mutex);
            m_key_request->answered.wait_for(lock, m_setup.key_wait, [&] { return m_key_request->answer.has_value(); });
            answer = m_key_request->answer;
        }
        if (!answer) {
            note_run_key(m_env.pick("キーリングが応答しません", "The keyring did not answer"));
        } else {
            m_key_request.reset();
            if (*answer && !(*answer)->empty())
                return **answer;
            note_run_key(*answer ? m_env.pick("キーリングが空の鍵を返しました", "The keyring gave an empty key")
                                 : m_env.pick("キーリングを使えません（", "The keyring could not be used (") + answer->error()
                        + m_env.pick("）", ")"));
        }
    }
    if (m_run_key.empty())
        m_run_key = random_api_key();
    return m_run_key;
}

void SyncEngine::note_run_key(const std::string& why)
{
    std::lock_guard lock(m_mutex);
    if (std::exchange(m_key_noted, true))
        return;
    m_key_notice = why + m_env.pick("。同期エンジンはこの実行の間だけの鍵で動いています",
                                 ": the sync engine runs with a key for this session only");
    m_env.err("[sync] " + *m_key_notice);
}

std::optional<std::string> SyncEngine::take_key_notice()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_key_notice, std::nullopt);
}

std::expected<std::uint16_t, std::string> SyncEngine::prepare_home(const fs::path& binary, const fs::path& home)
{
    auto config = home / config_file_name;
    if (base::metadata_readable(config)) {
        auto text = base::read_text_file(config);
        return text ? listen_port_of(*text) : std::uint16_t(0);
    }
    // The engine writes its keys and a configuration, then ends.
    auto generator = m_setup.start_child({ .program = binary,
        .args = { "generate", "--home=" + home.string(), "--no-default-folder" },
        .environment = { { "STNOUPGRADE", "1" }, { "STNODEFAULTFOLDER", "1" } },
        .output = m_setup.output_file });
    if (!generator)
        return std::unexpected(generator.error());
    if (!(*generator)->wait_for_exit(15s)) {
        (*generator)->kill_and_wait();
        return std::unexpected(m_env.pick("同期エンジンが設定を書き出しませんでした", "the engine did not write its configuration"));
    }
    auto text = base::read_text_file(config);
    if (!text)
        return std::unexpected(text.error());
    std::string xml = std::move(*text);
    for (const auto& [name, value] : private_options)
        xml = set_engine_option(std::move(xml), name, value);
    auto port = free_port_from(m_setup.first_listen_port, INADDR_ANY).value_or(m_setup.first_listen_port);
    auto listen = fmt::format("<listenAddress>tcp://:{}</listenAddress>", port);
    if (auto at = xml.find("<listenAddress>default</listenAddress>"); at != std::string::npos)
        xml.replace(at, std::string_view("<listenAddress>default</listenAddress>").size(), listen);
    if (auto written = base::write_file_replacing(config, xml); !written)
        return std::unexpected(written.error());
    return listen_port_of(xml);
}

std::expected<void, std::string> SyncEngine::start()
{
    std::lock_guard lifecycle(m_lifecycle);
    auto started = start_engine();
    std::lock_guard lock(m_mutex);
    m_start_failure = started ? std::nullopt : std::optional(started.error());
    return started;
}

std::expected<void, std::string> SyncEngine::start_engine()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_record && m_record->child->running())
            return {};
    }
    auto binary = this->binary();
    if (!binary)
        return std::unexpected(m_env.pick("syncthing 本体が見つかりません", "Sync engine binary not found"));
    auto home = sync_home_dir(m_env);
    if (!home)
        return std::unexpected(m_env.pick("データ保存先を解決できません", "Could not resolve the data folder"));
    std::error_code error;
    fs::create_directories(*home, error);
    if (error)
        return std::unexpected(error.message());
    fs::permissions(*home, fs::perms::owner_all, error);
    auto failed = [&](const std::string& why) {
        return std::unexpected(m_env.pick("起動に失敗: ", "Failed to start: ") + why);
    };
    // The folder is what keeps other users off the engine's socket.
    if (auto mode = fs::status(*home, error).permissions(); error || (mode & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none)
        return failed(fmt::format(fmt::runtime(m_env.pick("同期フォルダ {} が他のユーザーに開かれています", "the sync folder {} is open to other users")),
            home->string()));
    // The engine keeps its database and socket there: it would end at once.
    if (::access(home->c_str(), W_OK) != 0)
        return failed(fmt::format(fmt::runtime(m_env.pick("同期フォルダ {} に書き込めません（{}）", "the sync folder {} cannot be written ({})")),
            home->string(), std::strerror(errno)));
    auto socket = engine_socket_path(*home);
    if (socket.native().size() >= sizeof(sockaddr_un::sun_path))
        return failed(fmt::format(fmt::runtime(m_env.pick("同期フォルダのパスが長すぎます: {}", "the sync folder's path is too long: {}")),
            home->string()));
    // What an engine that ended left behind: the new one may not bind it,
    // and its presence would pass for the new engine's listening.
    if (!socket_answers(socket))
        fs::remove(socket, error);
    auto listen_port = prepare_home(*binary, *home);
    if (!listen_port)
        return failed(listen_port.error());
    SyncConn conn { 0, engine_key(), socket };
    if (conn.api_key.empty())
        return failed(m_env.pick("エンジンの鍵を作る乱数源がありません", "no random source for the engine's key"));
    // The key goes through the environment, which only this user can read,
    // never through the arguments; one process, not a monitor and a child.
    // The page and REST interface listen only on the socket in the 0700
    // home folder, which no other user's program reaches.
    auto child = m_setup.start_child({ .program = *binary,
        .args = { "serve", "--home=" + home->string(), "--gui-address=unix://" + socket.string(), "--no-browser",
            "--no-upgrade" },
        .environment = { { "STNOUPGRADE", "1" }, { "STMONITORED", "yes" }, { "STNODEFAULTFOLDER", "1" },
            { "STGUIAPIKEY", conn.api_key } },
        .output = m_setup.output_file });
    if (!child)
        return failed(child.error());
    auto record = std::make_shared<Record>();
    record->child = std::move(*child);
    record->conn = std::move(conn);
    record->listen_port = *listen_port;
    {
        std::lock_guard lock(m_mutex);
        m_record = record;
    }
    m_env.err("[sync] syncthing started on " + socket.string());
    return {};
}

void SyncEngine::stop()
{
    std::lock_guard lifecycle(m_lifecycle);
    std::shared_ptr<Record> record;
    {
        std::lock_guard lock(m_mutex);
        record = std::move(m_record);
        m_start_failure.reset();
    }
    if (record)
        stop_record(*record);
}

void SyncEngine::stop_record(Record& record)
{
    auto& child = *record.child;
    if (!child.running()) {
        m_env.err("[sync] syncthing already exited");
        return;
    }
    std::error_code error;
    bool listening = fs::is_socket(record.conn.socket, error);
    auto asked = listening ? m_rest.post(record.conn, "system/shutdown", JsonObject::object())
                           : Reply(std::unexpected(std::string("the engine does not listen yet")));
    if (!asked) {
        m_env.err("[sync] REST shutdown failed (" + asked.error() + "); killing");
    } else {
        for (int poll = 0; poll < 30; ++poll) {
            poke(record.listen_port);
            if (child.wait_for_exit(100ms)) {
                m_env.err("[sync] syncthing shut down gracefully");
                return;
            }
        }
        m_env.err("[sync] graceful shutdown timed out; killing");
    }
    child.kill_and_wait();
    m_env.err("[sync] syncthing stopped (kill)");
}

std::expected<SyncConn, std::string> SyncEngine::link() const
{
    std::shared_ptr<Record> record;
    {
        std::lock_guard lock(m_mutex);
        record = m_record;
    }
    if (!record)
        return std::unexpected(std::string());
    if (!record->child->running())
        return std::unexpected(ended_text(*record->child));
    // The socket appears once the engine listens; only this user can put
    // one in its home folder.
    std::error_code error;
    if (!fs::is_socket(record->conn.socket, error))
        return std::unexpected(fmt::format(fmt::runtime(m_env.pick("同期エンジンが {} で待ち受けていません",
                                               "the sync engine does not listen on {}")),
            record->conn.socket.string()));
    return record->conn;
}

std::optional<std::string> SyncEngine::end_within(std::chrono::milliseconds bound) const
{
    std::shared_ptr<Record> record;
    {
        std::lock_guard lock(m_mutex);
        record = m_record;
    }
    if (!record || !record->child->wait_for_exit(bound))
        return std::nullopt;
    return ended_text(*record->child);
}

std::string SyncEngine::ended_text(const platform::ChildProcess& child) const
{
    return fmt::format(fmt::runtime(m_env.pick("同期エンジンが終了しました（終了コード {}）", "the sync engine ended (status {})")),
        child.exit_status().value_or(-1));
}

std::optional<std::string> SyncEngine::start_failure() const
{
    std::lock_guard lock(m_mutex);
    return m_start_failure;
}

void SyncEngine::ensure_device_port(const SyncConn& conn)
{
    std::shared_ptr<Record> record;
    {
        std::lock_guard lock(m_mutex);
        record = m_record;
    }
    if (!record || record->listen_port == 0)
        return;
    for (int look = 0; look < 10; ++look) {
        if (record->child->listens_on(record->listen_port))
            return;
        std::this_thread::sleep_for(100ms);
    }
    std::uint16_t held = record->listen_port;
    auto port = free_port_from(std::uint16_t(held + 1), INADDR_ANY).value_or(std::uint16_t(held + 1));
    auto moved = m_rest.patch(conn, "config/options",
        JsonObject { { "listenAddresses", JsonObject::array({ fmt::format("tcp://:{}", port) }) } });
    if (!moved)
        return;
    record->listen_port = port;
    m_env.err(fmt::format("[sync] device port {} is held by another program; the engine listens on {}", held, port));
}

std::optional<int> SyncEngine::ended_status() const
{
    std::lock_guard lock(m_mutex);
    if (!m_record || m_record->child->running())
        return std::nullopt;
    return m_record->child->exit_status();
}

}
