#include "capture/delivery/player_media_name.h"

#include "capture/delivery/now_playing.h"
#include "library/face.h"

#include <unistd.h>

namespace orvane::capture {

std::function<std::optional<std::string>(const settings::AppSettings&)> player_media_name(
    const commands::StateRegistry& states, platform::WindowStack* windows, platform::MediaSessions* sessions)
{
    return [&states, windows, sessions](const settings::AppSettings& settings) -> std::optional<std::string> {
        NowPlayingContext context;
        context.source_window = [&states]() -> std::optional<SourceWindow> {
            auto source = library::smart_rename_source(states);
            if (!source)
                return std::nullopt;
            return SourceWindow { source->exe_file, source->title, source->pid };
        };
        if (windows)
            context.foreign_windows = [windows](PlayerKind kind) {
                return library::enum_foreign_windows(*windows, kind, std::uint32_t(::getpid()));
            };
        context.sessions = sessions;
        return probe_player_now_playing(settings, context);
    };
}

}
