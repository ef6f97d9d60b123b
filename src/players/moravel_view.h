#pragma once

// What the sibling player, Moravel, tells an active-window capture of its
// window: the now-playing record it keeps in a shared folder (what it shows,
// whether full screen, where the video picture lies) and the view of the
// window that a capture takes from it.

#include "platform/folders.h"
#include "players/face.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::players {

inline constexpr std::string_view moravel_shared_folder = "quenlow";
inline constexpr std::string_view moravel_now_playing_file = "moravel-nowplaying.json";
// A record older than this, by its own time stamp, is stale.
inline constexpr std::uint64_t moravel_fresh_ms = 6000;

struct MoravelNowPlaying {
    std::string kind; // "video", "image"; empty when absent
    bool fullscreen = false;
    std::optional<platform::ScreenRect> content_rect; // screen pixels
};

// The record in `text`, or none: not JSON, no unsigned `ts`, or older than
// moravel_fresh_ms at `now_ms` (a time stamp ahead of it counts as new).
// Members of the wrong type count as absent.
std::optional<MoravelNowPlaying> parse_moravel_now_playing(std::string_view text, std::uint64_t now_ms);

// The record Moravel keeps in the shared folder of the user's temporary
// folder; none when it is missing, unreadable or not a fresh record.
std::optional<MoravelNowPlaying> moravel_now_playing(const platform::Folders& folders, std::uint64_t now_ms);

// Whether a player's video rectangle is to be captured instead of its whole
// window: it fills at least 80 % of the window's width or height (or the
// player is full screen), and lies usefully inside the window (at least
// 16 × 16, within 2 px of the window, differing from it by more than 2 px,
// more than 15 px each way once clipped). The clipped rectangle, or none.
std::optional<platform::ScreenRect> player_video_rect(
    const platform::ScreenRect& window, const platform::ScreenRect& content, bool fullscreen);
// The 80 % test of player_video_rect alone.
bool player_video_fills(const platform::ScreenRect& window, const platform::ScreenRect& content);

// The view an active-window capture takes of a Moravel window at `window`
// titled `title`: its video picture alone when the record says it fills the
// window (or the player is full screen) and the picture lies usefully in
// it, with burned-in bars trimmed; else the whole window, trimmed too for
// the mini player and the image viewer. Says why through `log`.
PlayerView moravel_player_view(const platform::ScreenRect& window, std::string_view title,
    const std::optional<MoravelNowPlaying>& now_playing, const std::function<void(std::string_view)>& log);

}
