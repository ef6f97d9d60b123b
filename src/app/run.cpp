#include "app/run.h"

#include <cstdio>

#include "app/build_stamp.h"
#include "app/command_layer.h"
#include "app/notice_road.h"
#include "app/second_start_relay.h"
#include "base/logs.h"
#include "base/panic.h"
#include "base/safe_mode.h"
#include "app/service_commands.h"
#include "app/startup.h"
#include "app/startup_state.h"
#include "base/threads.h"
#include "config/capabilities.h"
#include "config/window_definition.h"
#include "input/module.h"
#include "library/face.h"
#include "settings/settings_store.h"
#include "settings/theme_broadcast.h"
#include "shell/window_labels.h"
#include "windowing/face.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace orvane::app {

namespace {

    constexpr std::string_view k_context_failure_line
        = "orvane: the application context panicked during its creation\n";

    // A fatal fault of the start: ends the process through the panic hook,
    // which finds the exception as the one being handled. Also safe inside
    // the shell's callbacks, where no exception may unwind.
    [[noreturn]] void fatal(const std::string& message, std::source_location where = std::source_location::current())
    {
        try {
            base::panic(message, where);
        } catch (...) {
            std::terminate();
        }
    }

    constexpr const char* k_usage_text = "Usage: orvane [--autostart] [FILE...]\n"
                                         "       orvane --quit\n"
                                         "\n"
                                         "Screenshots, screen recordings and a library of captures. One instance runs per\n"
                                         "user; a second start brings its main window forward.\n"
                                         "\n"
                                         "  --autostart  start as the session's start does: the main window stays hidden\n"
                                         "               when the settings ask for a quiet start\n"
                                         "  --quit       ask the running instance to quit, and exit\n"
                                         "  -h, --help   print these options and exit\n"
                                         "  FILE...      files handed over by the desktop (its entry passes %F): the\n"
                                         "               running instance comes forward; the files are not opened\n";

    bool has_argument(const std::vector<std::string>& args, std::string_view wanted)
    {
        for (const auto& arg : args) {
            if (arg == wanted)
                return true;
        }
        return false;
    }

    std::string working_directory()
    {
        std::error_code error;
        auto path = std::filesystem::current_path(error);
        return error ? std::string() : path.string();
    }

