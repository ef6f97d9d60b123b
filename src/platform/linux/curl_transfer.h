#pragma once

// The one libcurl set-up of the program's own requests (the translation
// services', the players' and the updater's): a handle configured from the
// request's options, its body handed over piece by piece as it arrives, and
// one text for every transfer failure. Addresses on this machine are always
// asked directly, never through a proxy from the environment. Blocking;
// any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::platform::linux_curl {

// What is known of the answer when a piece of its body arrives.
struct Answer {
    long status = 0;
    std::int64_t announced_bytes = -1; // the server's length, -1 when it gave none
};

struct Transfer {
    std::string method = "GET"; // "GET", "POST", "PUT", "PATCH" or "DELETE"
    std::string url;
    // Connects to this Unix socket instead of the address's host; empty: none.
    std::filesystem::path unix_socket;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body; // sent with POST
    // Only HTTPS, for the request and for the redirects, which are then
    // followed (up to 5); otherwise HTTP or HTTPS and no redirect followed.
    bool https_only = false;
    std::uint32_t timeout_ms = 0; // the whole transfer; 0: none
    std::uint32_t connect_timeout_ms = 0; // 0: the library's own
    // A transfer slower than 1 KiB/s for this long is given up; 0: never.
    std::uint32_t stall_timeout_ms = 0;
    std::string user_agent; // empty: none sent
    std::filesystem::path ca_bundle; // empty: the system's authorities
    // Each piece of the body; false stops the transfer, which then fails.
    std::function<bool(std::string_view piece, const Answer& answer)> receive;
};

struct TransferFailure {
    std::string text; // the library's text, naming at most the host
    bool cut_short = false; // the body ended before the announced length
};

bool loopback_url(std::string_view url);

// The answer's status once the whole body has been received.
std::expected<long, TransferFailure> perform(const Transfer& transfer);

}
