#pragma once

// The real media players for the protocol tests: a short generated clip,
// and mpv or VLC playing it paused at a known second, each ended with the
// object. VLC refuses to run as root, so under root it runs as "nobody" and
// the folders it reads are handed to that user.
//
// mpv starts paused; VLC starts playing (paused from the start it never
// reaches its start time) and is paused through its own interface.

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::testing {

// A two-minute test picture at `path` (ffmpeg), folders made; false when
// ffmpeg failed.
bool make_clip(const std::filesystem::path& path);

// A free TCP port on 127.0.0.1 at the time of asking.
int free_loopback_port();

class PlayerProcess {
public:
    // Starts `argv` with `env` added to a minimal environment (PATH only).
    PlayerProcess(std::vector<std::string> argv, std::vector<std::string> env);
    ~PlayerProcess();
    PlayerProcess(const PlayerProcess&) = delete;
    PlayerProcess& operator=(const PlayerProcess&) = delete;
    bool started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

// mpv without a window or sound, paused at `start_secs` of `clip`, serving
// IPC on `socket`; `extra` goes before the clip. Empty `clip`: idle.
std::vector<std::string> mpv_command(
    const std::filesystem::path& socket, const std::filesystem::path& clip, int start_secs, std::vector<std::string> extra = {});

// Whether `socket` accepts a connection within `bound`.
bool wait_for_socket(const std::filesystem::path& socket, std::chrono::milliseconds bound);

// VLC without an interface, window or sound, playing `clip` from
// `start_secs`; `extra` goes before the clip. Prefixed to run as "nobody" under
// root.
std::vector<std::string> vlc_command(const std::filesystem::path& clip, int start_secs, std::vector<std::string> extra);
// VLC with its own window interface and a picture in an X window (on the
// DISPLAY of the environment it gets), no sound, playing `clip` from
// `start_secs`. Prefixed as vlc_command is.
std::vector<std::string> vlc_window_command(const std::filesystem::path& clip, int start_secs);
// Under root, gives `folder` and everything in it to "nobody" (and lets it
// through the folders above up to `/tmp`'s children); else nothing.
void hand_to_vlc_user(const std::filesystem::path& folder);

// Whether 127.0.0.1:`port` accepts a connection within `bound`.
bool wait_for_port(int port, std::chrono::milliseconds bound);

}