    // The runtime folder when the session has one, else the per-user
    // temporary folder; either is private to the user.
    std::expected<std::filesystem::path, std::string> instance_folder(const platform::Platform& platform)
    {
        if (auto runtime = platform.environment->get("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
            std::filesystem::path path(*runtime);
            std::error_code error;
            if (path.is_absolute() && std::filesystem::is_directory(path, error))
                return path;
        }
        return platform.folders->temporary();
    }

    enum class ServiceStart {
        none,
        go_on,
        end_start, // this start ends here with exit code 0
        end_failed, // this start ends here with exit code 1; its reason is on standard error
    };

    // What a service sees while the application is built.
    struct ServiceBuild {
        const std::vector<std::string>& args;
        platform::Platform& platform;
        SecondStartRelay& second_starts;
    };

    struct ServiceRegistration {
        std::string_view name;
        std::function<std::expected<ServiceStart, std::string>(ServiceBuild&)> set_up;
    };

    std::expected<platform::InstanceRole, std::string> acquire_instance(ServiceBuild& build)
    {
        auto folder = instance_folder(build.platform);
        if (!folder)
            return std::unexpected(folder.error());
        platform::SecondStart self { build.args, working_directory() };
        return build.platform.single_instance->acquire(*folder, self,
            [relay = &build.second_starts](platform::SecondStart start) { relay->deliver(std::move(start)); });
    }

    std::expected<ServiceStart, std::string> set_up_single_instance(ServiceBuild& build)
    {
        // A running instance that does not answer (hung, or busy past the
        // bound) keeps the lock: a second primary would run beside it, so
        // this start ends and says why, as it does without a usable folder.
        auto role = acquire_instance(build);
        if (!role) {
            base::stderr_line(fmt::format("orvane: not started: {}", role.error()));
            return ServiceStart::end_failed;
        }
        return *role == platform::InstanceRole::handed_over ? ServiceStart::end_start : ServiceStart::go_on;
    }

    // Set up with their defaults; the calls reach them through the service router.
    std::expected<ServiceStart, std::string> set_up_with_defaults(ServiceBuild&)
    {
        return ServiceStart::go_on;
    }

    // In the order the shell sets them up. Drag-out, self-update, start with
    // the desktop and global shortcuts hold their place until they are built.
    const std::vector<ServiceRegistration>& service_registrations()
    {
        static const std::vector<ServiceRegistration> registrations = {
            { "single-instance", set_up_single_instance },
            { "dialog", set_up_with_defaults },
            { "notification", set_up_with_defaults },
            { "opener", set_up_with_defaults },
            { "drag", set_up_with_defaults },
            { "updater", set_up_with_defaults },
            { "process", set_up_with_defaults },
            { "autostart", set_up_with_defaults },
            { "global-shortcut", set_up_with_defaults },
        };
        return registrations;
    }

    // The shell builder: everything `run` registers before the context exists.
    struct ShellBuilder {
        std::vector<std::string> args;
        std::vector<ServiceRegistration> services;
        SetupHook setup;
        CommandHandler commands;
    };

    std::string shell_data_directory(const platform::Platform& platform)
    {
        auto local = platform.folders->local_data();
        return local ? (*local / "webview").string() : std::string();
    }

    int build_and_run(ShellBuilder& builder, RunHooks& hooks, ApplicationContext context)
    {
        SecondStartRelay second_starts(hooks.second_instance);
        platform::Platform platform = platform::make_linux_platform();
        auto road = std::make_unique<NoticeRoad>(std::move(platform.notifications));
        NoticeRoad& notice_road = *road;
        platform.notifications = std::move(road);

        ServiceBuild build { builder.args, platform, second_starts };
        for (const auto& service : builder.services) {
            auto started = service.set_up(build);
            if (!started)
                fatal(fmt::format("failed to build the application: {}: {}", service.name, started.error()));
            if (*started == ServiceStart::end_start)
                return 0;
            if (*started == ServiceStart::end_failed)
                return 1;
        }
        // No other instance runs: "--quit" ends this start before any window
        // exists.
        if (has_argument(builder.args, "--quit"))
            return 0;
        // Building the shell and its windows is most of a start: a region key
        // pressed meanwhile is ours already, and kept until it can be acted on.
        if (platform.global_shortcuts) {
            auto record = settings::load_settings(*platform.folders);
            input::take_region_keys_at_start(*platform.global_shortcuts, record ? *record : settings::AppSettings {},
                base::safe_mode_level(*platform.environment));
        }

        auto created = shell::Shell::create({ shell_data_directory(platform), context.assets, config::window_gets_bridge });
        if (!created)
            fatal(fmt::format("failed to build the application: {}", created.error()));
        shell::Shell& shell = **created;

        // Held so that a restart can let it go before the new image: the
        // image replaces the process without running any destructor.
        std::optional<CommandLayer> held_layer;
        CommandLayer& command_layer = held_layer.emplace();
        std::atomic<bool> restart_requested = false;
        App app {
            .args = builder.args,
            .context = context,
            .shell = shell,
            .platform = platform,
            .request_restart =
                [&] {
                    restart_requested = true;
                    shell.request_exit(0);
                },
            .states = &command_layer.states(),
        };
        // The banners are the windowing's state: they exist once the modules are filled.
        notice_road.set_fallback([&states = command_layer.states()](const platform::Notification& notice) {
            return windowing::show_notice_banner(states, notice.title, notice.body);
        });
        if (auto started = command_layer.start(app); !started)
            fatal("failed to build the application: " + started.error());

        // The self-update service works in the per-user temporary folder.
        auto web_fetch = platform::make_linux_web_fetch();
        auto installer = platform::make_linux_package_installer("orvane");
        auto temporary = platform.folders->temporary();
        SelfUpdate updater(
            UpdaterSetup {
                .endpoints = context.config.updater.endpoints,
                .public_key = context.config.updater.pubkey,
                .current_version = context.config.identity.version,
                .download_folder = temporary ? *temporary : std::filesystem::temp_directory_path(),
            },
            *web_fetch, *installer);

        // Blocking work of service calls; waited for before the services go.
        base::TaskGroup blocking;
        ServiceTargets targets {
            .dialogs = platform.dialogs.get(),
            .notifications = platform.notifications.get(),
            .opener = platform.opener.get(),
            .updater = &updater,
            .shell = &shell,
            .handed = &shell.handed_paths(),
            .admit_paths =
                [&states = command_layer.states()](std::span<const std::string> paths, std::span<const std::string> tokens) {
                    return library::admit_page_paths(states, paths, tokens);
                },
            .permissions = &context.permissions,
            .config = &context.config,
            .request_exit = [&shell](int code) { shell.request_exit(code); },
            .request_restart = app.request_restart,
            .run_blocking =
                [&blocking](std::function<void()> task) { blocking.start("ov-service-call", std::move(task)); },
        };
        shell.set_invoke_handler([&](const shell::InvokeRequest& request, shell::InvokeResponder responder) {
            if (!is_service_command(request.command)) {
                if (builder.commands)
                    return builder.commands(app, request, std::move(responder));
                return command_layer.dispatch(request, std::move(responder));
            }
            auto origin = request.origin == shell::app_origin ? config::PageOrigin::application
                                                              : config::PageOrigin::remote;
            if (auto allowed = config::check_service_command(
                    context.permissions, request.command, request.window_label, origin);
                !allowed)
                return responder.reject(allowed.error());
            route_service_command(targets, request, std::move(responder));
        });

        // A start with the desktop shows the main window only when the
        // start-up sequence decides to, so it must not be mapped before.
        bool autostart = has_argument(builder.args, "--autostart");
        for (const auto& window : context.config.windows) {
            if (!window.create)
                continue;
            auto definition = config::window_definition(window);
            if (autostart && window.label == shell::main_window_label)
                definition.visible = false;
            // Until its page paints, the main window shows the theme's
            // background, not black between the toolkit's grey and a dark
            // page ("auto" as light: the page's own first frame follows the
            // desktop).
            if (window.label == shell::main_window_label) {
                auto const record = settings::load_settings(*platform.folders);
                definition.background_rgba = settings::theme_background_rgba(record ? record->theme : "auto", false);
            }
            if (auto made = shell.create_window(definition); !made)
                fatal(fmt::format("failed to build the application: window {}: {}", window.label, made.error()));
        }

        second_starts.attach(app);
        int exit_code = shell.run([&](const shell::RunEvent& event) {
            if (event.kind == shell::RunEventKind::ready) {
                if (auto set_up = builder.setup(app); !set_up)
                    fatal("Failed to setup app: " + set_up.error());
            }
            hooks.run_event(app, event);
        });
        second_starts.detach();
        blocking.wait_idle(std::chrono::seconds(2));
        command_layer.stop();
        // A notice still on its way (a detached sender) finds no banners to reach.
        notice_road.set_fallback({});

        if (!restart_requested)
            return exit_code;
        auto executable = platform.folders->executable();
        // The states go as at an exit, before the shell: what they still
        // hold is written (the clipboard history's copies not saved yet).
        held_layer.reset();
        created->reset(); // windows and web processes go before the new image starts
        if (!executable) {
            base::stderr_line(fmt::format("[restart] current_exe failed: {}", executable.error()));
            return exit_code;
        }
        // The new start runs as if the user started it: no switches.
        std::string failure = platform.process->replace_with(*executable, { executable->string() });
        base::stderr_line(fmt::format("[restart] {}", failure));
        return exit_code;
    }

}

AppBuildInfo app_build_info()
{
    return AppBuildInfo { .version = ORVANE_VERSION, .build_unix = k_build_unix, .demo = false, .beta = false };
}

std::expected<void, std::string> app_setup(App& app)
{
    return startup_setup(app);
}

void handle_second_instance(App& app, const platform::SecondStart& start)
{
    startup_second_instance(app, start);
}

void on_run_event(App& app, const shell::RunEvent& event)
{
    startup_run_event(app, event);
}

std::vector<std::string_view> service_order()
{
    std::vector<std::string_view> names;
    for (const auto& service : service_registrations())
        names.push_back(service.name);
    return names;
}

int run(int argc, char** argv, RunHooks hooks)
{
    // 1. The panic hook, before any other thread exists.
    base::install_panic_hook();

    // 2. The shell builder with its defaults.
    ShellBuilder builder;
    builder.args.assign(argv, argv + argc);
    // Asked for the options, the program prints them and starts nothing:
    // no instance is looked for and no window is made.
    if (has_argument(builder.args, "--help") || has_argument(builder.args, "-h")) {
        std::fputs(k_usage_text, stdout);
        return 0;
    }

    // 3. The nine services, in the order the shell sets them up.
    builder.services = service_registrations();

    // 4. The setup hook and the command handler.
    builder.setup = hooks.setup ? hooks.setup : app_setup;
    builder.commands = hooks.commands;
    if (!hooks.second_instance)
        hooks.second_instance = handle_second_instance;
    if (!hooks.run_event)
        hooks.run_event = on_run_event;

    // 5. The application context, on a thread with an 8 MiB stack.
    ContextBuilder build_context = hooks.context;
    if (!build_context)
        build_context = [] { return generated_context(shell::AssetTable::embedded()); };
    auto context = context_creation_thread(std::move(build_context));
    if (!context) {
        if (context.error() == ContextFailure::thread_not_created)
            fatal("unable to create thread with 8MiB stack");
        base::stderr_line(k_context_failure_line);
        return k_context_failure_exit_code;
    }

    // 6 and 7. Build the application and run the event loop.
    return build_and_run(builder, hooks, std::move(*context));
}

}
