#include "players/player_commands.h"

#include "players/player_status.h"
#include "commands/owner_6.generated.h"
#include "settings/face.h"

namespace orvane::players {

namespace {

    // From a copy of the settings taken before any query.
    PlayerLinks links_of(const PlayerServices& services, const settings::AppSettings& settings)
    {
        return { .http = services.http.get(),
            .mpc_url = std::string(mpc_page_url),
            .mpv_socket = services.places.mpv_socket,
            .mpv_ipc_configured = [places = services.places] { return mpv_ipc_configured(places); },
            .vlc_password = vlc_password(settings, services.credentials.get()),
            .vlc_port = settings.vlc_http_port };
    }

    commands::PlayerDiagnosis to_record(PlayerLinkReport report)
    {
        return { std::move(report.mpc), std::move(report.mpv), std::move(report.vlc) };
    }

}

void fill_player_commands(
    commands::ModuleFill& fill, std::shared_ptr<PlayerServices> services, const commands::StateRegistry& states)
{
    using commands::Result;
    fill.state(services);
    ORVANE_BODY(fill, enable_mpv_ipc) = [services, &states]() -> Result<std::string> {
        return enable_mpv_ipc(services->places, settings::ui_english(states));
    };
    ORVANE_BODY(fill, enable_vlc_http) = [services](commands::EnableVlcHttpArgs&& args) -> Result<std::string> {
        auto& state = args.state;
        VlcSetupSeams seams { .store = services->credentials.get(),
            .settings = [&state] { return state.current(); },
            .store_port = [&state](std::uint16_t port) {
                return state.update([port](settings::AppSettings& record) { record.vlc_http_port = port; });
            } };
        return enable_vlc_http(services->places, seams, state.ui_language_flag().english());
    };
    ORVANE_BODY(fill, set_vlc_password) = [services](commands::SetVlcPasswordArgs&& args) -> Result<void> {
        auto& state = args.state;
        return store_vlc_password(services->credentials.get(), args.password, [&state]() -> std::expected<void, std::string> {
            if (state.current().vlc_http_password.empty())
                return {};
            return state.update([](settings::AppSettings& record) { record.vlc_http_password.clear(); });
        }, state.ui_language_flag().english());
    };
    ORVANE_BODY(fill, has_vlc_password) = [services]() -> Result<bool> {
        return vlc_password_stored(services->credentials.get());
    };
    ORVANE_BODY(fill, smart_rename_status) = [services](commands::SmartRenameStatusArgs&& args) -> Result<commands::PlayerDiagnosis> {
        return to_record(smart_rename_status(links_of(*services, args.state.current())));
    };
    ORVANE_BODY(fill, smart_rename_diagnose)
        = [services](commands::SmartRenameDiagnoseArgs&& args) -> Result<commands::PlayerDiagnosis> {
        return to_record(smart_rename_diagnose(
            links_of(*services, args.state.current()), args.state.ui_language_flag().english()));
    };
}

}
