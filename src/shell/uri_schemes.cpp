#include "shell/shell_impl.h"

#include <cstring>
#include <libsoup/soup.h>

namespace orvane::shell {

namespace {

void finish_scheme_request(WebKitURISchemeRequest* request, int status, std::string const& content_type,
    std::vector<std::pair<std::string, std::string>> const& headers, GInputStream* stream, gint64 length)
{
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream, length));
    webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    auto* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (auto const& [name, value] : headers)
        soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), soup_headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

GInputStream* memory_stream(std::string body, gint64& length)
{
    length = static_cast<gint64>(body.size());
    auto* heap = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        heap->data(), heap->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
    auto* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    return stream;
}

std::string requesting_origin(WebKitURISchemeRequest* request)
{
    auto* view = webkit_uri_scheme_request_get_web_view(request);
    auto origin = view ? origin_of(webkit_web_view_get_uri(view)) : std::string();
    return origin.empty() ? std::string(app_origin) : origin;
}

}

void Shell::Impl::register_uri_schemes()
{
    webkit_web_context_register_uri_scheme(
        context, std::string(app_scheme).c_str(), &Impl::on_app_request, this, nullptr);
    webkit_web_context_register_uri_scheme(
        context, std::string(file_scheme).c_str(), &Impl::on_file_request, this, nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_web_context_register_uri_scheme(
        context, std::string(engine_scheme).c_str(), &Impl::on_engine_request, this, nullptr);
    // Secure and CORS-enabled, as the app's own: WebKit keeps the cookies of
    // such a scheme's origin, and the engine's page keeps its CSRF token there.
    for (auto scheme : { app_scheme, file_scheme, engine_scheme }) {
        auto const name = std::string(scheme);
        webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    }
    // A sealed page reaches no page of another scheme, and none shows it.
    auto const sealed = std::string(sealed_scheme);
    webkit_web_context_register_uri_scheme(context, sealed.c_str(), &Impl::on_sealed_request, this, nullptr);
    webkit_security_manager_register_uri_scheme_as_no_access(security, sealed.c_str());
    webkit_security_manager_register_uri_scheme_as_display_isolated(security, sealed.c_str());
}

void Shell::Impl::on_app_request(WebKitURISchemeRequest* request, gpointer data)
{
    auto* impl = static_cast<Impl*>(data);
    if (impl->serve_byte_route(request))
        return;
    auto response = impl->assets.respond(webkit_uri_scheme_request_get_uri(request), requesting_origin(request));
    for (auto& [name, value] : response.headers)
        if (name == "Content-Security-Policy")
            value = page_security_policy(impl->media_server.origin());
    gint64 length = 0;
    GObjectPtr<GInputStream> stream(memory_stream(std::move(response.body), length));
    finish_scheme_request(request, response.status, response.content_type, response.headers, stream.get(), length);
}

bool Shell::Impl::serve_byte_route(WebKitURISchemeRequest* request)
{
    std::string_view path = webkit_uri_scheme_request_get_path(request);
    while (path.starts_with('/'))
        path.remove_prefix(1);
    ByteProvider provider;
    {
        std::lock_guard lock(byte_routes_mutex);
        for (auto const& [prefix, route] : byte_routes)
            if (path.starts_with(prefix))
                provider = route;
    }
    if (!provider)
        return false;
    std::string full(path);
    if (auto const* uri = webkit_uri_scheme_request_get_uri(request); auto const* query = std::strchr(uri, '?'))
        full += query;
    auto body = provider(full);
    gint64 length = 0;
    GObjectPtr<GInputStream> stream(memory_stream(body ? std::move(*body) : std::string(), length));
    finish_scheme_request(request, body ? 200 : 404, "application/octet-stream",
        { { "Cache-Control", "no-store" } }, stream.get(), length);
    return true;
}

void Shell::set_byte_route(std::string prefix, ByteProvider provider)
{
    std::lock_guard lock(m_impl->byte_routes_mutex);
    m_impl->byte_routes.emplace_back(std::move(prefix), std::move(provider));
}

void Shell::Impl::on_file_request(WebKitURISchemeRequest* request, gpointer data)
{
    auto* impl = static_cast<Impl*>(data);
    char const* range = nullptr;
    if (auto* headers = webkit_uri_scheme_request_get_http_headers(request))
        range = soup_message_headers_get_one(headers, "Range");
    auto response = respond_local_file(
        impl->local_roots, webkit_uri_scheme_request_get_uri(request), range ? range : "", requesting_origin(request));

    gint64 length = 0;
    GObjectPtr<GInputStream> stream;
    if (response.stream_path) {
        GObjectPtr<GFile> file(g_file_new_for_path(response.stream_path->c_str()));
        GObjectPtr<GFileInputStream> file_stream(g_file_read(file.get(), nullptr, nullptr));
        if (file_stream && response.stream_offset > 0
            && !g_seekable_seek(G_SEEKABLE(file_stream.get()), static_cast<goffset>(response.stream_offset),
                G_SEEK_SET, nullptr, nullptr))
            file_stream.reset();
        if (!file_stream) {
            response = LocalFileResponse { .status = 404, .content_type = "text/plain", .body = "unreadable file" };
            stream.reset(memory_stream(std::move(response.body), length));
        } else {
            length = static_cast<gint64>(response.stream_length);
            stream.reset(G_INPUT_STREAM(file_stream.release()));
        }
    } else {
        stream.reset(memory_stream(std::move(response.body), length));
    }
    finish_scheme_request(request, response.status, response.content_type, response.headers, stream.get(), length);
}

// The page's own inline styles and data: pictures, and nothing else: no
// script of the page's, no request to any address, no form, no frame.
void Shell::Impl::on_sealed_request(WebKitURISchemeRequest* request, gpointer data)
{
    auto* impl = static_cast<Impl*>(data);
    std::string const name = webkit_uri_scheme_request_get_uri(request) + sealed_scheme.size() + 3;
    std::function<std::optional<std::string>()> page;
    {
        std::lock_guard lock(impl->sealed_mutex);
        auto const found = impl->sealed_pages.find(name.substr(0, name.find_first_of("/?#")));
        if (found != impl->sealed_pages.end())
            page = found->second;
    }
    auto body = page ? page() : std::nullopt;
    gint64 length = 0;
    GObjectPtr<GInputStream> stream(memory_stream(body ? std::move(*body) : std::string("not found"), length));
    finish_scheme_request(request, body ? 200 : 404, body ? "text/html; charset=utf-8" : "text/plain",
        { { "Cache-Control", "no-store" },
            { "Content-Security-Policy",
                "default-src 'none'; img-src data:; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'; "
                "frame-ancestors 'none'" } },
        stream.get(), length);
}

void Shell::set_sealed_page(std::string name, std::function<std::optional<std::string>()> page)
{
    std::lock_guard lock(m_impl->sealed_mutex);
    m_impl->sealed_pages.insert_or_assign(std::move(name), std::move(page));
}

}
