#pragma once

// Short exchanges with programs on this machine: a stream connection to a
// local socket (a media player's IPC) and a reachability test of a TCP port.
// Any thread; every call is bounded by the time-out it is given.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace orvane::platform {

class StreamConnection {
public:
    virtual ~StreamConnection() = default;
    // Writes all of `bytes` (an interrupted write is repeated). Fails with the
    // system's text, when a write accepts no bytes, or when the peer takes
    // nothing for `timeout`.
    virtual std::expected<void, std::string> write_all(std::string_view bytes, std::chrono::milliseconds timeout) = 0;
    // What the peer sent, at most `max_bytes`; the empty text at the end of
    // the stream. Fails with the system's text, or "timed out" when nothing
    // came within `timeout`.
    virtual std::expected<std::string, std::string> read_some(std::size_t max_bytes, std::chrono::milliseconds timeout)
        = 0;
};

// Connects to the stream socket at `path`. Fails with the system's text (no
// such socket, nobody listening, not allowed). Closed when the result goes.
std::expected<std::unique_ptr<StreamConnection>, std::string> connect_local_socket(const std::filesystem::path& path);

// Whether a TCP connection to `address` ("host:port", the first address the
// host resolves to) is accepted within `timeout`; the connection is closed at
// once. Every failure answers false.
bool tcp_port_open(std::string_view address, std::chrono::milliseconds timeout);

}
