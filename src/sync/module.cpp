#include "sync/module.h"

#include "base/logs.h"
#include "base/text_helpers.h"
#include "commands/owner_18.generated.h"
#include "commands/worker_pool.h"
#include "library/face.h"
#include "settings/face.h"
#include "sync/admin_window.h"
#include "sync/deleted_store.h"
#include "sync/face.h"
#include "sync/devices.h"
#include "sync/guard_commands.h"
#include "sync/mobile_link.h"
#include "sync/sync_service.h"

namespace orvane::sync {

namespace {

    using commands::Result;

    SyncEnv make_env(ModuleInputs& in, const platform::HttpClient& http)
    {
        auto& states = in.states;
        auto local = in.folders.local_data();
        return {
            .http = &http,
            .clock = &in.clock,
            .settings = [&states] { return settings::settings_or_defaults(states); },
            .english = [&states] { return settings::ui_english(states); },
            .local_data = local ? std::optional(*local) : std::nullopt,
            .primary_save_dir = [&states, &folders = in.folders]() -> std::expected<fs::path, std::string> {
                auto current = settings::settings_or_defaults(states);
                return library::primary_save_dir(
                    { current.save_dir, current.save_dir_2, current.save_dir_3, current.save_slot }, folders);
            },
            .geom_log = [](std::string_view line) { base::geom_log(line); },
            .stderr_line = [](std::string_view line) { base::stderr_line(line); },
            .emit = [&events = in.events](std::string_view event, std::string payload) {
                events.emit(event, std::move(payload));
            },
            .notify = [&effects = in.effects](std::string_view title, std::string_view body) {
                effects.call(settings::effect::show_notification, title, body);
            },
            .restore_main_window = in.restore_main_window,
            .open_url = in.open_url,
            .open_engine_page = in.shell ? std::function<std::expected<void, std::string>()>(
                                              [&shell = *in.shell, &states, open_url = in.open_url] {
                                                  return open_admin_window(
                                                      shell, admin_window_definition(settings::ui_english(states), open_url));
                                              })
                                         : nullptr,
            .index_file = [&states](const std::string& path) { library::index_saved_file(states, path); },
            .bump_library_rev = [&effects = in.effects] { effects.call(settings::effect::bump_library_rev); },
            .wake_clipboard = in.wake_clipboard,
        };
    }

    template<class F> auto with_service(const commands::AppHandle& app, F&& body)
    {
        using R = decltype(body(std::declval<SyncService&>()));
        auto* service = app.states ? app.states->get<SyncService>() : nullptr;
        if (!service)
            return R(std::unexpected(std::string("sync not ready")));
        return body(*service);
    }

    using DeviceIdCheck = std::expected<std::string, std::string> (*)(const SyncEnv&, std::string_view);

    // A typed device ID refused when blank (with `blank`, Japanese and
    // English) or when `check` refuses it, then `body` against a ready engine.
    template<class F>
    Result<void> with_device(const commands::AppHandle& app, std::string_view typed,
        std::pair<std::string_view, std::string_view> blank, DeviceIdCheck check, F&& body)
    {
        return with_service(app, [&](SyncService& s) -> Result<void> {
            if (base::trim_white_space(typed).empty())
                return std::unexpected(s.env().pick(blank.first, blank.second));
            auto id = check(s.env(), typed);
            if (!id)
                return std::unexpected(id.error());
            auto conn = s.ready();
            if (!conn)
                return std::unexpected(conn.error());
            return body(s.call(*conn), *id);
        });
    }

    // The engine's window on the shell: the forwarder asks the service for
    // the engine of the moment, and nothing once the service is gone.
    void serve_admin_page(shell::Shell& shell, const std::shared_ptr<SyncService>& service)
    {
        std::weak_ptr<SyncService> weak = service;
        shell.set_engine_forwarder(std::string(admin_label),
            [weak]() -> std::optional<shell::EngineAddress> {
                auto held = weak.lock();
                return held ? admin_address(held->engine().link()) : std::nullopt;
            },
            [](std::string_view line) { base::geom_log(line); });
    }

