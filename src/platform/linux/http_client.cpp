#include "platform/http_client.h"

#include "platform/linux/curl_transfer.h"

namespace orvane::platform {

namespace {

    class CurlHttpClient final : public HttpClient {
    public:
        std::expected<HttpResponse, std::string> send(const HttpRequest& request) const override
        {
            HttpResponse response;
            linux_curl::Transfer transfer {
                .method = request.method,
                .url = request.url,
                .unix_socket = request.unix_socket,
                .headers = request.headers,
                .body = request.body,
                .timeout_ms = std::uint32_t(request.timeout.count()),
                .receive = [&](std::string_view piece, const linux_curl::Answer&) {
                    if (request.max_body_bytes && response.body.size() + piece.size() > request.max_body_bytes)
                        return false;
                    response.body += piece;
                    return true;
                },
            };
            auto status = linux_curl::perform(transfer);
            if (!status)
                return std::unexpected(status.error().text);
            response.status = *status;
            return response;
        }
    };

}

std::unique_ptr<HttpClient> make_linux_http_client() { return std::make_unique<CurlHttpClient>(); }

}
