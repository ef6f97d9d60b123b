#include "app/service_commands.h"

#include "shell/handed_paths.h"
#include "shell/shell.h"

#include <charconv>
#include <fmt/format.h>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

namespace orvane::app {

namespace {

    using nlohmann::json;

    constexpr std::string_view k_prefix = "plugin:";

    // Services the shell registers whose bodies are built later.
    constexpr std::string_view k_pending_services[] = { "autostart", "global-shortcut" };

    struct ArgumentError {
        std::string key;
        std::string reason;
    };

    // One decoded call: its arguments and how to answer.
    class Call {
    public:
        Call(const shell::InvokeRequest& request, shell::InvokeResponder responder, json args)
            : m_request(request)
            , m_responder(std::move(responder))
            , m_args(std::move(args))
        {
        }

        const json& args() const { return m_args; }
        const shell::InvokeRequest& request() const { return m_request; }
        const shell::InvokeResponder& responder() const { return m_responder; }

        void resolve(const json& value) const { m_responder.resolve(value.dump()); }
        void reject(std::string text) const { m_responder.reject(std::move(text)); }
        void reject_argument(const ArgumentError& error) const
        {
            reject(fmt::format("invalid args `{}` for command `{}`: {}", error.key, m_request.command, error.reason));
        }
        // Answers with null on success or the error text.
        void answer(const std::expected<void, std::string>& result) const
        {
            if (result)
                resolve(nullptr);
            else
                reject(result.error());
        }

    private:
        shell::InvokeRequest m_request;
        shell::InvokeResponder m_responder;
        json m_args;
    };

    using Decoded = std::expected<void, ArgumentError>;

    // The member `key` of `object`, which may be absent or null when optional.
    template<class T>
    std::expected<std::optional<T>, ArgumentError> member(const json& object, std::string_view key)
    {
        auto found = object.find(key);
        if (found == object.end() || found->is_null())
            return std::optional<T> {};
        try {
            return std::optional<T>(found->get<T>());
        } catch (const json::exception&) {
            return std::unexpected(ArgumentError { std::string(key), "invalid type" });
        }
    }

    template<class T>
    std::expected<T, ArgumentError> required(const json& object, std::string_view key)
    {
        auto value = member<T>(object, key);
        if (!value)
            return std::unexpected(value.error());
        if (!*value)
            return std::unexpected(ArgumentError { std::string(key), fmt::format("missing required key {}", key) });
        return std::move(**value);
    }

    // ---- drag -------------------------------------------------------------

    // A drag of files out of the calling window; answered once it ends, or
    // at once when the press was a click.
    void start_drag(const ServiceTargets& targets, const Call& call)
    {
        auto items = required<std::vector<std::string>>(call.args(), "item");
        if (!items)
            return call.reject_argument(items.error());
        auto icon = member<std::string>(call.args(), "icon");
        if (!icon)
            return call.reject_argument(icon.error());
        if (items->empty())
            return call.reject("no items to drag");
        if (!targets.shell)
            return call.reject(fmt::format("unknown command {}", call.request().command));
        // The answer says how the drag ended and where the pointer was, so
        // a page can tell a drop onto another program (the dock consumes
        // its card then) from a drop back onto itself.
        auto started = targets.shell->start_file_drag(
            call.request().window_label, *items, icon->value_or(""), [call](shell::FileDragReport report) {
                call.resolve({ { "result", report.end == shell::DragEnd::dropped ? "dropped" : "cancelled" },
                    { "position", { { "x", report.x }, { "y", report.y } } } });
            });
        if (!started)
            return call.reject(started.error());
        if (*started == shell::FileDragStart::skipped_button_up)
            call.resolve(nullptr);
    }

    // ---- dialog -----------------------------------------------------------

