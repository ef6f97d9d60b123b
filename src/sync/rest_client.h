#pragma once

// The one channel to the sync engine: its REST interface on a Unix socket
// only this user can reach (or, for stand-ins, a loopback port), with the
// API key header on every request, fresh connections and whole-request
// time-outs (0.7 s for reads, 1.5 s for writes). Replies come
// back as text; callers decode the members they read and take a reply that
// is not JSON as an empty answer. Blocking; any thread; no state.

#include "sync/sync_env.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::sync {

using JsonObject = nlohmann::ordered_json;
using Reply = std::expected<std::string, std::string>;

// The running engine's address and API key, as the readiness check found
// them: its Unix socket when there is one, else the loopback port.
struct SyncConn {
    std::uint16_t port = 0;
    std::string api_key;
    fs::path socket;
};

inline constexpr std::chrono::milliseconds rest_read_timeout { 700 };
inline constexpr std::chrono::milliseconds rest_write_timeout { 1500 };

class SyncRest {
public:
    explicit SyncRest(const platform::HttpClient& http)
        : m_http(http)
    {
    }

    // `path` follows "/rest/" and may carry a query. A GET answers the body
    // of a 2xx reply; anything else fails with the client's description (an
    // error status reads "HTTP <code>").
    Reply get(const SyncConn& conn, std::string_view path) const;
    // Writes answer the body of a 2xx reply; an error status fails with its
    // body trimmed of white space and then of double quotes, or "HTTP
    // <code>" when nothing is left.
    Reply post(const SyncConn& conn, std::string_view path, const JsonObject& body) const;
    Reply put(const SyncConn& conn, std::string_view path, const JsonObject& body) const;
    Reply patch(const SyncConn& conn, std::string_view path, const JsonObject& body) const;
    Reply del(const SyncConn& conn, std::string_view path) const;
    // An event long poll: the engine answers when events come or after the
    // wait the path asks for; `timeout` bounds the whole request.
    Reply events(const SyncConn& conn, std::string_view path, std::chrono::milliseconds timeout) const;

    // Asks the engine to rescan a folder, or only `subs` (paths relative to
    // the folder, "/" separated) when there are any; the outcome is ignored.
    void rescan(const SyncConn& conn, std::string_view folder_id, const std::vector<std::string>& subs = {}) const;

private:
    Reply read(const SyncConn& conn, std::string_view path, std::chrono::milliseconds timeout) const;
    Reply write(std::string_view method, const SyncConn& conn, std::string_view path, const std::string& body) const;

    const platform::HttpClient& m_http;
};

// The text percent-encoded for a query value: letters, digits and "-._~"
// stay, every other byte becomes %XX.
std::string query_value(std::string_view text);

// A JSON reply, or none for a body that is not JSON.
std::optional<JsonObject> parse_reply(std::string_view body);

// What the readiness check asks of the engine's owner: the port and key of
// the engine it runs and answers for; an empty error before there is one,
// else why it cannot be asked.
using EngineLink = std::function<std::expected<SyncConn, std::string>()>;

// The check every sync operation makes first: an engine of ours answers
// system/status. Fails with the bilingual "not started yet" text when there
// is no engine to ask, and "cannot reach" when it does not answer.
std::expected<SyncConn, std::string> sync_engine_ready(const SyncEnv& env, const SyncRest& rest, const EngineLink& link);

std::string not_started_text(const SyncEnv& env);
std::string cannot_reach_text(const SyncEnv& env);

// This device's ID from system/status; none on any failure.
std::optional<std::string> sync_device_id(const SyncRest& rest, const SyncConn& conn);

}
