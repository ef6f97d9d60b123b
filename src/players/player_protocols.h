#pragma once

// The media players' own query protocols, the second source of a capture's
// media name after the desktop's playback sessions: mpv's JSON IPC on a
// local socket, the MPC web interface's variables page and VLC's HTTP status
// page, with the port test that comes before each page request. Every
// answer is untrusted input: reads and pages are bounded in size, every
// exchange in time, and a query gives no answer instead of failing.

#include "platform/http_client.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::players {

inline constexpr std::string_view mpc_address = "127.0.0.1:13579";
inline constexpr std::string_view mpc_page_url = "http://127.0.0.1:13579/variables.html";
inline constexpr std::uint16_t vlc_default_port = 8080;

inline constexpr std::chrono::milliseconds port_test_bound { 250 };
// A page request of the probe and of the status; of the diagnosis.
inline constexpr std::chrono::milliseconds probe_request_bound { 500 };
inline constexpr std::chrono::milliseconds diagnosis_request_bound { 700 };
// How long a caller waits for mpv's position and for its path.
inline constexpr std::chrono::milliseconds mpv_position_wait { 600 };
inline constexpr std::chrono::milliseconds mpv_path_wait { 700 };
// A query thread that outlives its caller's wait ends by this bound of its own.
inline constexpr std::chrono::milliseconds mpv_query_bound { 2000 };
// A player's page is a few kilobytes; anything far beyond is no page of it.
inline constexpr std::size_t player_page_max_bytes = 1024 * 1024;

// Text with "&amp;", "&lt;", "&gt;", "&quot;" and "&#39;" decoded in one pass
// (what a decoding produces is not examined again); other entities stay.
std::string unescape_html_entities(std::string_view text);

// The MPC variables page: the value of field `id` (either page form, trimmed,
// entities decoded), none when missing or empty; the playback position in
// whole seconds, none when the page has neither position nor position string.
std::optional<std::string> mpc_page_value(std::string_view page, std::string_view id);
std::optional<std::uint64_t> mpc_position_secs(std::string_view page);

// The VLC status page: its `<time>` in whole seconds, and the `filename`
// information (entities decoded); none when missing or not readable.
std::optional<std::uint64_t> vlc_time_secs(std::string_view page);
std::optional<std::string> vlc_page_file_name(std::string_view page);

// The status page of the VLC HTTP interface on `port` (0: the default), and
// the Authorization value of `password` (an empty user name).
std::string vlc_status_url(std::uint16_t port);
std::string vlc_authorization(std::string_view password);
// "127.0.0.1:<port>" for the port test of that page.
std::string vlc_address(std::uint16_t port);

// One GET of a player's page within `timeout`, its body bounded by
// player_page_max_bytes. Fails with the client's text; a status of 400 or
// more is an answer (the caller decides).
std::expected<platform::HttpResponse, std::string> player_page_request(const platform::HttpClient& http,
    std::string url, std::chrono::milliseconds timeout, std::string_view authorization = {});
// The body of a page answered with a status below 400, or none.
std::optional<std::string> player_page(const platform::HttpClient& http, std::string url,
    std::chrono::milliseconds timeout, std::string_view authorization = {});

// What mpv has sent so far says to a path request: the path, or that the
// query is over without one (a reply line that does not parse); neither
// means read on.
struct MpvPathScan {
    bool finished = false;
    std::optional<std::string> path;
};
MpvPathScan scan_mpv_path_reply(std::string_view received);
// The same for a position request: whole seconds (truncated; negative gives
// 0, beyond 64 bits the maximum), or none to read on.
std::optional<std::uint64_t> scan_mpv_time_pos_reply(std::string_view received);

// One request on a connection of its own to mpv's socket at `socket`: at
// most 12 reads, each at most mpv_query_bound. No answer on any failure.
// Blocks the calling thread.
std::optional<std::string> mpv_query_path(const std::filesystem::path& socket);
std::optional<std::uint64_t> mpv_query_time_pos(const std::filesystem::path& socket);

// The queries above on a thread of their own, waited for at most
// mpv_position_wait and mpv_path_wait; a late answer is dropped.
std::optional<std::uint64_t> mpv_time_pos(const std::filesystem::path& socket);
std::optional<std::string> mpv_path(const std::filesystem::path& socket);

}
