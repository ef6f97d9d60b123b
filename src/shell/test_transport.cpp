#include "shell/test_transport.h"

#include "shell/window_labels.h"

#include <glib.h>
#include <libsoup/soup.h>

#include <nlohmann/json.hpp>

#include <sys/random.h>

#include <algorithm>
#include <list>

namespace orvane::shell {

namespace {

// The largest command body the transport reads: far above any page's call
// (a screen-sized PNG in base64 is some tens of megabytes).
constexpr goffset max_body_bytes = goffset(256) << 20;

bool same_token(std::string_view given, std::string_view expected)
{
    if (given.size() != expected.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

void answer_text(SoupServerMessage* message, int status, std::string_view text)
{
    soup_server_message_set_status(message, status, nullptr);
    soup_server_message_set_response(message, "text/plain; charset=utf-8", SOUP_MEMORY_COPY, text.data(), text.size());
}

// Answers a request whose headers alone refuse it and closes its connection,
// so the body they announce is never read: the server would read a status
// set this early together with the whole body first. `message` is gone after.
void refuse_unread(SoupServerMessage* message, int status, std::string_view text)
{
    GIOStream* stream = soup_server_message_steal_connection(message);
    if (!stream)
        return;
    auto const response = "HTTP/1.1 " + std::to_string(status) + " " + soup_status_get_phrase(status)
        + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(text.size())
        + "\r\nConnection: close\r\n\r\n" + std::string(text);
    g_output_stream_write_all(
        g_io_stream_get_output_stream(stream), response.data(), response.size(), nullptr, nullptr, nullptr);
    g_io_stream_close(stream, nullptr, nullptr);
    g_object_unref(stream);
}

}

std::string random_token()
{
    unsigned char bytes[32];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        auto const got = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got > 0)
            filled += static_cast<std::size_t>(got);
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string token;
    for (auto byte : bytes) {
        token.push_back(hex[byte >> 4]);
        token.push_back(hex[byte & 0xF]);
    }
    return token;
}

struct TestTransport::Impl {
    AssetTable assets;
    Dispatch dispatch;
    PostToMain post_to_main;
    SoupServer* server = nullptr;
    TestTransportAddress address;
    std::shared_ptr<int> life = std::make_shared<int>(0);

    struct Stream {
        SoupServerMessage* message = nullptr;
        std::string label;
    };
    std::list<Stream> streams;

    ~Impl()
    {
        life.reset();
        for (auto& stream : streams) {
            g_signal_handlers_disconnect_by_data(stream.message, this);
            g_object_unref(stream.message);
        }
        if (server) {
            soup_server_disconnect(server);
            g_object_unref(server);
        }
    }

    static void on_request(SoupServer*, SoupServerMessage* message, char const* path, GHashTable*, gpointer data)
    {
        static_cast<Impl*>(data)->handle(message, path);
    }

    bool authorised(SoupServerMessage* message) const
    {
        auto* headers = soup_server_message_get_request_headers(message);
        auto const* bearer = soup_message_headers_get_one(headers, "Authorization");
        if (!bearer)
            return false;
        std::string_view text(bearer);
        return text.starts_with("Bearer ") && same_token(text.substr(7), address.token);
    }

    // Called once the headers are in, before any of the body is read: a
    // refusal set here is answered without reading the body.
    static void on_headers(SoupServer*, SoupServerMessage* message, char const* path, GHashTable*, gpointer data)
    {
        static_cast<Impl*>(data)->screen(message, path);
    }

    void screen(SoupServerMessage* message, std::string_view path) const
    {
        std::string_view const method = soup_server_message_get_method(message);
        bool const invoking = path.starts_with("/invoke/");
        if (!invoking && path != "/events")
            return;
        if (invoking && method != "POST")
            return refuse_unread(message, 405, "POST only");
        if (!authorised(message))
            return refuse_unread(message, 403, "bad token");
        if (!invoking)
            return;
        auto* headers = soup_server_message_get_request_headers(message);
        // A chunked body would be read before its size is known.
        if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CHUNKED)
            return refuse_unread(message, 411, "a request body needs its length");
        if (soup_message_headers_get_content_length(headers) > max_body_bytes)
            return refuse_unread(message, 413, "request body too large");
    }

    void handle(SoupServerMessage* message, std::string_view path)
    {
        std::string_view const method = soup_server_message_get_method(message);
        if (path.starts_with("/invoke/"))
            return invoke(message, path.substr(8));
        if (path == "/events")
            return open_stream(message);
        if (method != "GET" && method != "HEAD")
            return answer_text(message, 405, "GET only");
        auto const origin = "http://127.0.0.1:" + std::to_string(address.port);
        auto response = assets.respond(path, origin);
        soup_server_message_set_status(message, response.status, nullptr);
        auto* headers = soup_server_message_get_response_headers(message);
        for (auto const& [name, value] : response.headers) {
            if (name != "Access-Control-Allow-Origin") // same origin: no cross-origin grant
                soup_message_headers_append(headers, name.c_str(), value.c_str());
        }
        soup_server_message_set_response(
            message, response.content_type.c_str(), SOUP_MEMORY_COPY, response.body.data(), response.body.size());
    }

