#include "templates/module.h"

#include "base/logs.h"
#include "base/text_helpers.h"
#include "base/threads.h"
#include "base/ui_language.h"
#include "commands/events.generated.h"
#include "commands/owner_16.generated.h"
#include "library/face.h"
#include "settings/face.h"
#include "settings/settings_store.h"
#include "templates/face.h"
#include "templates/secret_vault.h"
#include "templates/template_commands.h"

#include <fmt/format.h>

#include <chrono>

namespace orvane::templates {

namespace fs = std::filesystem;

namespace {

    using commands::Result;
    using namespace std::chrono_literals;

    constexpr auto idle_wake = 20s;

    // What the module owns; lives as long as the registry.
    struct TemplatesHost final : TemplatesFace {
        ModuleInputs inputs;
        base::UiLanguageFlag language;
        std::unique_ptr<TemplateStore> store;
        std::unique_ptr<SecretVault> vault;
        TemplateIds ids;
        std::unique_ptr<TemplateContext> context;
        base::TaskGroup jobs;
        std::atomic<bool> started { false };
        std::uint64_t session_token = 0;

        explicit TemplatesHost(ModuleInputs in)
            : inputs(std::move(in))
            , ids([this] { return base::now_ms(inputs.clock); })
        {
        }
        ~TemplatesHost() override
        {
            jobs.stop();
            (void)jobs.wait_idle(1s);
            if (auto* events = inputs.states.get<base::SessionEvents>(); events && session_token)
                events->unsubscribe(session_token);
        }

        settings::AppSettings settings()
        {
            auto current = settings::settings_or_defaults(inputs.states);
            language.set_from_language(current.language);
            return current;
        }
        std::optional<fs::path> local_dir() const
        {
            auto dir = inputs.folders.local_data();
            if (!dir)
                return std::nullopt;
            return *dir;
        }

        bool item_is_secret(std::string_view item_id) override
        {
            store->load();
            return templates::item_is_secret(*context, item_id);
        }
        std::string paste_gate(std::string_view from, std::string_view item_id) override
        {
            settings();
            return std::string(gate_log_name(vault->paste_gate(from, item_id)));
        }
        std::optional<std::string> item_text(std::string_view item_id) override
        {
            store->load();
            auto text = templates::item_text(*context, item_id);
            if (!text)
                return std::nullopt;
            return std::move(text->str());
        }
        void reset_popup_gate() override { vault->reset_popup_gate(); }
        bool hello_prompt_recent() const override { return vault->hello_prompt_recent(); }
        bool has_vault() override { return vault->status().has_master; }

        void idle_watch(base::Sleeper sleep)
        {
            while (sleep(idle_wake)) {
                auto idle = inputs.idle ? inputs.idle->idle_time() : std::nullopt;
                vault->idle_round(idle, settings().vault_auto_lock_min, inputs.clock.monotonic_now());
            }
        }
    };

    // The user learns once that a file could not be read and where it was kept.
    void tell_kept(TemplatesHost& h, bool vault, const fs::path& kept)
    {
        if (!h.inputs.effects)
            return;
        h.settings();
        const auto name = kept.filename().string();
        const bool en = h.language.english();
        std::string title = vault ? (en ? "The vault file could not be read" : "金庫のファイルを読み込めませんでした")
                                  : (en ? "The templates file could not be read" : "定型文のファイルを読み込めませんでした");
        std::string body = en ? fmt::format("Its content is kept as {} in the same folder.", name)
                              : fmt::format("内容は同じフォルダーの {} に残してあります。", name);
        h.inputs.effects->call(settings::effect::show_notification, title, body);
    }

