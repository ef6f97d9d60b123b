#include "platform/http_client.h"

#include <curl/curl.h>

#include <mutex>
#include <string_view>

namespace orvane::platform {

namespace {

    struct Body {
        std::string& text;
        std::size_t max_bytes; // 0: no bound
    };

    size_t collect(char* data, size_t size, size_t count, void* target)
    {
        auto* body = static_cast<Body*>(target);
        // Returning less than was offered makes the transfer fail.
        if (body->max_bytes && body->text.size() + size * count > body->max_bytes)
            return 0;
        body->text.append(data, size * count);
        return size * count;
    }

    bool loopback_url(std::string_view url)
    {
        for (std::string_view scheme : { "http://", "https://" }) {
            if (!url.starts_with(scheme))
                continue;
            std::string_view rest = url.substr(scheme.size());
            for (std::string_view host : { "127.0.0.1", "localhost", "[::1]" })
                if (rest.starts_with(host) && (rest.size() == host.size() || std::string_view(":/?").find(rest[host.size()]) != std::string_view::npos))
                    return true;
        }
        return false;
    }

    class CurlHttpClient final : public HttpClient {
    public:
        CurlHttpClient() { std::call_once(s_global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); }); }

        std::expected<HttpResponse, std::string> send(const HttpRequest& request) const override
        {
            CURL* curl = curl_easy_init();
            if (!curl)
                return std::unexpected(std::string("HTTP client could not start"));
            char error[CURL_ERROR_SIZE] = {};
            curl_slist* headers = nullptr;
            for (const auto& [name, value] : request.headers)
                headers = curl_slist_append(headers, (name + ": " + value).c_str());
            // No "Expect: 100-continue" pause before a body.
            headers = curl_slist_append(headers, "Expect:");
            HttpResponse response;
            Body body { response.body, request.max_body_bytes };
            curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
            curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
            curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(request.timeout.count()));
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
            // What goes to this machine's own programs (and their passwords)
            // never leaves it through a proxy from the environment. Only
            // then: the option replaces the environment's own exceptions.
            if (loopback_url(request.url))
                curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
            if (request.method == "POST") {
                curl_easy_setopt(curl, CURLOPT_POST, 1L);
                curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
                curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
            } else {
                curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            }
            CURLcode code = curl_easy_perform(curl);
            if (code == CURLE_OK)
                curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
            curl_slist_free_all(headers);
            curl_easy_cleanup(curl);
            if (code != CURLE_OK)
                return std::unexpected(std::string(*error ? error : curl_easy_strerror(code)));
            return response;
        }

    private:
        static inline std::once_flag s_global;
    };

}

std::unique_ptr<HttpClient> make_linux_http_client() { return std::make_unique<CurlHttpClient>(); }

}