    std::expected<platform::FileDialogOptions, ArgumentError> file_dialog_options(
        const json& args, platform::FileChoice choice)
    {
        platform::FileDialogOptions options;
        options.choice = choice;
        json empty = json::object();
        const json& given = args.contains("options") && args["options"].is_object() ? args["options"] : empty;
        auto title = member<std::string>(given, "title");
        auto default_path = member<std::string>(given, "defaultPath");
        auto multiple = member<bool>(given, "multiple");
        auto directory = member<bool>(given, "directory");
        auto create_folders = member<bool>(given, "canCreateDirectories");
        for (const auto* result : { &title, &default_path })
            if (!*result)
                return std::unexpected(result->error());
        for (const auto* result : { &multiple, &directory, &create_folders })
            if (!*result)
                return std::unexpected(result->error());
        options.title = title->value_or("");
        options.default_path = *default_path;
        options.can_create_folders = create_folders->value_or(true);
        if (choice != platform::FileChoice::save_file) {
            bool many = multiple->value_or(false);
            if (directory->value_or(false))
                options.choice = many ? platform::FileChoice::open_folders : platform::FileChoice::open_folder;
            else
                options.choice = many ? platform::FileChoice::open_files : platform::FileChoice::open_file;
        }
        if (auto filters = given.find("filters"); filters != given.end() && !filters->is_null()) {
            if (!filters->is_array())
                return std::unexpected(ArgumentError { "filters", "invalid type" });
            for (const auto& filter : *filters) {
                auto name = required<std::string>(filter, "name");
                auto extensions = required<std::vector<std::string>>(filter, "extensions");
                if (!filter.is_object() || !name || !extensions)
                    return std::unexpected(ArgumentError { "filters", "each filter needs a name and extensions" });
                options.filters.push_back({ *name, *extensions });
            }
        }
        return options;
    }

    // An open dialog answers {"paths": [...], "token": "..."}: what the user
    // chose, handed over under the token that commands taking those paths
    // want back (empty without a register); a save dialog {"path": "...",
    // "token": "..."}, the token of writing that one file. Both answer null
    // when cancelled.
    void choose_files(const ServiceTargets& targets, const Call& call, platform::FileChoice choice)
    {
        auto options = file_dialog_options(call.args(), choice);
        if (!options)
            return call.reject_argument(options.error());
        bool const saving = choice == platform::FileChoice::save_file;
        targets.dialogs->choose_files(
            *options, [call, saving, handed = targets.handed](std::optional<std::vector<std::string>> paths) {
                if (!paths || paths->empty())
                    return call.resolve(nullptr);
                if (saving) {
                    auto token = handed ? handed->grant_save_target(paths->front()) : std::string();
                    return call.resolve(json { { "path", paths->front() }, { "token", std::move(token) } });
                }
                auto token = handed ? handed->grant(*paths) : std::string();
                call.resolve(json { { "paths", *paths }, { "token", std::move(token) } });
            });
    }

    // The buttons of a message dialog, the affirmative one first: "OK" alone,
    // or the page's okLabel and cancelLabel; "buttons" may name a standard
    // pair instead ("OkCancel", "YesNo").
    std::expected<std::vector<std::string>, ArgumentError> message_buttons(const json& args)
    {
        if (auto set = member<std::string>(args, "buttons"); !set)
            return std::unexpected(set.error());
        else if (*set) {
            static const std::map<std::string, std::vector<std::string>, std::less<>> sets = {
                { "Ok", { "_OK" } },
                { "OkCancel", { "_OK", "_Cancel" } },
                { "YesNo", { "_Yes", "_No" } },
            };
            auto found = sets.find(**set);
            if (found == sets.end())
                return std::unexpected(ArgumentError { "buttons", fmt::format("unknown button set {}", **set) });
            return found->second;
        }
        std::vector<std::string> buttons;
        for (auto [key, fallback] : { std::pair("okLabel", "_OK"), std::pair("cancelLabel", "") }) {
            auto label = member<std::string>(args, key);
            if (!label)
                return std::unexpected(label.error());
            if (*label)
                buttons.push_back(**label);
            else if (*fallback)
                buttons.push_back(fallback);
        }
        return buttons;
    }

