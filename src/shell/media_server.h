#pragma once

// The pages' video over loopback HTTP. WebKit's media player cannot read the
// app's own URL schemes, and a blob of the file fails as soon as the player
// seeks in it, so a video element is pointed at this server instead. It
// answers the files of the local-file scheme, with the same folders and the
// same byte ranges, to GET and HEAD requests on 127.0.0.1 whose path starts
// with the session's secret and whose Host names this server (a web page
// elsewhere cannot reach it through a name of its own). A connection's
// request head is read by the listening thread with a deadline of its own, so
// clients that send their headers slowly hold no thread and keep no other
// connection waiting; each complete request is then served on a thread of
// its own, so the main thread never reads a file. A complete request that
// finds every slot taken waits for one, and a connection whose reader has
// stopped taking its answer gives its slot up to it: clients that ask and
// then read slowly or not at all cannot keep a player out.

#include "shell/local_files.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orvane::shell {

// One request's answer: the status line and headers, then `body` or the
// file range to stream.
struct MediaAnswer {
    std::string head;
    std::string body;
    std::optional<std::filesystem::path> stream_path;
    std::uint64_t stream_offset = 0;
    std::uint64_t stream_length = 0;
};

// Answers `request_head` (the request line and headers, up to the blank
// line) for a server at `host` ("127.0.0.1:<port>") with `secret`.
MediaAnswer answer_media_request(
    LocalRoots const& roots, std::string_view secret, std::string_view host, std::string_view request_head);

struct MediaServerLimits {
    // How long a connection may take from its accept to the end of its
    // request head; one that takes longer is closed unanswered.
    std::chrono::milliseconds head_deadline = std::chrono::seconds(10);
    // How long an answer's sending may make no progress (its reader takes
    // none of it) before the connection is dropped.
    std::chrono::milliseconds write_deadline = std::chrono::seconds(30);
    // How long it may make none before the connection gives its slot to a
    // request waiting for one. A player that dropped so asks again for the
    // range it still needs.
    std::chrono::milliseconds yield_after = std::chrono::milliseconds(300);
};

class MediaServer {
public:
    // Listens on a free port of 127.0.0.1 with a fresh secret; serves
    // nothing when it cannot listen (the pages then show still frames).
    explicit MediaServer(LocalRoots const& roots, MediaServerLimits limits = {});
    ~MediaServer();
    MediaServer(MediaServer const&) = delete;
    MediaServer& operator=(MediaServer const&) = delete;

    // "http://127.0.0.1:<port>/<secret>": a file's URL is this followed by
    // its percent-encoded absolute path. Empty when not listening.
    std::string base_url() const;
    // "http://127.0.0.1:<port>", for the pages' policy. Empty when not listening.
    std::string origin() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}
