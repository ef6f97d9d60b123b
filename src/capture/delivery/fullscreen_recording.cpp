#include "capture/delivery/fullscreen_recording.h"

#include <fmt/format.h>

namespace orvane::capture {

void toggle_fullscreen_recording(
    FullscreenRecorder& recorder, const FullscreenRecordingSeams& seams, std::string_view source)
{
    auto say = [](const std::function<void(std::string_view)>& sink, const std::string& line) {
        if (sink)
            sink(line);
    };
    if (recorder.replay_running()) {
        say(seams.log, fmt::format("[{}] fullscreen video pressed during replay -> ignored", source));
        return;
    }
    if (recorder.recording_active()) {
        auto stopped = recorder.stop_recording();
        if (!stopped)
            say(seams.error_line, fmt::format("[{}] video stop: {}", source, stopped.error()));
    } else {
        auto started = recorder.start_fullscreen_recording();
        if (!started) {
            say(seams.error_line, fmt::format("[{}] fullscreen video start: {}", source, started.error()));
            say(seams.log, fmt::format("[{}] fullscreen video start failed: {}", source, started.error()));
        }
    }
    recorder.refresh_tray_menu();
}

}
