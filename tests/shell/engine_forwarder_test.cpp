// The engine's page behind the shell's forwarder, against a small HTTP
// server on a Unix socket that plays the engine: the page's requests reach
// it with their method, body and the key, its answers come back with their
// status and type and without the key, its long poll holds up nothing, and
// no other window gets through.

#include "shell/page_session.h"

#include <gtest/gtest.h>

#include <gio/gunixsocketaddress.h>
#include <libsoup/soup.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

using namespace orvane::shell;
using namespace orvane::shell::testing;
using nlohmann::json;

namespace {

constexpr std::string_view engine_label = "sync-admin";

// The engine's page: it asks the engine as the real one's does (absolute
// paths), holds a long poll open meanwhile, and posts what it saw back to
// the engine.
constexpr char const* k_engine_page = R"(<!doctype html><html><head><title>Fake engine</title></head><body><script>
(async () => {
  const seen = { answers: [] };
  const poll = fetch('/rest/events?since=0').then(r => r.text()).catch(e => 'failed: ' + e);
  for (const method of ['POST', 'PUT', 'PATCH', 'DELETE']) {
    const r = await fetch('/rest/echo?n=1', { method, headers: { 'Content-Type': 'application/json',
      'X-API-Key': 'page-made-up' }, body: method === 'DELETE' ? undefined : '{"m":"' + method + '"}' });
    seen.answers.push({ status: r.status, type: r.headers.get('Content-Type'), key: r.headers.get('X-API-Key'),
      extra: r.headers.get('X-Engine'), body: await r.text() });
  }
  await fetch('/report/answers', { method: 'POST', body: JSON.stringify(seen) });
  await fetch('/report/poll', { method: 'POST', body: await poll });
})();
</script></body></html>)";

struct Seen {
    std::string method, path, query, key, cookie, body;
};

// The engine's stand-in, served on the main loop.
class FakeEngine {
public:
    explicit FakeEngine(std::filesystem::path socket)
        : m_socket(std::move(socket))
    {
        m_server = soup_server_new(nullptr, nullptr);
        GError* error = nullptr;
        GSocket* listener = g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, &error);
        GSocketAddress* address = g_unix_socket_address_new(m_socket.c_str());
        bool const ok = listener && g_socket_bind(listener, address, TRUE, &error) && g_socket_listen(listener, &error)
            && soup_server_listen_socket(m_server, listener, SoupServerListenOptions(0), &error);
        EXPECT_TRUE(ok) << (error ? error->message : "");
        g_clear_error(&error);
        g_object_unref(address);
        if (listener)
            g_object_unref(listener);
        soup_server_add_handler(m_server, nullptr, &FakeEngine::on_request, this, nullptr);
    }
    ~FakeEngine()
    {
        release_poll();
        soup_server_disconnect(m_server);
        g_object_unref(m_server);
        std::filesystem::remove(m_socket);
    }

    std::vector<Seen> const& seen() const { return m_seen; }
    bool poll_held() const { return m_poll != nullptr; }
    void release_poll()
    {
        if (!m_poll)
            return;
        soup_server_message_set_status(m_poll, 200, nullptr);
        soup_server_message_set_response(m_poll, "application/json", SOUP_MEMORY_COPY, "[{\"id\":1}]", 10);
        soup_server_message_unpause(m_poll);
        m_poll = nullptr;
    }
    std::optional<std::string> report(std::string const& name) const
    {
        for (auto const& s : m_seen)
            if (s.path == "/report/" + name)
                return s.body;
        return std::nullopt;
    }

private:
    static void on_request(SoupServer*, SoupServerMessage* message, char const* path, GHashTable*, gpointer data)
    {
        auto* self = static_cast<FakeEngine*>(data);
        auto* headers = soup_server_message_get_request_headers(message);
        auto header = [&](char const* name) {
            auto const* value = soup_message_headers_get_one(headers, name);
            return std::string(value ? value : "");
        };
        auto* body = soup_server_message_get_request_body(message);
        auto* uri = soup_server_message_get_uri(message);
        auto const* query = g_uri_get_query(uri);
        self->m_seen.push_back({ soup_server_message_get_method(message), path, query ? query : "", header("X-API-Key"),
            header("Cookie"), std::string(body->data ? body->data : "", body->length) });
        auto* answer = soup_server_message_get_response_headers(message);
        soup_message_headers_append(answer, "X-API-Key", "echoed-back");
        if (std::string_view(path) == "/") {
            soup_message_headers_append(answer, "Set-Cookie", "CSRF-Token-ABC=tok123; Path=/");
            soup_server_message_set_status(message, 200, nullptr);
            soup_server_message_set_response(
                message, "text/html; charset=utf-8", SOUP_MEMORY_STATIC, k_engine_page, std::strlen(k_engine_page));
        } else if (std::string_view(path) == "/rest/events") {
            self->m_poll = message;
            soup_server_message_pause(message);
        } else if (std::string_view(path) == "/rest/echo") {
            soup_message_headers_append(answer, "X-Engine", "fake");
            auto const text = json { { "method", soup_server_message_get_method(message) },
                { "body", std::string(body->data ? body->data : "", body->length) } }.dump();
            soup_server_message_set_status(message, 201, nullptr);
            soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, text.data(), text.size());
        } else {
            soup_server_message_set_status(message, 200, nullptr);
        }
    }

    std::filesystem::path m_socket;
    SoupServer* m_server = nullptr;
    SoupServerMessage* m_poll = nullptr;
    std::vector<Seen> m_seen;
};

