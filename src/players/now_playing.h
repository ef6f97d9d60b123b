#pragma once

// The name a capture takes from the media program in front: which program
// the capture is named after, what it is showing (its position, the image
// number, the playing file's name or folder) and the stem those make under
// `smart_rename_source`. Media players are asked through the playback
// sessions they publish, and through their own query protocols when no
// session belongs to the window; image viewers are read from their window
// titles.

#include "library/face.h"
#include "platform/media_sessions.h"
#include "settings/app_settings.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvane::players {

using library::PlayerKind;

// How long a capture waits for the media programs' sessions, in all.
inline constexpr std::chrono::milliseconds now_playing_bound { 700 };

// The window a capture is named after.
struct SourceWindow {
    std::string exe_file; // lower-case file name of its executable
    std::string title;
    std::uint32_t pid = 0; // 0: unknown
};

// What the probe reaches; an empty function or a null service answers "no".
struct NowPlayingContext {
    std::function<std::optional<SourceWindow>()> source_window;
    // The number of other processes of a kind with a shown top-level window.
    std::function<std::uint32_t(PlayerKind)> foreign_windows;
    platform::MediaSessions* sessions = nullptr;
    // What the sibling player publishes: its position or image number, and its file.
    struct Moravel {
        std::string kind; // "video" or "image"
        std::optional<std::uint64_t> seconds; // of a video
        std::optional<std::uint32_t> index; // of an image
        std::optional<std::string> file;
        std::optional<std::string> folder;
    };
    std::function<std::optional<Moravel>()> moravel;
    // The players' own protocols, asked when no session belongs to the
    // window; an empty function answers none. Each page call is one port
    // test and one request of its own.
    struct PlayerQueries {
        std::function<std::optional<std::uint64_t>()> mpv_position_secs;
        std::function<std::optional<std::string>()> mpv_path;
        std::function<std::optional<std::string>()> mpc_page;
        std::function<std::optional<std::string>()> vlc_page; // none without a VLC password
    } players;
};

// The stem (no extension) of the media the program in front shows, or none:
// smart rename off, no source window, a program of no known kind, nothing
// read, or a second instance of the player whose window does not show the
// name read. Blocks the calling thread for the queries, at most
// now_playing_bound for the sessions, then (without a session) the players'
// own bounds: two port tests and two page requests, or mpv's two waits.
// Never fails.
std::optional<std::string> probe_player_now_playing(
    const settings::AppSettings& settings, const NowPlayingContext& context);

// The session that belongs to the window of process `pid` and kind `kind`:
// one of that process (a playing one before a paused one); without one, the
// only session whose program is of that kind, or else the only playing one of
// them. None when no session qualifies or the choice is ambiguous.
std::optional<platform::MediaSession> choose_media_session(
    std::span<const platform::MediaSession> sessions, std::uint32_t pid, PlayerKind kind);

// A local file's path from a "file://" URL (percent escapes decoded); none
// for every other URL and for a malformed escape.
std::optional<std::string> local_path_of_url(std::string_view url);

// From an image viewer's title: the image number of its first "12 / 345"
// counter, and the shown file's name and folder.
std::optional<std::uint32_t> viewer_title_index(std::string_view title);
struct ViewerTitleParts {
    std::optional<std::string> name;
    std::optional<std::string> folder;
};
ViewerTitleParts viewer_title_name(std::string_view title);

}
