#pragma once

// HTTPS requests of our own (the update manifest and its package): a small
// reply read into memory, or a body streamed into a file. Certificates are
// checked against the system's authorities, or the bundle a caller names.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvane::platform {

struct FetchOptions {
    std::vector<std::pair<std::string, std::string>> headers;
    std::uint32_t connect_timeout_ms = 10'000;
    // A transfer slower than 1 KiB/s for this long is given up.
    std::uint32_t stall_timeout_ms = 30'000;
    std::uint64_t max_bytes = 1 << 20;
    std::filesystem::path ca_bundle; // empty: the system's authorities
};

struct FetchReply {
    long status = 0;
    std::string body;
};

// What a download reports while it runs: the announced size once (0 when the
// server announces none), then each chunk's length as it is written.
struct DownloadProgress {
    std::function<void(std::uint64_t total_bytes)> started;
    std::function<void(std::uint64_t chunk_bytes)> chunk;
};

class WebFetch {
public:
    virtual ~WebFetch() = default;

    // GET `url`; any HTTP status is a reply. Fails on a refused connection, a
    // bad certificate, a timeout or a body above `max_bytes`. Blocking.
    virtual std::expected<FetchReply, std::string> get(const std::string& url, const FetchOptions& options) = 0;

    // GET `url` into `destination` (created or truncated, mode 0600). Fails on
    // any status but 200, a body above `max_bytes`, or a body shorter than the
    // size the server announced; the file is then left for the caller to
    // remove. Blocking.
    virtual std::expected<void, std::string> download(const std::string& url, const std::filesystem::path& destination,
        const FetchOptions& options, const DownloadProgress& progress)
        = 0;
};

std::unique_ptr<WebFetch> make_linux_web_fetch();

}