    void invoke(SoupServerMessage* message, std::string_view encoded_command)
    {
        auto* headers = soup_server_message_get_request_headers(message);
        auto const* label = soup_message_headers_get_one(headers, "X-Orvane-Label");
        char* command = g_uri_unescape_string(std::string(encoded_command).c_str(), nullptr);
        if (!command)
            return answer_text(message, 400, "malformed command name");
        std::string command_text(command);
        g_free(command);

        GBytes* body = soup_message_body_flatten(soup_server_message_get_request_body(message));
        gsize size = 0;
        auto const* data = static_cast<char const*>(g_bytes_get_data(body, &size));
        std::string args = size ? std::string(data, size) : std::string("{}");
        g_bytes_unref(body);

        // The answer may come from any thread; the message is finished on the main thread.
        soup_server_message_pause(message);
        g_object_ref(message);
        std::weak_ptr<int> alive = life;
        auto post = post_to_main;
        InvokeResponder responder([message, alive, post](bool ok, std::string text) {
            post([message, alive, ok, text = std::move(text)] {
                if (alive.lock()) {
                    soup_server_message_set_status(message, ok ? 200 : 400, nullptr);
                    soup_server_message_set_response(message, ok ? "application/json" : "text/plain; charset=utf-8",
                        SOUP_MEMORY_COPY, text.data(), text.size());
                    soup_server_message_unpause(message);
                }
                g_object_unref(message);
            });
        });
        // Pages reached through the token act as pages of the app origin.
        dispatch(InvokeRequest { std::move(command_text), std::move(args), label ? std::string(label) : std::string(main_window_label),
                     std::string(app_origin) },
            std::move(responder));
    }

    static void on_stream_finished(SoupServerMessage* message, gpointer data)
    {
        auto* impl = static_cast<Impl*>(data);
        auto const it = std::ranges::find(impl->streams, message, &Stream::message);
        if (it == impl->streams.end())
            return;
        g_signal_handlers_disconnect_by_data(message, impl);
        g_object_unref(message);
        impl->streams.erase(it);
    }

    void open_stream(SoupServerMessage* message)
    {
        auto const* label = soup_message_headers_get_one(soup_server_message_get_request_headers(message), "X-Orvane-Label");
        soup_server_message_set_status(message, 200, nullptr);
        auto* headers = soup_server_message_get_response_headers(message);
        soup_message_headers_set_content_type(headers, "text/event-stream", nullptr);
        soup_message_headers_append(headers, "Cache-Control", "no-cache");
        soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
        g_object_ref(message);
        streams.push_back(Stream { message, label && *label ? std::string(label) : std::string(main_window_label) });
        g_signal_connect(message, "finished", G_CALLBACK(&Impl::on_stream_finished), this);
        g_signal_connect(message, "disconnected", G_CALLBACK(&Impl::on_stream_finished), this);
        write(message, ": open\n\n");
    }

    static void write(SoupServerMessage* message, std::string_view chunk)
    {
        soup_message_body_append(
            soup_server_message_get_response_body(message), SOUP_MEMORY_COPY, chunk.data(), chunk.size());
        soup_server_message_unpause(message);
    }
};

TestTransport::TestTransport(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

TestTransport::~TestTransport() = default;

std::expected<std::unique_ptr<TestTransport>, std::string> TestTransport::start(
    AssetTable assets, Dispatch dispatch, PostToMain post_to_main)
{
    auto impl = std::make_unique<Impl>();
    impl->assets = assets;
    impl->dispatch = std::move(dispatch);
    impl->post_to_main = std::move(post_to_main);
    impl->address.token = random_token();
    impl->server = soup_server_new("server-header", "orvane-test-transport", nullptr);
    soup_server_add_early_handler(impl->server, nullptr, &Impl::on_headers, impl.get(), nullptr);
    soup_server_add_handler(impl->server, nullptr, &Impl::on_request, impl.get(), nullptr);

    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
    g_object_unref(loopback);
    GError* error = nullptr;
    bool const listening = soup_server_listen(impl->server, address, static_cast<SoupServerListenOptions>(0), &error);
    g_object_unref(address);
    if (!listening) {
        std::string text = error ? error->message : "unknown error";
        g_clear_error(&error);
        return std::unexpected("cannot start the test transport: " + text);
    }
    GSList* uris = soup_server_get_uris(impl->server);
    if (uris)
        impl->address.port = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    return std::unique_ptr<TestTransport>(new TestTransport(std::move(impl)));
}

TestTransportAddress TestTransport::address() const { return m_impl->address; }

void TestTransport::send_event(std::optional<std::string_view> label, std::string_view event, std::string_view payload_json)
{
    nlohmann::json message { { "event", std::string(event) }, { "payload", std::string(payload_json) } };
    auto const chunk = "data: " + message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n\n";
    for (auto const& stream : m_impl->streams) {
        if (label && stream.label != *label)
            continue;
        Impl::write(stream.message, chunk);
    }
}

void TestTransport::send_channel_message(std::string_view label, std::uint64_t id, std::string_view message_json)
{
    nlohmann::json message { { "channel", id }, { "payload", std::string(message_json) } };
    auto const chunk = "data: " + message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n\n";
    for (auto const& stream : m_impl->streams) {
        if (stream.label == label)
            Impl::write(stream.message, chunk);
    }
}

}