    std::shared_ptr<TemplatesHost> make_host(ModuleInputs inputs)
    {
        auto host = std::make_shared<TemplatesHost>(std::move(inputs));
        auto* h = host.get();
        host->store = std::make_unique<TemplateStore>(TemplateStoreSeams {
            .local_dir = [h] { return h->local_dir(); },
            .sync_enabled = [h] { return settings::settings_or_defaults(h->inputs.states).templates_sync_enabled; },
            .changed = [h] { commands::emit(h->inputs.events, commands::event::templates_changed); },
            .stderr_line = [](std::string_view line) { base::stderr_line(line); },
            .now_ms = [h] { return base::now_ms(h->inputs.clock); },
            .kept_aside = [h](const fs::path& kept) { tell_kept(*h, false, kept); },
        });
        host->vault = std::make_unique<SecretVault>(
            SecretVaultSeams {
                .local_dir = [h] { return h->local_dir(); },
                .sync_enabled = [h] { return settings::settings_or_defaults(h->inputs.states).templates_sync_enabled; },
                .now_ms = [h] { return base::now_ms(h->inputs.clock); },
                .language = &h->language,
                .log = [](std::string_view line) { base::geom_log(line); },
                .changed = [h](std::string_view reason) {
                    commands::emit(h->inputs.events, commands::event::vault_changed,
                        commands::VaultChange { std::string(reason) });
                },
                .clear_clipboard = [h] { return h->inputs.clear_secret_clipboard && h->inputs.clear_secret_clipboard(); },
                .pin_ttl_sec = [h] { return h->settings().secret_pin_ttl_sec; },
                .credentials = h->inputs.credentials,
                .presence = h->inputs.presence,
                .prompt_hook = h->inputs.prompt_hook,
                .spawn = [h](std::function<void()> work) { h->jobs.start("ov-vault-presence", std::move(work)); },
                .kept_aside = [h](const fs::path& kept) { tell_kept(*h, true, kept); },
            },
            *host->store);
        host->context = std::make_unique<TemplateContext>(TemplateContext { *host->store, host->vault->key(), host->language, host->ids });
        return host;
    }

    // A calling window that may see a vault box's titles.
    bool may_see_vault(const commands::CallingWindow& window)
    {
        return window.label == "main" || window.label == "clip-popup";
    }

    // The value goes on the clipboard; a secret one is kept out of the
    // history and cleared again after the configured seconds.
    Result<void> use_template(TemplatesHost& h, const commands::CallingWindow& window, const std::string& item_id)
    {
        auto settings = h.settings();
        const bool secret = h.item_is_secret(item_id);
        if (secret) {
            if (auto allowed = h.vault->ensure_caller(window.label); !allowed)
                return allowed;
            switch (h.vault->paste_gate("main", item_id)) {
            case GateDecision::migrate:
                return std::unexpected(std::string("vault_migrate"));
            case GateDecision::unlock:
                return std::unexpected(std::string(vault_locked_code));
            case GateDecision::pin:
                return std::unexpected(std::string("pin_required"));
            default:
                break;
            }
        }
        auto text = templates::item_text(*h.context, item_id);
        if (!text)
            return std::unexpected(secret ? std::string(vault_locked_code)
                                          : std::string(h.language.pick("定型文が見つかりません", "Text snippet not found")));
        if (secret && h.inputs.remember_template_paste)
            h.inputs.remember_template_paste(text->str());
        auto written = h.inputs.set_clipboard_text ? h.inputs.set_clipboard_text(text->str(), secret)
                                                   : std::expected<void, std::string>(std::unexpected(std::string("no clipboard")));
        if (secret && h.inputs.schedule_clear)
            h.inputs.schedule_clear(text->str(), settings.secret_clipboard_clear_sec);
        return written;
    }

