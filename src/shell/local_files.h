#pragma once

// The local-file scheme: which files on disk pages may load, and byte-range
// answers so a video element can seek. No GTK types.
//
// Threads: `LocalRoots` is guarded internally (any thread may add roots while
// the main thread answers requests).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::shell {

// Folders opened to the pages. A request is served only when the file, after
// resolving every link, lies inside one of them.
class LocalRoots {
public:
    // Adds `folder` (resolved). Fails with a text when it is not an existing folder.
    std::expected<void, std::string> allow(std::string_view folder);
    // The resolved path of the regular file `requested` (an absolute path),
    // or an error: 403 when it is relative, holds a ".." segment or lies
    // outside every root; 404 when it does not exist or is not a regular file.
    struct Refusal {
        int status = 0;
        std::string reason;
    };
    std::expected<std::filesystem::path, Refusal> resolve(std::string_view requested) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::filesystem::path> m_roots;
};

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0; // inclusive
    std::uint64_t length() const { return last - first + 1; }
    bool operator==(ByteRange const&) const = default;
};

enum class RangeParse {
    none,          // no usable Range header: answer the whole file
    satisfiable,   // answer the ranges
    unsatisfiable, // answer 416
};

struct RangeRequest {
    RangeParse kind = RangeParse::none;
    std::vector<ByteRange> ranges; // clipped to the file, in request order
};

// Parses a "Range" header value ("bytes=0-99", "bytes=-500", "bytes=9500-",
// "bytes=0-0,-1") against a file of `file_size` bytes. A header in another
// unit or malformed is ignored (whole file), as HTTP asks.
RangeRequest parse_range(std::string_view header, std::uint64_t file_size);

// The answer to one local-file request. Small answers are in `body`; a
// whole file or an open-ended range is streamed from `stream_path`
// (`stream_length` bytes from `stream_offset`) so a large recording is never
// read into memory at once.
struct LocalFileResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<std::filesystem::path> stream_path;
    std::uint64_t stream_offset = 0;
    std::uint64_t stream_length = 0;
};

// Most bytes a bounded range answer reads into memory; a longer range is
// answered with its first this many bytes (the Content-Range says so).
inline constexpr std::uint64_t local_file_range_cap_bytes = 8 * 1024 * 1024;

// Answers a request for the local-file `url` with the request's Range header
// value ("" when none), for a page of `requesting_origin`: 200 with the whole
// file, 206 with one range (Content-Range) or several (multipart/byteranges),
// 416 for ranges past the end, 403/404 from `LocalRoots::resolve`.
LocalFileResponse respond_local_file(
    LocalRoots const& roots, std::string_view url, std::string_view range_header, std::string_view requesting_origin);

// The local-file URL of an absolute path: "orvane-file://localhost" followed
// by the percent-encoded path.
std::string local_file_url(std::string_view absolute_path);
// The absolute path a local-file URL names (query and fragment cut,
// percent-decoded).
std::string local_file_path(std::string_view url);

// Content type of a local file by its extension ("application/octet-stream"
// when unknown).
std::string local_file_content_type(std::filesystem::path const& path);

}
