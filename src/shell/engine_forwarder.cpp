#include "shell/shell_impl.h"

#include <fmt/format.h>
#include <gio/gunixsocketaddress.h>
#include <libsoup/soup.h>

#include <cstring>

namespace orvane::shell {

namespace {

    // The engine's long poll holds a request up to a minute; a server that
    // stays silent longer than this is gone.
    constexpr guint engine_io_timeout_s = 90;

    // One request on its way to the engine and back.
    struct EngineForward {
        GObjectPtr<WebKitURISchemeRequest> request;
        GObjectPtr<SoupMessage> message;
        std::function<void(std::string_view)> log;
        std::string method;
        std::string path;
    };

    bool header_among(char const* name, std::initializer_list<char const*> names)
    {
        for (auto const* one : names)
            if (g_ascii_strcasecmp(name, one) == 0)
                return true;
        return false;
    }

    // The key is ours alone to give and the cookies are the session's jar's;
    // the rest describe the page's own connection, which the session makes anew.
    bool kept_request_header(char const* name)
    {
        return !header_among(name, { "X-API-Key", "Host", "Connection", "Content-Length", "Transfer-Encoding",
                                "Accept-Encoding", "Keep-Alive", "Upgrade", "Cookie" });
    }

    // The session hands the body over decoded and whole.
    bool kept_response_header(char const* name)
    {
        return !header_among(name, { "X-API-Key", "Connection", "Content-Length", "Transfer-Encoding", "Content-Encoding",
                                "Keep-Alive" });
    }

    void copy_headers(SoupMessageHeaders* from, SoupMessageHeaders* to, bool (*kept)(char const* name))
    {
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, from);
        char const *name = nullptr, *value = nullptr;
        while (soup_message_headers_iter_next(&iter, &name, &value))
            if (kept(name))
                soup_message_headers_append(to, name, value);
    }

    void answer_engine_text(WebKitURISchemeRequest* request, int status, std::string text)
    {
        auto* heap = new std::string(std::move(text));
        GBytes* bytes = g_bytes_new_with_free_func(
            heap->data(), heap->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
        GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
        auto const length = static_cast<gint64>(g_bytes_get_size(bytes));
        g_bytes_unref(bytes);
        GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), length));
        webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
        webkit_uri_scheme_response_set_content_type(response.get(), "text/plain; charset=utf-8");
        webkit_uri_scheme_request_finish_with_response(request, response.get());
    }

    // The page's request body, whole (WebKit hands it over from memory).
    GBytes* page_request_body(WebKitURISchemeRequest* request)
    {
        GObjectPtr<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
        if (!body)
            return nullptr;
        GObjectPtr<GOutputStream> sink(g_memory_output_stream_new_resizable());
        if (g_output_stream_splice(sink.get(), body.get(),
                GOutputStreamSpliceFlags(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
                nullptr, nullptr)
            < 0)
            return nullptr;
        return g_memory_output_stream_steal_as_bytes(G_MEMORY_OUTPUT_STREAM(sink.get()));
    }

    // The engine's path and query of "orvane-sync://engine/<path>?<query>".
    std::string engine_path(WebKitURISchemeRequest* request)
    {
        std::string path = webkit_uri_scheme_request_get_path(request);
        if (path.empty() || path.front() != '/')
            path.insert(path.begin(), '/');
        if (auto const* query = std::strchr(webkit_uri_scheme_request_get_uri(request), '?'))
            path += std::string_view(query).substr(0, std::string_view(query).find('#'));
        return path;
    }

    void on_engine_answer(GObject* source, GAsyncResult* result, gpointer data)
    {
        std::unique_ptr<EngineForward> forward(static_cast<EngineForward*>(data));
        GError* error = nullptr;
        GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
        auto* request = forward->request.get();
        if (!body) {
            if (forward->log)
                forward->log(fmt::format("[sync-admin] {} {} 502 ({})", forward->method, forward->path,
                    error ? error->message : "no answer"));
            g_clear_error(&error);
            answer_engine_text(request, 502, "The sync engine did not answer.");
            return;
        }
        auto const status = soup_message_get_status(forward->message.get());
        if (forward->log)
            forward->log(fmt::format("[sync-admin] {} {} {}", forward->method, forward->path, int(status)));
        GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
        auto const length = static_cast<gint64>(g_bytes_get_size(body));
        g_bytes_unref(body);
        GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), length));
        webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
        auto* answered = soup_message_get_response_headers(forward->message.get());
        if (auto const* type = soup_message_headers_get_one(answered, "Content-Type"))
            webkit_uri_scheme_response_set_content_type(response.get(), type);
        auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        copy_headers(answered, headers, &kept_response_header);
        webkit_uri_scheme_response_set_http_headers(response.get(), headers);
        // A page that went meanwhile stopped its request; WebKit drops the
        // answer then.
        webkit_uri_scheme_request_finish_with_response(request, response.get());
    }

}

