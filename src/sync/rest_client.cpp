#include "sync/rest_client.h"

#include "base/text_helpers.h"

#include <fmt/format.h>

namespace orvane::sync {

namespace {

    std::string url_of(const SyncConn& conn, std::string_view path)
    {
        if (!conn.socket.empty())
            return fmt::format("http://localhost/rest/{}", path);
        return fmt::format("http://127.0.0.1:{}/rest/{}", conn.port, path);
    }

    platform::HttpRequest request_of(std::string_view method, const SyncConn& conn, std::string_view path,
        std::chrono::milliseconds timeout)
    {
        platform::HttpRequest request;
        request.method = std::string(method);
        request.url = url_of(conn, path);
        request.unix_socket = conn.socket;
        request.headers.emplace_back("X-API-Key", conn.api_key);
        request.timeout = timeout;
        // The engine's answers are small; a runaway one is refused.
        request.max_body_bytes = 64u << 20;
        return request;
    }

    std::string status_text(long status) { return fmt::format("HTTP {}", status); }

    // An error status's body, trimmed and unquoted, or "HTTP <code>".
    std::string error_reply_text(const platform::HttpResponse& response)
    {
        std::string_view text = base::trim_white_space(response.body);
        while (!text.empty() && text.front() == '"')
            text.remove_prefix(1);
        while (!text.empty() && text.back() == '"')
            text.remove_suffix(1);
        return text.empty() ? status_text(response.status) : std::string(text);
    }

    bool success(long status) { return status >= 200 && status < 300; }

}

Reply SyncRest::read(const SyncConn& conn, std::string_view path, std::chrono::milliseconds timeout) const
{
    auto response = m_http.send(request_of("GET", conn, path, timeout));
    if (!response)
        return std::unexpected(response.error());
    if (!success(response->status))
        return std::unexpected(status_text(response->status));
    return std::move(response->body);
}

Reply SyncRest::get(const SyncConn& conn, std::string_view path) const { return read(conn, path, rest_read_timeout); }

Reply SyncRest::write(std::string_view method, const SyncConn& conn, std::string_view path, const std::string& body) const
{
    auto request = request_of(method, conn, path, rest_write_timeout);
    if (method != "DELETE") {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = body;
    }
    auto response = m_http.send(request);
    if (!response)
        return std::unexpected(response.error());
    if (!success(response->status))
        return std::unexpected(error_reply_text(*response));
    return std::move(response->body);
}

Reply SyncRest::post(const SyncConn& conn, std::string_view path, const JsonObject& body) const
{
    return write("POST", conn, path, body.dump());
}

Reply SyncRest::put(const SyncConn& conn, std::string_view path, const JsonObject& body) const
{
    return write("PUT", conn, path, body.dump());
}

Reply SyncRest::patch(const SyncConn& conn, std::string_view path, const JsonObject& body) const
{
    return write("PATCH", conn, path, body.dump());
}

Reply SyncRest::del(const SyncConn& conn, std::string_view path) const { return write("DELETE", conn, path, {}); }

Reply SyncRest::events(const SyncConn& conn, std::string_view path, std::chrono::milliseconds timeout) const
{
    return read(conn, path, timeout);
}

void SyncRest::rescan(const SyncConn& conn, std::string_view folder_id, const std::vector<std::string>& subs) const
{
    std::string path = "db/scan?folder=" + query_value(folder_id);
    for (const auto& sub : subs)
        path += "&sub=" + query_value(sub);
    (void)post(conn, path, JsonObject::object());
}

std::string query_value(std::string_view text)
{
    std::string out;
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~';
        if (plain)
            out += char(c);
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

std::optional<JsonObject> parse_reply(std::string_view body)
{
    auto parsed = JsonObject::parse(body, nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

std::string not_started_text(const SyncEnv& env)
{
    return env.pick("同期エンジンがまだ起動していません（数秒待って再試行してください）",
        "The sync engine has not started yet. Wait a few seconds and try again.");
}

std::string cannot_reach_text(const SyncEnv& env)
{
    return env.pick("同期エンジンに接続できません（「デバイス間同期を有効にする」がONか確認してください）",
        "Cannot reach the sync engine. Check that cross-device sync is turned on.");
}

std::expected<SyncConn, std::string> sync_engine_ready(const SyncEnv& env, const SyncRest& rest, const EngineLink& link)
{
    auto conn = link ? link() : std::unexpected(std::string());
    if (!conn)
        return std::unexpected(conn.error().empty() ? not_started_text(env) : cannot_reach_text(env));
    if (!rest.get(*conn, "system/status"))
        return std::unexpected(cannot_reach_text(env));
    return *conn;
}

std::optional<std::string> sync_device_id(const SyncRest& rest, const SyncConn& conn)
{
    auto body = rest.get(conn, "system/status");
    if (!body)
        return std::nullopt;
    auto status = parse_reply(*body);
    if (!status || !status->is_object())
        return std::nullopt;
    auto found = status->find("myID");
    if (found == status->end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

}