    void fill_template_bodies(commands::ModuleFill& fill, std::shared_ptr<TemplatesHost> host)
    {
        auto* h = host.get();
        auto& c = *h->context;
        ORVANE_BODY(fill, templates_get) = [h, &c](commands::TemplatesGetArgs&& args) -> Result<std::vector<TemplateGroup>> {
            h->settings();
            return templates_for_page(c, may_see_vault(args.window));
        };
        ORVANE_BODY(fill, templates_add_group) = [h, &c](commands::TemplatesAddGroupArgs&& args) -> Result<std::string> {
            h->settings();
            return add_group(c, args.name, std::move(args.kind));
        };
        ORVANE_BODY(fill, templates_rename_group) = [h, &c](commands::TemplatesRenameGroupArgs&& args) -> Result<void> {
            h->settings();
            rename_group(c, args.group_id, args.name);
            return {};
        };
        ORVANE_BODY(fill, templates_delete_group) = [&c](commands::TemplatesDeleteGroupArgs&& args) -> Result<void> {
            delete_group(c, args.group_id);
            return {};
        };
        ORVANE_BODY(fill, templates_move_group) = [&c](commands::TemplatesMoveGroupArgs&& args) -> Result<void> {
            move_group(c, args.group_id, args.dir);
            return {};
        };
        ORVANE_BODY(fill, templates_add_item) = [h, &c](commands::TemplatesAddItemArgs&& args) -> Result<std::string> {
            h->settings();
            auto added = add_item(c, args.group_id, args.title, args.text, args.secret);
            wipe(args.text);
            return added;
        };
        ORVANE_BODY(fill, templates_update_item) = [h, &c](commands::TemplatesUpdateItemArgs&& args) -> Result<void> {
            h->settings();
            auto updated = update_item(c, args.group_id, args.item_id, args.title, args.text, args.secret);
            wipe(args.text);
            return updated;
        };
        ORVANE_BODY(fill, templates_delete_item) = [&c](commands::TemplatesDeleteItemArgs&& args) -> Result<void> {
            delete_item(c, args.group_id, args.item_id);
            return {};
        };
        ORVANE_BODY(fill, templates_move_item) = [&c](commands::TemplatesMoveItemArgs&& args) -> Result<void> {
            move_item(c, args.group_id, args.item_id, args.dir);
            return {};
        };
        ORVANE_BODY(fill, templates_set_item_order) = [&c](commands::TemplatesSetItemOrderArgs&& args) -> Result<void> {
            set_item_order(c, args.group_id, args.ids);
            return {};
        };
        ORVANE_BODY(fill, templates_set_popup_order) = [&c](commands::TemplatesSetPopupOrderArgs&& args) -> Result<void> {
            set_popup_order(c, args.ids);
            return {};
        };
        ORVANE_BODY(fill, templates_set_group_popup_order)
            = [&c](commands::TemplatesSetGroupPopupOrderArgs&& args) -> Result<void> {
            set_group_popup_order(c, args.ids);
            return {};
        };
        ORVANE_BODY(fill, templates_collect_secrets_to_vault)
            = [h, &c](commands::TemplatesCollectSecretsToVaultArgs&& args) -> Result<std::uint32_t> {
            h->settings();
            return collect_secrets_to_vault(c, args.vault_group_id);
        };
        // Written only where a save dialog chose, read only from what the
        // user handed over or a file of the library.
        ORVANE_BODY(fill, templates_export) = [&c](commands::TemplatesExportArgs&& args) -> Result<void> {
            if (auto admitted = library::admit_save_target(args.app, args.path, args.token); !admitted)
                return std::unexpected(std::move(admitted.error()));
            return export_templates(c, args.path);
        };
        ORVANE_BODY(fill, templates_import) = [h, &c](commands::TemplatesImportArgs&& args) -> Result<std::uint32_t> {
            h->settings();
            if (auto admitted = library::admit_page_path(args.app, args.path, args.token); !admitted)
                return std::unexpected(std::move(admitted.error()));
            return import_templates(c, args.path);
        };
        ORVANE_BODY(fill, template_use) = [h](commands::TemplateUseArgs&& args) -> Result<void> {
            return use_template(*h, args.window, args.item_id);
        };
    }