    void show_message(const ServiceTargets& targets, const Call& call)
    {
        const json& args = call.args();
        auto message = required<std::string>(args, "message");
        if (!message)
            return call.reject_argument(message.error());
        auto title = member<std::string>(args, "title");
        if (!title)
            return call.reject_argument(title.error());
        auto kind = member<std::string>(args, "kind");
        if (!kind)
            return call.reject_argument(kind.error());
        static const std::map<std::string, platform::MessageKind, std::less<>> kinds = {
            { "info", platform::MessageKind::info },
            { "warning", platform::MessageKind::warning },
            { "error", platform::MessageKind::error },
        };
        platform::MessageOptions options;
        options.message = *message;
        options.title = title->value_or("");
        if (*kind) {
            auto found = kinds.find(**kind);
            if (found == kinds.end())
                return call.reject_argument({ "kind", fmt::format("unknown kind {}", **kind) });
            options.kind = found->second;
        }
        auto buttons = message_buttons(args);
        if (!buttons)
            return call.reject_argument(buttons.error());
        options.buttons = std::move(*buttons);
        // True only for the affirmative button; closing the dialog is a no.
        targets.dialogs->show_message(
            options, [call](std::optional<std::size_t> pressed) { call.resolve(pressed && *pressed == 0); });
    }

    // ---- opener -----------------------------------------------------------

    void open_url(const ServiceTargets& targets, const Call& call)
    {
        auto url = required<std::string>(call.args(), "url");
        if (!url)
            return call.reject_argument(url.error());
        if (auto allowed = config::check_opener_url(*targets.permissions, *url); !allowed)
            return call.reject(allowed.error());
        targets.run_blocking([opener = targets.opener, call, url = *url] { call.answer(opener->open_url(url)); });
    }

    // Shows files in the file manager: what the library shows or the user
    // handed over ("token" or "tokens" back), nothing else a page names.
    void reveal_item(const ServiceTargets& targets, const Call& call)
    {
        std::vector<std::string> paths;
        if (auto path = member<std::string>(call.args(), "path"); path && *path)
            paths.push_back(**path);
        else if (auto many = member<std::vector<std::string>>(call.args(), "paths"); many && *many)
            paths = **many;
        if (paths.empty())
            return call.reject_argument({ "path", "missing required key path" });
        std::vector<std::string> tokens;
        if (auto token = member<std::string>(call.args(), "token"); !token)
            return call.reject_argument(token.error());
        else if (*token)
            tokens.push_back(**token);
        if (auto many = member<std::vector<std::string>>(call.args(), "tokens"); !many)
            return call.reject_argument(many.error());
        else if (*many)
            tokens.insert(tokens.end(), (*many)->begin(), (*many)->end());
        if (!targets.admit_paths)
            return call.reject(std::string("library not ready"));
        targets.run_blocking([opener = targets.opener, admit = targets.admit_paths, call, paths, tokens] {
            // The check resolves links on the disk: off the main thread too.
            if (auto admitted = admit(paths, tokens); !admitted)
                return call.reject(admitted.error());
            for (const auto& path : paths) {
                if (auto shown = opener->reveal_in_folder(path); !shown)
                    return call.reject(shown.error());
            }
            call.resolve(nullptr);
        });
    }

    // ---- notification -----------------------------------------------------

    void notify(const ServiceTargets& targets, const Call& call)
    {
        const json& args = call.args();
        const json& options = args.contains("options") ? args["options"] : args;
        if (!options.is_object())
            return call.reject_argument({ "options", "invalid type" });
        auto title = required<std::string>(options, "title");
        if (!title)
            return call.reject_argument(title.error());
        auto body = member<std::string>(options, "body");
        auto icon = member<std::string>(options, "icon");
        if (!body)
            return call.reject_argument(body.error());
        if (!icon)
            return call.reject_argument(icon.error());
        platform::Notification notification { *title, body->value_or(""), icon->value_or("") };
        targets.run_blocking([notifications = targets.notifications, call, notification] {
            auto shown = notifications->notify(notification);
            if (!shown)
                return call.reject(shown.error());
            call.resolve(nullptr);
        });
    }