std::filesystem::path socket_path(std::string const& name)
{
    auto dir = std::filesystem::temp_directory_path() / ("orvane-fwd-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir / name;
}

WindowDefinition engine_window()
{
    return { .label = std::string(engine_label), .url = std::string(engine_page_origin) + "/", .title = "engine",
        .size = { 400, 300 }, .drag_drop = false, .bridge = false };
}

TEST(EngineForwarder, ThePagesRequestsReachTheEngineWithTheKeyAndItsAnswersComeBackWithoutIt)
{
    PageSession session;
    session.handle("echo", [](InvokeRequest const& request, InvokeResponder responder) {
        responder.resolve(request.args_json);
    });
    FakeEngine engine(socket_path("rest.sock"));
    std::vector<std::string> lines;
    std::string key = "key-one";
    session.shell().set_engine_forwarder(std::string(engine_label),
        [&]() -> std::optional<EngineAddress> { return EngineAddress { socket_path("rest.sock").string(), key }; },
        [&](std::string_view line) { lines.emplace_back(line); });
    session.open("other");
    ASSERT_TRUE(session.shell().create_window(engine_window()));

    ASSERT_TRUE(session.wait_for([&] { return engine.report("answers").has_value(); })) << engine.seen().size();
    auto const seen = json::parse(*engine.report("answers"));
    std::vector<std::string> const methods { "POST", "PUT", "PATCH", "DELETE" };
    ASSERT_EQ(seen["answers"].size(), methods.size());
    for (std::size_t i = 0; i < methods.size(); ++i) {
        SCOPED_TRACE(methods[i]);
        auto const& answer = seen["answers"][i];
        EXPECT_EQ(answer["status"], 201);
        EXPECT_EQ(answer["type"], "application/json");
        EXPECT_EQ(answer["extra"], "fake");
        EXPECT_TRUE(answer["key"].is_null()) << answer["key"];
        auto const body = methods[i] == "DELETE" ? std::string() : R"({"m":")" + methods[i] + R"("})";
        EXPECT_EQ(json::parse(answer["body"].get<std::string>()), (json { { "method", methods[i] }, { "body", body } }));
    }
    for (auto const& s : engine.seen()) {
        SCOPED_TRACE(s.method + " " + s.path);
        // The key is the forwarder's, never one the page made up.
        EXPECT_EQ(s.key, "key-one");
        if (s.path == "/rest/echo") {
            EXPECT_EQ(s.query, "n=1");
            // The cookie the engine set with its page comes back to it
            // (WebKit keeps none for a scheme of ours: the forwarder does).
            EXPECT_EQ(s.cookie, "CSRF-Token-ABC=tok123");
        }
    }

    // The long poll is still open: the main thread answers other pages
    // meanwhile, and another window's request through the scheme is refused
    // before it reaches the engine.
    ASSERT_TRUE(engine.poll_held());
    auto const asked = engine.seen().size();
    session.act("other", { { "op", "invoke" }, { "id", 1 }, { "command", "echo" }, { "args", { { "x", 1 } } } });
    auto const answered = session.wait_for_report("other", "resolved");
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->data["value"], (json { { "x", 1 } }));
    session.act("other", { { "op", "fetch" }, { "id", 2 }, { "url", "orvane-sync://engine/rest/system/status" } });
    auto const refused = session.wait_for_report("other", "fetched");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->data["status"], 0) << refused->data.dump();
    EXPECT_EQ(engine.seen().size(), asked);
    EXPECT_TRUE(engine.poll_held());

    engine.release_poll();
    ASSERT_TRUE(session.wait_for([&] { return engine.report("poll").has_value(); }));
    EXPECT_EQ(*engine.report("poll"), R"([{"id":1}])");
    for (auto const& line : lines)
        EXPECT_EQ(line.find("key-one"), std::string::npos) << line;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[sync-admin] PATCH /rest/echo 201"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[sync-admin] GET /rest/events 200"), lines.end());
}

TEST(EngineForwarder, AWindowClosedDuringALongPollAndARestartedEngineWithANewKey)
{
    PageSession session;
    auto engine = std::make_unique<FakeEngine>(socket_path("first.sock"));
    std::optional<EngineAddress> address = EngineAddress { socket_path("first.sock").string(), "key-one" };
    std::vector<std::string> lines;
    session.shell().set_engine_forwarder(
        std::string(engine_label), [&] { return address; }, [&](std::string_view line) { lines.emplace_back(line); });
    ASSERT_TRUE(session.shell().create_window(engine_window()));
    ASSERT_TRUE(session.wait_for([&] { return engine->poll_held(); }));
    // The window goes while the engine still holds its request; the answer
    // that comes later finds no page and harms nothing.
    ASSERT_TRUE(session.shell().destroy_window(engine_label));
    session.settle(std::chrono::milliseconds(300));
    engine->release_poll();
    session.settle(std::chrono::milliseconds(500));
    EXPECT_FALSE(engine->report("poll").has_value());

    // The engine started again, elsewhere and with another key: the next
    // window's requests go there with that key.
    engine = std::make_unique<FakeEngine>(socket_path("second.sock"));
    address = EngineAddress { socket_path("second.sock").string(), "key-two" };
    ASSERT_TRUE(session.shell().create_window(engine_window()));
    ASSERT_TRUE(session.wait_for([&] { return engine->report("answers").has_value(); }));
    for (auto const& s : engine->seen())
        EXPECT_EQ(s.key, "key-two") << s.path;

    // No engine at all: the page hears so from the forwarder.
    address.reset();
    ASSERT_TRUE(session.shell().navigate_window(engine_label, std::string(engine_page_origin) + "/"));
    auto const before = engine->seen().size();
    ASSERT_TRUE(session.wait_for([&] { return !lines.empty() && lines.back().starts_with("[sync-admin] GET / 503"); }))
        << (lines.empty() ? "" : lines.back());
    EXPECT_EQ(engine->seen().size(), before);
}

}
