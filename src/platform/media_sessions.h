#pragma once

// What the media programs of the desktop say they are playing: each program
// that publishes a playback session on the user's session bus, with the
// process behind it, its playback state, its position and the metadata of
// the current item. Any thread; every call asks the programs afresh.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform {

enum class PlaybackState {
    none, // the program did not say
    playing,
    paused,
    stopped,
};

struct MediaSession {
    // The program's name for itself on the bus, without the common prefix
    // and without an instance suffix ("vlc", "mpv").
    std::string player;
    // The process that holds the session; 0 when the bus cannot tell.
    std::uint32_t pid = 0;
    PlaybackState state = PlaybackState::none;
    // Microseconds into the current item; none when the program gives none.
    std::optional<std::int64_t> position_us;
    // The current item: its location (a URL, "file://" for local files; empty
    // when unknown), its title and its artists as the program reports them.
    std::string url;
    std::string title;
    std::vector<std::string> artists;
};

class MediaSessions {
public:
    virtual ~MediaSessions() = default;
    // Every session found within `bound` in all (a program that does not
    // answer in time is left out). Fails only when the bus itself cannot be
    // reached or listed.
    virtual std::expected<std::vector<MediaSession>, std::string> sessions(std::chrono::milliseconds bound) = 0;
};

// The user's session bus, connected on first use and again after it broke.
std::unique_ptr<MediaSessions> make_linux_media_sessions();

}