    // ---- updater ----------------------------------------------------------

    json offer_json(const UpdateOffer& offer)
    {
        return { { "version", offer.version }, { "body", offer.notes }, { "date", offer.date } };
    }

    // The page's "Accept-Language", "en" unless it names another.
    std::string accept_language(const json& args)
    {
        auto headers = args.find("headers");
        if (headers == args.end() || !headers->is_object())
            return "en";
        for (const auto& [name, value] : headers->items()) {
            if (value.is_string() && (name == "Accept-Language" || name == "accept-language"))
                return value.get<std::string>();
        }
        return "en";
    }

    void check_update(const ServiceTargets& targets, const Call& call)
    {
        targets.run_blocking([updater = targets.updater, call, language = accept_language(call.args())] {
            auto offer = updater->check(language);
            if (!offer)
                return call.reject(offer.error());
            call.resolve(*offer ? offer_json(**offer) : json(nullptr));
        });
    }

    // The download's steps go to the page's channel as {"event", "data"}.
    json update_event_json(const UpdateEvent& event)
    {
        switch (event.kind) {
        case UpdateEvent::Kind::started:
            return { { "event", "Started" }, { "data", { { "contentLength", event.bytes } } } };
        case UpdateEvent::Kind::progress:
            return { { "event", "Progress" }, { "data", { { "chunkLength", event.bytes } } } };
        case UpdateEvent::Kind::finished:
        case UpdateEvent::Kind::none:
            break;
        }
        return { { "event", "Finished" } };
    }

    void download_and_install_update(const ServiceTargets& targets, const Call& call)
    {
        auto channel = member<std::string>(call.args(), "onEvent");
        if (!channel)
            return call.reject_argument(channel.error());
        std::optional<std::uint64_t> channel_id;
        if (*channel) {
            auto digits = std::string_view(**channel).substr(std::min((*channel)->size(), shell::channel_prefix.size()));
            std::uint64_t id = 0;
            auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), id);
            if (!(*channel)->starts_with(shell::channel_prefix) || digits.empty() || parsed.ec != std::errc()
                || parsed.ptr != digits.data() + digits.size())
                return call.reject_argument({ "onEvent", "expected a channel" });
            channel_id = id;
        }
        auto send = [shell = targets.shell, label = call.request().window_label, channel_id](const UpdateEvent& event) {
            if (shell && channel_id)
                shell->send_to_page_channel(label, *channel_id, update_event_json(event).dump());
        };
        targets.run_blocking([updater = targets.updater, call, send] {
            call.answer(updater->download_and_install(send));
        });
    }

    // ---- window and event -------------------------------------------------

    void window_command(const ServiceTargets& targets, const Call& call, std::string_view command)
    {
        if (!targets.shell)
            return call.reject(fmt::format("unknown command {}", call.request().command));
        auto label = member<std::string>(call.args(), "label");
        if (!label)
            return call.reject_argument(label.error());
        std::string target = label->value_or(call.request().window_label);
        shell::Shell& shell = *targets.shell;
        auto flag = [&](std::expected<bool, std::string> value) {
            if (!value)
                return call.reject(value.error());
            call.resolve(*value);
        };
        if (command == "minimize")
            return call.answer(shell.minimize_window(target));
        if (command == "toggle_maximize" || command == "internal_toggle_maximize")
            return call.answer(shell.toggle_maximize_window(target));
        if (command == "close")
            return call.answer(shell.close_window(target));
        if (command == "start_dragging")
            return call.answer(shell.start_dragging_window(target));
        if (command == "is_maximized")
            return flag(shell.is_window_maximized(target));
        if (command == "is_visible")
            return flag(shell.is_window_visible(target));
        if (command == "is_focused")
            return flag(shell.is_window_focused(target));
        if (command == "get_all_windows")
            return call.resolve(shell.window_labels());
        if (command == "scale_factor") {
            auto scale = shell.window_scale_factor(target);
            if (!scale)
                return call.reject(scale.error());
            return call.resolve(*scale);
        }
        if (command == "inner_size" || command == "outer_size") {
            auto size = shell.window_size(target);
            if (!size)
                return call.reject(size.error());
            return call.resolve(json { { "width", size->width }, { "height", size->height } });
        }
        if (command == "inner_position" || command == "outer_position") {
            auto position = shell.window_position(target);
            if (!position)
                return call.reject(position.error());
            return call.resolve(json { { "x", position->x }, { "y", position->y } });
        }
        call.reject(fmt::format("unknown command {}", call.request().command));
    }

    void event_command(const ServiceTargets& targets, const Call& call, std::string_view command)
    {
        if (command == "emit" || command == "emit_to") {
            if (!targets.shell)
                return call.reject(fmt::format("unknown command {}", call.request().command));
            return call.answer(targets.shell->relay_page_event(call.request()));
        }
        // Subscriptions live in the page's bridge; the back end keeps none.
        if (command == "listen" || command == "unlisten")
            return call.resolve(nullptr);
        call.reject(fmt::format("unknown command {}", call.request().command));
    }

}

