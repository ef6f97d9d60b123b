#pragma once

// One blocking HTTP(S) request with an overall time-out. Statuses of 400
// and above are answers like any other, delivered with their body; only a
// request that got no answer at all (or one whose body passed its bound)
// fails. Loopback addresses are always asked directly, never through a
// proxy. Any thread.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvane::platform {

struct HttpRequest {
    std::string method; // "GET", "POST", "PUT", "PATCH" or "DELETE"
    std::string url;
    // Connects to this Unix socket instead of the address's host (which then
    // only names the Host header); empty: the address's host.
    std::filesystem::path unix_socket;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds timeout { 20000 }; // from connecting to the end of the answer
    // A larger answer body fails the request; 0: no bound.
    std::size_t max_body_bytes = 0;
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Fails with the client's text for an invalid address, a connection or
    // TLS failure, the time-out or a body beyond max_body_bytes. The text names at most the host, never
    // the path or query of the address.
    virtual std::expected<HttpResponse, std::string> send(const HttpRequest& request) const = 0;
};

std::unique_ptr<HttpClient> make_linux_http_client();

}