    void fill_vault_bodies(commands::ModuleFill& fill, std::shared_ptr<TemplatesHost> host)
    {
        auto* h = host.get();
        auto& v = *h->vault;
        ORVANE_BODY(fill, vault_status) = [h, &v](commands::VaultStatusArgs&&) -> Result<commands::VaultStatus> {
            h->settings();
            return v.status();
        };
        ORVANE_BODY(fill, vault_setup_master) = [h, &v](commands::VaultSetupMasterArgs&& args) -> Result<void> {
            h->settings();
            auto done = v.setup_master(args.window.label, args.password);
            wipe(args.password);
            return done;
        };
        ORVANE_BODY(fill, vault_unlock) = [h, &v](commands::VaultUnlockArgs&& args) -> Result<void> {
            h->settings();
            auto done = v.unlock(args.window.label, args.password);
            wipe(args.password);
            return done;
        };
        ORVANE_BODY(fill, vault_lock) = [h, &v](commands::VaultLockArgs&& args) -> Result<void> {
            h->settings();
            return v.lock(args.window.label, args.forget);
        };
        ORVANE_BODY(fill, vault_change_master) = [h, &v](commands::VaultChangeMasterArgs&& args) -> Result<void> {
            h->settings();
            auto done = v.change_master(args.window.label, args.old_password, args.new_password);
            wipe(args.old_password);
            wipe(args.new_password);
            return done;
        };
        ORVANE_BODY(fill, vault_reset_master) = [h, &v](commands::VaultResetMasterArgs&& args) -> Result<void> {
            h->settings();
            auto done = v.reset_master(args.window.label, args.new_password);
            wipe(args.new_password);
            return done;
        };
        ORVANE_BODY(fill, vault_migrate_later) = [h, &v](commands::VaultMigrateLaterArgs&& args) -> Result<void> {
            h->settings();
            return v.migrate_later(args.window.label);
        };
        ORVANE_BODY(fill, vault_set_paste_pin) = [h, &v](commands::VaultSetPastePinArgs&& args) -> Result<void> {
            h->settings();
            auto done = v.set_paste_pin(args.window.label, args.current, args.master, args.new_pin);
            for (auto* secret : { &args.current, &args.master, &args.new_pin })
                if (*secret)
                    wipe(**secret);
            return done;
        };
        ORVANE_BODY(fill, vault_verify_paste_pin) = [h, &v](commands::VaultVerifyPastePinArgs&& args) -> Result<void> {
            h->settings();
            auto done = v.verify_paste_pin(args.window.label, args.pin);
            wipe(args.pin);
            return done;
        };
        ORVANE_BODY(fill, vault_hello_enable) = [h, &v](commands::VaultHelloEnableArgs&& args) -> Result<void> {
            h->settings();
            return v.hello_enable(args.window.label);
        };
        ORVANE_BODY(fill, vault_hello_unlock) = [h, &v](commands::VaultHelloUnlockArgs&& args) -> Result<void> {
            h->settings();
            return v.hello_unlock(args.window.label);
        };
        ORVANE_BODY(fill, vault_hello_disable) = [h, &v](commands::VaultHelloDisableArgs&& args) -> Result<void> {
            h->settings();
            return v.hello_disable(args.window.label);
        };
    }

}

void fill_module(commands::ModuleFill& fill, ModuleInputs inputs)
{
    auto host = make_host(std::move(inputs));
    fill_template_bodies(fill, host);
    fill_vault_bodies(fill, host);
    auto* h = host.get();
    // On the start-up thread: the secret store and the signer may block.
    fill.startup_step("vault_startup", [h]() -> std::expected<commands::StepOutcome, std::string> {
        if (h->started.exchange(true))
            return commands::StepOutcome::go_on;
        h->settings();
        if (auto* events = h->inputs.states.get<base::SessionEvents>())
            h->session_token = events->subscribe_session_lock([h](std::string_view reason) {
                h->vault->lock_tick(reason == "sleep" ? LockReason::sleep : LockReason::session_lock);
            });
        h->vault->startup();
        h->jobs.start("ov-vault-idle", [h, sleep = h->jobs.sleeper()] { h->idle_watch(sleep); });
        return commands::StepOutcome::go_on;
    });
    fill.exit_step("lock_vault", [h] { h->vault->lock_tick(LockReason::quit); });
    fill.effect(settings::effect::templates_sync_setting_changed,
        std::function<void(bool, bool)>([h](bool was, bool now) { h->store->sync_setting_changed(was, now); }));
    fill.effect(settings::effect::relocate_vault_meta,
        std::function<void(bool, bool)>([h](bool was, bool now) { h->vault->relocate_header(was, now); }));
    fill.state(host);
    fill.state(std::static_pointer_cast<TemplatesFace>(host));
}

commands::ModuleRow module_row(std::function<void(ModuleInputs&)> peers)
{
    return { "templates", module_owner,
        [peers = std::move(peers)](commands::ModuleFill& fill, commands::ModuleContext& c) {
            auto& platform = c.platform;
            std::shared_ptr<platform::InputIdle> idle;
            if (platform.screen_grab)
                if (auto made = platform::make_x11_input_idle(); made)
                    idle = std::move(*made);
            ModuleInputs inputs { .folders = *platform.folders,
                .clock = *platform.clock,
                .states = c.states,
                .events = c.events,
                .credentials = commands::credential_store(c),
                .presence = platform::make_linux_user_presence(),
                .idle = std::move(idle),
                .effects = &c.effects };
            if (peers)
                peers(inputs);
            fill_module(fill, std::move(inputs));
        } };
}

}
