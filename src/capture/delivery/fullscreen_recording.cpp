#include "capture/delivery/fullscreen_recording.h"

#include <fmt/format.h>

namespace orvane::capture {

void toggle_fullscreen_recording(const FullscreenRecordingSeams& seams, std::string_view source)
{
    auto say = [](const std::function<void(std::string_view)>& sink, const std::string& line) {
        if (sink)
            sink(line);
    };
    if (seams.replay_running && seams.replay_running()) {
        say(seams.log, fmt::format("[{}] fullscreen video pressed during replay -> ignored", source));
        return;
    }
    if (seams.recording_active && seams.recording_active()) {
        auto stopped = seams.stop_recording ? seams.stop_recording() : std::expected<void, std::string>();
        if (!stopped)
            say(seams.error_line, fmt::format("[{}] video stop: {}", source, stopped.error()));
    } else {
        auto started = seams.start_fullscreen_recording ? seams.start_fullscreen_recording()
                                                        : std::unexpected(std::string(no_recorder));
        if (!started) {
            say(seams.error_line, fmt::format("[{}] fullscreen video start: {}", source, started.error()));
            say(seams.log, fmt::format("[{}] fullscreen video start failed: {}", source, started.error()));
        }
    }
    if (seams.refresh_tray_menu)
        seams.refresh_tray_menu();
}

}
