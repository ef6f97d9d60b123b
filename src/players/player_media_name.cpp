#include "players/player_media_name.h"

#include "players/face.h"
#include "players/player_commands.h"
#include "players/player_protocols.h"
#include "library/face.h"
#include "platform/local_stream.h"

#include <unistd.h>

namespace orvane::players {

NowPlayingContext::PlayerQueries player_queries(const PlayerQueryInputs& inputs, const settings::AppSettings& settings)
{
    NowPlayingContext::PlayerQueries queries;
    if (!inputs.mpv_socket.empty()) {
        queries.mpv_position_secs = [socket = inputs.mpv_socket] { return mpv_time_pos(socket); };
        queries.mpv_path = [socket = inputs.mpv_socket] { return mpv_path(socket); };
    }
    if (!inputs.http)
        return queries;
    // A closed port costs the short test, not a whole request.
    queries.mpc_page = [http = inputs.http]() -> std::optional<std::string> {
        if (!platform::tcp_port_open(mpc_address, port_test_bound))
            return std::nullopt;
        return player_page(*http, std::string(mpc_page_url), probe_request_bound);
    };
    queries.vlc_page = [http = inputs.http, credentials = inputs.credentials, settings,
                           password = std::optional<std::string>()]() mutable -> std::optional<std::string> {
        if (!password)
            password = vlc_password(settings, credentials);
        if (password->empty() || !platform::tcp_port_open(vlc_address(settings.vlc_http_port), port_test_bound))
            return std::nullopt;
        return player_page(*http, vlc_status_url(settings.vlc_http_port), probe_request_bound,
            vlc_authorization(*password));
    };
    return queries;
}

std::function<std::optional<std::string>(const settings::AppSettings&)> player_media_name(
    const commands::StateRegistry& states, platform::WindowStack* windows, platform::MediaSessions* sessions)
{
    return [&states, windows, sessions](const settings::AppSettings& settings) -> std::optional<std::string> {
        // The services are managed for the module's life, after the modules fill.
        auto const* services = states.get<PlayerServices>();
        PlayerQueryInputs players = services ? services->query_inputs() : PlayerQueryInputs {};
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
        context.players = player_queries(players, settings);
        return probe_player_now_playing(settings, context);
    };
}

}
