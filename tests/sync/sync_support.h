#pragma once

// What the sync tests share: a sync environment over scratch folders whose
// logs, events and notifications the test reads back; a loopback stand-in
// for the engine's REST interface that records each request and answers
// from a script; the stand-in engine program; and bounded waits.
//
// The sync test program runs in a network namespace of its own (entered
// before main), holding only the loopback device: the real engines it
// starts can reach nothing but each other.

#include "platform/fakes.h"
#include "sync/rest_client.h"
#include "sync/sync_env.h"

#include <httplib.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::testing {

// Whether the program entered its own network namespace.
bool in_private_network();

std::filesystem::path fake_engine_program();

// The whole file, or "" when it cannot be read.
std::string read_text(const std::filesystem::path& path);

// A TCP port of the loopback address nothing listens on now.
std::uint16_t free_port();

// Leaves at `path` the socket file of a listener that has closed, as an
// engine that ended leaves its own.
void leave_stale_socket(const std::filesystem::path& path);

// Polls `done` every 20 ms until it holds or `bound` passed.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds bound);

struct SeenCall {
    std::string method;
    std::string target; // path and query as sent
    std::string key; // the X-API-Key header
    std::string content_type;
    std::string body;
};

// An HTTP server on 127.0.0.1 that answers "/rest/..." requests from a
// script: the first rule whose method and target prefix match.
class EngineStandIn {
public:
    struct Answer {
        int status = 200;
        std::string body = "{}";
    };
    using Rule = std::function<Answer(const SeenCall&)>;

    EngineStandIn();
    ~EngineStandIn();

    std::uint16_t port() const { return m_port; }
    sync::SyncConn conn() const { return { m_port, "stand-in-key" }; }
    void on(std::string method, std::string target_prefix, Rule rule);
    void on(std::string method, std::string target_prefix, int status, std::string body);
    std::vector<SeenCall> calls() const;
    std::vector<SeenCall> calls(std::string_view method, std::string_view target_prefix) const;

private:
    httplib::Server m_server;
    std::uint16_t m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<std::tuple<std::string, std::string, Rule>> m_rules;
    std::vector<SeenCall> m_calls;
};

// A sync environment over a scratch folder: local data in "data", the save
// folder in "captures"; every line, event and notification is kept.
class SyncHarness {
public:
    SyncHarness();

    const std::filesystem::path& root() const { return m_root.path(); }
    std::filesystem::path data() const { return m_root.path() / "data"; }
    std::filesystem::path captures() const { return m_root.path() / "captures"; }

    sync::SyncEnv& env() { return m_env; }
    void change_settings(const std::function<void(settings::AppSettings&)>& change);
    void set_english(bool english) { m_english = english; }

    std::vector<std::string> stderr_lines() const;
    std::vector<std::string> log_lines() const;
    std::vector<std::pair<std::string, std::string>> events() const;
    std::vector<std::pair<std::string, std::string>> notes() const;
    bool has_stderr(std::string_view line) const;
    bool has_log(std::string_view line) const;
    int main_window_raised() const { return m_raised; }
    int library_bumps() const { return m_bumps; }
    int clipboard_wakes() const { return m_wakes; }
    std::vector<std::string> indexed() const;

private:
    ScratchFolder m_root;
    std::unique_ptr<platform::HttpClient> m_http;
    std::unique_ptr<platform::Clock> m_clock;
    mutable std::mutex m_mutex;
    settings::AppSettings m_settings;
    std::atomic<bool> m_english { true };
    std::vector<std::string> m_stderr, m_log, m_indexed;
    std::vector<std::pair<std::string, std::string>> m_events, m_notes;
    std::atomic<int> m_raised { 0 }, m_bumps { 0 }, m_wakes { 0 };
    sync::SyncEnv m_env;
};

}

namespace orvane::testing {

// The engine's configuration as a stand-in keeps it: folders by id (made by
// POST config/folders, replaced by PUT, removed by DELETE, 404 when
// missing), devices, ignore patterns by folder, and this device's ID in
// system/status. Every request is recorded by the stand-in below.
class ConfigStandIn {
public:
    static constexpr const char* own_id = "OWNDEVI-AAAAAAA-BBBBBBB-CCCCCCC-DDDDDDD-EEEEEEE-FFFFFFF-GGGGGGG";

    ConfigStandIn();
    EngineStandIn& engine() { return m_engine; }
    sync::SyncConn conn() const { return m_engine.conn(); }

    void put_folder(const sync::JsonObject& folder);
    std::optional<sync::JsonObject> folder(const std::string& id) const;
    // null: the engine answers "ignore": null.
    void put_ignores(const std::string& folder_id, sync::JsonObject patterns);
    sync::JsonObject ignores(const std::string& folder_id) const;
    void put_devices(sync::JsonObject devices);
    sync::JsonObject devices() const;
    // Extra answers for paths the configuration does not cover.
    void answer(const std::string& method, const std::string& prefix, int status, std::string body)
    {
        m_engine.on(method, prefix, status, std::move(body));
    }
    // Counts of writes seen so far (POST, PUT, DELETE, PATCH; rescans apart).
    std::size_t writes() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, sync::JsonObject> m_folders;
    std::vector<std::string> m_order;
    std::map<std::string, sync::JsonObject> m_ignores;
    sync::JsonObject m_devices = sync::JsonObject::array();
    EngineStandIn m_engine;
};

}