void Shell::set_engine_forwarder(std::string label, std::function<std::optional<EngineAddress>()> where,
    std::function<void(std::string_view line)> log)
{
    std::lock_guard lock(m_impl->engine_mutex);
    m_impl->engine_label = std::move(label);
    m_impl->engine_where = std::move(where);
    m_impl->engine_log = std::move(log);
}

void Shell::Impl::on_engine_request(WebKitURISchemeRequest* request, gpointer data)
{
    auto* impl = static_cast<Impl*>(data);
    std::string label;
    std::function<std::optional<EngineAddress>()> where;
    std::function<void(std::string_view)> log;
    {
        std::lock_guard lock(impl->engine_mutex);
        label = impl->engine_label;
        where = impl->engine_where;
        log = impl->engine_log;
    }
    auto* window = label.empty() ? nullptr : impl->find(label);
    auto* view = webkit_uri_scheme_request_get_web_view(request);
    std::string const method = webkit_uri_scheme_request_get_http_method(request);
    auto const path = engine_path(request);
    // Only the engine's window speaks to the engine; no other page learns
    // that it exists.
    if (!window || !view || window->view != view || std::string_view(webkit_uri_scheme_request_get_uri(request))
                                                         .substr(0, engine_page_origin.size() + 1)
            != std::string(engine_page_origin) + "/") {
        if (log)
            log(fmt::format("[sync-admin] {} {} refused: not the engine's window", method, path));
        GError* refusal = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "refused");
        webkit_uri_scheme_request_finish_error(request, refusal);
        g_error_free(refusal);
        return;
    }
    auto const address = where ? where() : std::nullopt;
    if (!address) {
        if (log)
            log(fmt::format("[sync-admin] {} {} 503 (the engine is not running)", method, path));
        answer_engine_text(request, 503, "The sync engine is not running.");
        return;
    }
    if (!impl->engine_session || impl->engine_session_socket != address->socket_path) {
        GObjectPtr<GSocketAddress> socket(g_unix_socket_address_new(address->socket_path.c_str()));
        impl->engine_session.reset(static_cast<SoupSession*>(g_object_new(SOUP_TYPE_SESSION, "remote-connectable",
            socket.get(), "timeout", engine_io_timeout_s, "idle-timeout", engine_io_timeout_s, nullptr)));
        // WebKit keeps no cookie a custom scheme's answer sets, so the
        // engine's cookies (its CSRF token's) are kept here and go back
        // with each request, as a browser's would.
        soup_session_add_feature_by_type(impl->engine_session.get(), SOUP_TYPE_COOKIE_JAR);
        impl->engine_session_socket = address->socket_path;
    }
    // The host only names the Host header: the session always dials the socket.
    GObjectPtr<SoupMessage> message(soup_message_new(method.c_str(), ("http://localhost" + path).c_str()));
    if (!message) {
        answer_engine_text(request, 400, "Bad address.");
        return;
    }
    auto* outgoing = soup_message_get_request_headers(message.get());
    if (auto* incoming = webkit_uri_scheme_request_get_http_headers(request))
        copy_headers(incoming, outgoing, &kept_request_header);
    soup_message_headers_replace(outgoing, "X-API-Key", address->api_key.c_str());
    if (GBytes* body = page_request_body(request)) {
        auto const* type = soup_message_headers_get_one(outgoing, "Content-Type");
        soup_message_set_request_body_from_bytes(message.get(), type, body);
        g_bytes_unref(body);
    }
    auto* forward = new EngineForward { .request = GObjectPtr<WebKitURISchemeRequest>(
                                      WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
        .message = GObjectPtr<SoupMessage>(SOUP_MESSAGE(g_object_ref(message.get()))),
        .log = std::move(log),
        .method = method,
        .path = path.substr(0, path.find('?')) };
    soup_session_send_and_read_async(
        impl->engine_session.get(), message.get(), G_PRIORITY_DEFAULT, nullptr, &on_engine_answer, forward);
}

}