    void fill_bodies(commands::ModuleFill& fill)
    {
        ORVANE_BODY(fill, sync_status) = [](commands::SyncStatusArgs&& args) -> Result<commands::SyncStatus> {
            auto* service = args.app.states ? args.app.states->get<SyncService>() : nullptr;
            return service ? service->status() : commands::SyncStatus {};
        };
        ORVANE_BODY(fill, sync_open_ui) = [](commands::SyncOpenUiArgs&& args) {
            return with_service(args.app, [](SyncService& s) -> Result<void> { return s.open_ui(); });
        };
        ORVANE_BODY(fill, sync_stop_for_update) = [](commands::SyncStopForUpdateArgs&& args) {
            return with_service(args.app, [](SyncService& s) -> Result<void> {
                s.env().err("[sync] stopping for update (graceful)");
                s.stop_engine();
                return {};
            });
        };
        ORVANE_BODY(fill, sync_peers) = [](commands::SyncPeersArgs&& args) -> Result<commands::SyncPeers> {
            auto* service = args.app.states ? args.app.states->get<SyncService>() : nullptr;
            auto conn = service ? service->ready() : std::unexpected(std::string());
            return conn ? list_sync_peers(service->call(*conn)) : commands::SyncPeers {};
        };
        ORVANE_BODY(fill, sync_add_device) = [](commands::SyncAddDeviceArgs&& args) {
            return with_device(args.app, args.device_id, { "デバイスIDを入力してください", "Enter a device ID" }, typed_device_id,
                [&](const EngineCall& call, const std::string& id) { return add_sync_device(call, id, args.name); });
        };
        ORVANE_BODY(fill, sync_remove_device) = [](commands::SyncRemoveDeviceArgs&& args) {
            return with_device(args.app, args.device_id, { "デバイスIDが空です", "Device ID is empty" }, normalise_device_id,
                [](const EngineCall& call, const std::string& id) { return remove_sync_device(call, id); });
        };
        ORVANE_BODY(fill, sync_device_qr) = [](commands::SyncDeviceQrArgs&& args) {
            return with_service(args.app, [&](SyncService& s) -> Result<std::string> {
                auto conn = s.ready();
                if (!conn)
                    return std::unexpected(conn.error());
                auto own = sync_device_id(s.rest(), *conn);
                if (!own)
                    return std::unexpected(s.env().pick("デバイスIDを取得できません", "Could not read this device ID"));
                return qr_svg(*own);
            });
        };
        ORVANE_BODY(fill, list_deleted) = [](commands::ListDeletedArgs&& args) -> Result<std::vector<commands::DeletedFile>> {
            auto* service = args.app.states ? args.app.states->get<SyncService>() : nullptr;
            return service ? list_deleted(service->env()) : std::vector<commands::DeletedFile> {};
        };
        ORVANE_BODY(fill, restore_deleted) = [](commands::RestoreDeletedArgs&& args) {
            return with_service(args.app, [&](SyncService& s) -> Result<std::uint32_t> {
                return restore_deleted(s.env(), s.rest(), [&s] { return s.ready(); }, args.paths);
            });
        };
        ORVANE_BODY(fill, purge_deleted) = [](commands::PurgeDeletedArgs&& args) {
            return with_service(args.app, [](SyncService& s) -> Result<std::uint32_t> { return purge_deleted(s.env()); });
        };
        fill_mobile_link_bodies(fill);
    }

}

void fill_module(commands::ModuleFill& fill, ModuleInputs inputs)
{
    // A new capture named like a version the engine keeps of a replaced file
    // is noted; the versions folder is read whether the engine runs or not.
    library::set_name_in_use_check(versions_name_in_use);
    std::shared_ptr<platform::HttpClient> http(std::move(inputs.http));
    std::shared_ptr<platform::CredentialStore> credentials(std::move(inputs.credentials));
    auto executable = inputs.folders.executable();
    auto temporary = inputs.folders.temporary();
    EngineSetup setup {
        .find_binary = inputs.find_engine ? inputs.find_engine
                                          : [exe = executable ? *executable : fs::path()] { return find_engine_binary(exe); },
        .api_key = api_key_kept_in(credentials),
        .output_file = temporary ? *temporary / "orvane-syncthing.log" : fs::path(),
    };
    // The client and the key store go with the service's last thread.
    auto owned = std::make_shared<std::pair<std::shared_ptr<platform::HttpClient>, std::shared_ptr<platform::CredentialStore>>>(
        http, credentials);
    auto service = std::make_shared<SyncService>(make_env(inputs, *http), std::move(setup), std::move(owned));
    SyncService* raw = service.get();
    fill.state(service);

    fill.effect(settings::effect::apply_sync_switch, std::function<void()>([raw] { raw->apply_sync_enabled(); }));
    fill.effect(settings::effect::spawn_clipboard_sync_setup,
        std::function<void()>([raw] { raw->spawn_clipboard_folder_setup(); }));
    fill.effect(settings::effect::spawn_sync_meta_setup, std::function<void()>([raw] { raw->spawn_meta_folder_setup(); }));
    if (auto* shell = inputs.shell)
        serve_admin_page(*shell, service);
    fill.exit_step("stop_sync_engine", [raw] {
        raw->stop_threads(std::chrono::milliseconds(500));
        raw->stop_engine();
    });
    fill_bodies(fill);
    fill_guard_bodies(fill, raw);
}

commands::ModuleRow module_row(std::function<void(ModuleInputs&)> peers)
{
    return { "sync", module_owner,
        [peers = std::move(peers)](commands::ModuleFill& fill, commands::ModuleContext& c) {
            auto& platform = c.platform;
            ModuleInputs inputs { .folders = *platform.folders,
                .clock = *platform.clock,
                .states = c.states,
                .events = c.events,
                .effects = c.effects,
                .http = platform::make_linux_http_client(),
                .credentials = platform::guard_credential_store(
                    platform::make_linux_credential_store(), nullptr, commands::WorkerPool::leave_for_wait),
                .open_url = [opener = platform.opener.get()](std::string_view url) -> std::expected<void, std::string> {
                    if (!opener)
                        return std::unexpected(std::string("no opener"));
                    return opener->open_url(url);
                },
                .shell = &c.shell,
                .find_engine = {} };
            if (peers)
                peers(inputs);
            fill_module(fill, std::move(inputs));
        } };
}

}