bool is_service_command(std::string_view command)
{
    if (!command.starts_with(k_prefix))
        return false;
    auto bar = command.find('|');
    return bar != std::string_view::npos && bar > k_prefix.size() && bar + 1 < command.size();
}

void route_service_command(
    const ServiceTargets& targets, const shell::InvokeRequest& request, shell::InvokeResponder responder)
{
    const std::string& name = request.command;
    if (!is_service_command(name))
        return responder.reject(fmt::format("unknown command {}", name));
    auto bar = name.find('|');
    std::string_view service = std::string_view(name).substr(k_prefix.size(), bar - k_prefix.size());
    std::string_view command = std::string_view(name).substr(bar + 1);

    for (auto pending : k_pending_services) {
        if (service == pending)
            return responder.reject(fmt::format("not available yet: {}", name));
    }

    json args = json::parse(request.args_json, nullptr, false);
    if (args.is_discarded() || !args.is_object())
        return responder.reject(fmt::format("invalid args for command `{}`: not a JSON object", name));
    Call call(request, std::move(responder), std::move(args));

    if (service == "dialog") {
        if (command == "open")
            return choose_files(targets, call, platform::FileChoice::open_file);
        if (command == "save")
            return choose_files(targets, call, platform::FileChoice::save_file);
        if (command == "message")
            return show_message(targets, call);
    } else if (service == "opener") {
        if (command == "open_url")
            return open_url(targets, call);
        if (command == "reveal_item_in_dir")
            return reveal_item(targets, call);
    } else if (service == "notification") {
        if (command == "notify")
            return notify(targets, call);
        // The desktop asks nobody's permission to show notifications.
        if (command == "is_permission_granted")
            return call.resolve(true);
        if (command == "request_permission" || command == "permission_state")
            return call.resolve("granted");
    } else if (service == "process") {
        if (command == "exit") {
            auto code = member<int>(call.args(), "code");
            if (!code)
                return call.reject_argument(code.error());
            call.resolve(nullptr);
            return targets.request_exit(code->value_or(0));
        }
        if (command == "restart") {
            call.resolve(nullptr);
            return targets.request_restart();
        }
    } else if (service == "app") {
        if (command == "version")
            return call.resolve(targets.config->identity.version);
        if (command == "name")
            return call.resolve(targets.config->identity.product_name);
        if (command == "identifier")
            return call.resolve(targets.config->identity.identifier);
    } else if (service == "drag") {
        if (command == "start_drag")
            return start_drag(targets, call);
    } else if (service == "updater" && targets.updater) {
        if (command == "check")
            return check_update(targets, call);
        if (command == "download_and_install")
            return download_and_install_update(targets, call);
    } else if (service == "window") {
        return window_command(targets, call, command);
    } else if (service == "event") {
        return event_command(targets, call, command);
    }
    call.reject(fmt::format("unknown command {}", name));
}

}
