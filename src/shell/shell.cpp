#include "base/logs.h"
#include "shell/shell_impl.h"
#include "shell/page_engine.h"
#include "shell/page_garbage.h"

#include <algorithm>
#include <filesystem>

#include <glib-unix.h>

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>

#include <signal.h>

namespace orvane::shell {

std::string origin_of(char const* uri)
{
    if (!uri)
        return {};
    std::string_view text(uri);
    auto const scheme_end = text.find("://");
    if (scheme_end == std::string_view::npos)
        return {};
    auto const authority_end = text.find_first_of("/?#", scheme_end + 3);
    return std::string(text.substr(0, authority_end));
}

std::string app_url(std::string_view url)
{
    if (url.find("://") != std::string_view::npos || url.starts_with("about:"))
        return std::string(url);
    while (url.starts_with('/'))
        url.remove_prefix(1);
    return std::string(app_origin) + "/" + std::string(url);
}

void queue_on_main(std::function<void()> task)
{
    auto* queued = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        queued, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

namespace {

// How often the pages' process measures its memory, in seconds.
constexpr double page_memory_poll_s = 300;

// The channel ids among a call's arguments, at any depth.
void collect_channels(nlohmann::json const& value, std::set<std::uint64_t>& ids)
{
    if (value.is_string()) {
        auto const& text = value.get_ref<std::string const&>();
        if (!text.starts_with(channel_prefix))
            return;
        std::string_view const digits = std::string_view(text).substr(channel_prefix.size());
        std::uint64_t id = 0;
        auto const parsed = std::from_chars(digits.data(), digits.data() + digits.size(), id);
        if (!digits.empty() && parsed.ec == std::errc() && parsed.ptr == digits.data() + digits.size())
            ids.insert(id);
        return;
    }
    if (value.is_structured()) {
        for (auto const& item : value)
            collect_channels(item, ids);
    }
}

}

Shell::Impl::~Impl()
{
    if (collect_timer)
        g_source_remove(collect_timer);
    // GTK's own handling again, without the input note that points here.
    gdk_event_handler_set([](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr, nullptr);
    end_ui_gl_off();
    life.reset();
    window_event_handlers.clear();
    transport.reset();
    // Destroying a window runs its destroy handler, which edits the map.
    while (!windows.empty()) {
        auto* window = windows.begin()->second.get();
        gtk_widget_destroy(window->window);
    }
    if (context)
        g_object_unref(context);
    if (loop)
        g_main_loop_unref(loop);
}

void Shell::Impl::post(std::function<void()> task)
{
    queue_on_main([life = life_token, task = std::move(task)] {
        if (life.lock())
            task();
    });
}

std::expected<void, std::string> Shell::Impl::on_main() const
{
    if (std::this_thread::get_id() != main_thread)
        return std::unexpected("not on the main thread");
    return {};
}

std::expected<PageWindow*, std::string> Shell::Impl::lookup(std::string_view label) const
{
    if (auto on = on_main(); !on)
        return std::unexpected(on.error());
    auto* window = find(label);
    if (!window)
        return std::unexpected("no window " + std::string(label));
    return window;
}

void Shell::Impl::dispatch(InvokeRequest request, InvokeResponder responder)
{
    // The web views of such windows have no handler to call; this also holds
    // the test transport, whose pages name their window themselves.
    auto const* window = find(request.window_label);
    bool const bridged = window ? window->bridged
                                : !unopened_window_gets_bridge || unopened_window_gets_bridge(request.window_label);
    if (!bridged) {
        responder.reject("window " + request.window_label + " has no command bridge");
        return;
    }
    if (!invoke_handler) {
        responder.reject("no command handler");
        return;
    }
    note_channels(request.window_label, request.args_json);
    invoke_handler(request, std::move(responder));
}

void Shell::Impl::note_channels(std::string_view label, std::string_view args_json)
{
    // Most calls carry no channel; only those are parsed twice.
    if (args_json.find(channel_prefix) == std::string_view::npos)
        return;
    auto const args = nlohmann::json::parse(args_json, nullptr, false);
    if (args.is_discarded())
        return;
    std::set<std::uint64_t> ids;
    collect_channels(args, ids);
    if (ids.empty())
        return;
    std::lock_guard lock(channels_mutex);
    auto it = channels.find(label);
    if (it == channels.end())
        it = channels.emplace(std::string(label), std::set<std::uint64_t> {}).first;
    it->second.merge(ids);
}

void Shell::Impl::forget_channels(std::string_view label)
{
    std::lock_guard lock(channels_mutex);
    if (auto const it = channels.find(label); it != channels.end())
        channels.erase(it);
}

bool Shell::Impl::has_channel(std::string_view label, std::uint64_t id) const
{
    std::lock_guard lock(channels_mutex);
    auto const it = channels.find(label);
    return it != channels.end() && it->second.contains(id);
}

void Shell::Impl::deliver_channel_message(std::string_view label, std::uint64_t id, std::string_view message)
{
    // Checked on the main thread, where page loads happen: a message sent
    // while the page went away never reaches the next one.
    if (!has_channel(label, id))
        return;
    if (auto* window = find(label); window && window->bridged) {
        auto const script = channel_script(id, message);
        webkit_web_view_evaluate_javascript(
            window->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    if (transport)
        transport->send_channel_message(label, id, message);
}

void Shell::Impl::deliver_event(
    std::optional<std::string_view> label, std::string_view event, std::string_view payload)
{
    auto const script = event_script(event, payload);
    bool delivered = false;
    for (auto const& [window_label, window] : windows) {
        if ((label && window_label != *label) || !window->bridged)
            continue;
        webkit_web_view_evaluate_javascript(
            window->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        delivered = true;
    }
    if (delivered)
        collect_when_quiet();
    if (transport)
        transport->send_event(label, event, payload);
}

namespace {

bool is_user_input(GdkEventType type)
{
    switch (type) {
    case GDK_MOTION_NOTIFY:
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
    case GDK_SCROLL:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
        return true;
    default:
        return false;
    }
}

}

// The process-wide handler sees every event before GTK does (a widget's own
// signals miss the pointer over a web view), notes the input and passes it on.
void Shell::Impl::watch_input()
{
    gdk_event_handler_set(
        [](GdkEvent* event, gpointer data) {
            if (is_user_input(event->type))
                static_cast<Impl*>(data)->last_input = std::chrono::steady_clock::now();
            gtk_main_do_event(event);
        },
        this, nullptr);
}

// Called for every event the pages get, so it only notes the time; the one
// timer armed by the first event of a burst looks at that note when it fires.
void Shell::Impl::collect_when_quiet()
{
    last_event = std::chrono::steady_clock::now();
    if (!collect_timer)
        collect_after(collect_garbage_quiet);
}

// The collection pauses the pages' process, so it waits for the input to be
// quiet too, and for any hold: never in the middle of a drag, of typing or
// of a capture session.
void Shell::Impl::collect_after(std::chrono::milliseconds wait)
{
    collect_timer = g_timeout_add(
        guint(wait.count()),
        [](gpointer data) -> gboolean {
            auto* impl = static_cast<Impl*>(data);
            impl->collect_timer = 0;
            auto const quiet_for = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - std::max(impl->last_event, impl->last_input));
            if (quiet_for < collect_garbage_quiet)
                impl->collect_after(collect_garbage_quiet - quiet_for);
            else if (impl->collection_held && impl->collection_held())
                impl->collect_after(collect_garbage_quiet);
            else
                impl->collect_page_garbage();
            return G_SOURCE_REMOVE;
        },
        this);
}

void Shell::Impl::collect_page_garbage()
{
    // Every page of ours shares the one process: one page's collection is all of theirs.
    PageWindow* page = nullptr;
    for (auto const& label : creation_order)
        if (auto* window = find(label); window && window->bridged) {
            page = window;
            break;
        }
    if (!page)
        return;
    auto* message = webkit_user_message_new(std::string(collect_garbage_message).c_str(), nullptr);
    webkit_web_view_send_message_to_page(
        page->view, message, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::pair<std::weak_ptr<int>, Impl*>> owner(
                static_cast<std::pair<std::weak_ptr<int>, Impl*>*>(data));
            WebKitUserMessage* answer
                = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            if (!answer)
                return; // no extension, or the page went away: nothing was collected
            GVariant* params = webkit_user_message_get_parameters(answer);
            bool const collected
                = params && std::string_view(g_variant_get_type_string(params)) == collect_garbage_reply_type;
            g_object_unref(answer);
            if (collected && owner->first.lock())
                owner->second->collections += 1;
        },
        new std::pair<std::weak_ptr<int>, Impl*>(life_token, this));
}

WindowEventResponse Shell::Impl::window_event(PageWindow& window, WindowEventKind kind)
{
    return notify_window_event(window.label, kind);
}

WindowEventResponse Shell::Impl::notify_window_event(std::string_view label, WindowEventKind kind)
{
    auto response = WindowEventResponse::none;
    // Indexed: a handler may add another while it runs.
    for (std::size_t i = 0; i < window_event_handlers.size(); ++i)
        if (window_event_handlers[i](label, kind) == WindowEventResponse::prevent_default)
            response = WindowEventResponse::prevent_default;
    return response;
}

void Shell::Impl::forget_window(PageWindow* window)
{
    auto const label = window->label;
    revivals.forget(label);
    g_signal_handlers_disconnect_by_data(window->window, window);
    g_signal_handlers_disconnect_by_data(window->content_manager, window);
    g_signal_handlers_disconnect_by_data(window->view, window);
    forget_file_drag(*window);
    forget_outline(*window);
    forget_channels(label);
    g_object_unref(window->content_manager);
    std::erase(creation_order, label);
    auto node = windows.extract(label);
    // The handler sees the label after the window left the table.
    notify_window_event(label, WindowEventKind::destroyed);
    if (windows.empty() && loop_running)
        quit_loop(0);
}

void Shell::Impl::quit_loop(int code)
{
    if (exit_requested.exchange(true))
        return;
    exit_code = code;
    post([this] {
        if (run_event_handler)
            run_event_handler(RunEvent { RunEventKind::exit_requested, exit_code.load() });
        if (loop)
            g_main_loop_quit(loop);
    });
}

gboolean Shell::Impl::on_ipc_message(
    WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
{
    auto* window = static_cast<PageWindow*>(data);
    auto* impl = window->shell;
    auto origin = origin_of(webkit_web_view_get_uri(window->view));
    // A page that navigated away from the app gets no answer at all.
    if (origin != app_origin)
        return TRUE;

    auto reply_ref = webkit_script_message_reply_ref(reply);
    // The answer is made in the context of the page's message: WebKit reads the
    // reply's value with that context's engine, and a value of any other
    // context (a private one, say) corrupts the heap once replies get large.
    JSCContext* reply_context = jsc_value_get_context(value);
    g_object_ref(reply_context);
    InvokeResponder responder([reply_ref, reply_context](bool ok, std::string text) {
        auto answer = [reply_ref, reply_context, ok, text = std::move(text)] {
            if (ok) {
                GObjectPtr<JSCValue> result(jsc_value_new_string(reply_context, text.c_str()));
                webkit_script_message_reply_return_value(reply_ref, result.get());
            } else {
                webkit_script_message_reply_return_error_message(reply_ref, text.c_str());
            }
            webkit_script_message_reply_unref(reply_ref);
            g_object_unref(reply_context);
        };
        // The answer touches no shell state, so it runs even when the shell
        // is gone (it still has to release the reply).
        queue_on_main(std::move(answer));
    });

    auto property = [value](char const* name) -> std::optional<std::string> {
        if (!jsc_value_is_object(value))
            return std::nullopt;
        GObjectPtr<JSCValue> field(jsc_value_object_get_property(value, name));
        if (!field || !jsc_value_is_string(field.get()))
            return std::nullopt;
        auto* text = jsc_value_to_string(field.get());
        std::string result(text);
        g_free(text);
        return result;
    };
    auto command = property("cmd");
    auto args = property("args");
    if (!command || !args) {
        responder.reject("malformed command call");
        return TRUE;
    }
    impl->dispatch(InvokeRequest { std::move(*command), std::move(*args), window->label, std::move(origin) },
        std::move(responder));
    return TRUE;
}

void Shell::Impl::on_painted_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data)
{
    auto* window = static_cast<PageWindow*>(data);
    if (origin_of(webkit_web_view_get_uri(window->view)) != app_origin)
        return;
    window->shell->window_event(*window, WindowEventKind::page_painted);
}

void Shell::Impl::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    auto* window = static_cast<PageWindow*>(data);
    // The channels belonged to the page being replaced.
    if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_FINISHED)
        window->page_loaded = event == WEBKIT_LOAD_FINISHED;
    if (event == WEBKIT_LOAD_COMMITTED) {
        window->shell->forget_channels(window->label);
        if (auto const* uri = webkit_web_view_get_uri(window->view); uri && *uri)
            window->page_url = uri;
    }
    if (window->on_load && (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_FINISHED)) {
        auto const* uri = webkit_web_view_get_uri(window->view);
        // A copy: the handler may navigate, close or destroy the window.
        auto on_load = window->on_load;
        on_load(event == WEBKIT_LOAD_STARTED ? LoadPhase::started : LoadPhase::finished, uri ? uri : "");
    }
}

void Shell::Impl::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data)
{
    auto* window = static_cast<PageWindow*>(data);
    std::string_view const how = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed"
        : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT            ? "exceeded its memory limit"
                                                                        : "was ended";
    base::stderr_line("[shell] page of " + window->label + " gone: its web process " + std::string(how));
    // The page's channels died with it.
    window->shell->forget_channels(window->label);
    std::function<void()> handler;
    {
        std::lock_guard lock(window->shell->page_gone_mutex);
        if (auto const it = window->shell->page_gone_handlers.find(window->label);
            it != window->shell->page_gone_handlers.end())
            handler = it->second;
    }
    // Called outside the lock: the handler may set handlers itself.
    if (handler)
        handler();
    window->shell->revive_page(*window);
}

void Shell::Impl::revive_page(PageWindow& window)
{
    auto const label = window.label;
    auto const revival = revivals.page_died(label, PageRevivals::Clock::now());
    if (revival == PageRevival::give_up) {
        auto const span_s = std::chrono::duration_cast<std::chrono::seconds>(revivals.span()).count();
        base::stderr_line("[shell] page of " + label + " died more than " + std::to_string(revivals.most_reloads())
            + " times within " + std::to_string(span_s) + " s: not loading it again");
        return;
    }
    // Loaded from the loop, outside WebKit's signal. The window keeps its
    // visibility, so a hidden window reloads hidden.
    post([this, label, view = window.view] {
        auto* again = find(label);
        if (!again || again->view != view)
            return; // closed meanwhile
        if (again->page_url.empty())
            return; // it never asked for a page
        base::stderr_line("[shell] loading the page of " + label + " again");
        webkit_web_view_load_uri(view, again->page_url.c_str());
    });
}

gboolean Shell::Impl::on_delete_event(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* window = static_cast<PageWindow*>(data);
    if (window->shell->window_event(*window, WindowEventKind::close_requested) == WindowEventResponse::prevent_default)
        return TRUE;
    return FALSE; // GTK destroys the window
}

void Shell::Impl::on_destroy(GtkWidget*, gpointer data)
{
    auto* window = static_cast<PageWindow*>(data);
    window->shell->forget_window(window);
}

gboolean Shell::Impl::on_focus_in(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* window = static_cast<PageWindow*>(data);
    window->shell->window_event(*window, WindowEventKind::focused);
    return FALSE;
}

gboolean Shell::Impl::on_focus_out(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* window = static_cast<PageWindow*>(data);
    window->shell->window_event(*window, WindowEventKind::unfocused);
    return FALSE;
}

namespace {

    // A fixed-size window's size hints are its size. A window manager that
    // answers a resize at the old hints (it may read the new ones only
    // after) sends the old size, which the toolkit takes as the answer to
    // its request: it would set the old size as its hints again, and the
    // window manager, reading them then, keeps the window at its old size
    // for good. Asking again before the toolkit sees that answer keeps its
    // hints at the asked size, which the window manager then applies. Any
    // other size is the window manager's own choice (a screen too small),
    // not asked against.
    void hold_asked_size(PageWindow& window, int width, int height)
    {
        if (window.asks_left <= 0)
            return;
        if (width == window.asked_width && height == window.asked_height) {
            window.asks_left = 0;
            return;
        }
        if (width != window.before_width || height != window.before_height)
            return;
        --window.asks_left;
        gtk_window_resize(GTK_WINDOW(window.window), window.asked_width, window.asked_height);
    }

}

gboolean Shell::Impl::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data)
{
    auto* window = static_cast<PageWindow*>(data);
    bool const first = !window->configured;
    bool const moved = first || event->x != window->last_x || event->y != window->last_y;
    bool const resized = first || event->width != window->last_width || event->height != window->last_height;
    window->configured = true;
    window->last_x = event->x;
    window->last_y = event->y;
    window->last_width = event->width;
    window->last_height = event->height;
    hold_asked_size(*window, event->width, event->height);
    // The handler may look the window up again; a resize is reported first so
    // that a maximise is seen before the move that comes with it.
    if (resized)
        window->shell->window_event(*window, WindowEventKind::resized);
    if (moved)
        window->shell->window_event(*window, WindowEventKind::moved);
    return FALSE;
}

Shell::Shell(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

Shell::~Shell() = default;

void Shell::Impl::end_ui_gl_off()
{
    restore_variables(ui_gl_saved);
    ui_gl_saved.clear();
}

namespace {

    // The web process extensions' folder: as named, else ORVANE_WEB_EXTENSIONS_DIR
    // (empty: none), else the one installed beside the executable.
    std::optional<std::string> extensions_folder(std::optional<std::string> named)
    {
        if (named)
            return named;
        if (auto const* folder = g_getenv("ORVANE_WEB_EXTENSIONS_DIR"))
            return std::string(folder);
        std::error_code error;
        auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error)
            return std::nullopt;
        return web_extensions_directory(exe.string());
    }

}

std::expected<std::unique_ptr<Shell>, std::string> Shell::create(ShellOptions options)
{
    auto impl = std::make_unique<Impl>();
    // The folder of the web process extensions, which must be named before
    // the first page loads. Without our extension the overlay page takes
    // its pixels over the app scheme, and the web process would keep the
    // UI process's GL-off variables, so they are set only with it.
    auto const extensions = extensions_folder(options.web_extensions_directory);
    bool const has_extension = extensions && holds_web_extension(*extensions);
    // GDK reads its variable when it opens the display, before it starts
    // threads of its own that could read the environment beside setenv.
    if (has_extension)
        impl->ui_gl_saved = set_ui_gl_off();
    set_page_engine_variables();
    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected("cannot open the display");
    impl->main_thread = std::this_thread::get_id();
    impl->watch_input();
    impl->assets = options.assets;
    impl->unopened_window_gets_bridge = std::move(options.unopened_window_gets_bridge);

    WebKitWebsiteDataManager* data_manager = nullptr;
    if (options.data_directory.empty()) {
        data_manager = webkit_website_data_manager_new_ephemeral();
    } else {
        auto const cache = options.data_directory + "/cache";
        data_manager = webkit_website_data_manager_new("base-data-directory", options.data_directory.c_str(),
            "base-cache-directory", cache.c_str(), nullptr);
    }
    // The pages' process measures its own memory by reading all of
    // /proc/self/smaps, tens of milliseconds of work each time, every 30 s
    // by default: most of what the program spent at rest. Its footprint is a
    // tenth of the lowest threshold that would act on it, so a look every
    // 5 minutes loses nothing. The engine variables (page_engine.h) turn
    // off this process's monitor of the system's memory, and with it the
    // pages' own handler, so this look happens only for a user whose
    // environment names that variable otherwise. The cache model stays the
    // browser's: the document viewer's turns the pages' memory cache off,
    // so each of our pages kept its own copy of the scripts, styles and
    // pictures they share, some 4 MB more in the web process.
    auto* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(pressure, page_memory_poll_s);
    impl->context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager,
        "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(data_manager);
    if (extensions && !extensions->empty())
        webkit_web_context_set_web_extensions_directory(impl->context, extensions->c_str());
    if (has_extension)
        webkit_web_context_set_web_extensions_initialization_user_data(
            impl->context, saved_variables_variant(impl->ui_gl_saved));
    impl->loop = g_main_loop_new(nullptr, FALSE);

    impl->register_uri_schemes();
    return std::unique_ptr<Shell>(new Shell(std::move(impl)));
}

std::uint64_t Shell::page_collections() const { return m_impl->collections; }

void Shell::hold_page_collections_while(std::function<bool()> held) { m_impl->collection_held = std::move(held); }

void Shell::set_invoke_handler(InvokeHandler handler) { m_impl->invoke_handler = std::move(handler); }

void Shell::add_window_event_handler(WindowEventHandler handler)
{
    if (handler)
        m_impl->window_event_handlers.push_back(std::move(handler));
}

void Shell::set_page_gone_handler(std::string label, std::function<void()> handler)
{
    std::lock_guard lock(m_impl->page_gone_mutex);
    if (handler)
        m_impl->page_gone_handlers.insert_or_assign(std::move(label), std::move(handler));
    else
        m_impl->page_gone_handlers.erase(label);
}

int Shell::run(RunEventHandler on_run_event)
{
    auto& impl = *m_impl;
    if (impl.ran || std::this_thread::get_id() != impl.main_thread)
        return 1;
    impl.ran = true;
    impl.run_event_handler = std::move(on_run_event);
    impl.post([&impl] {
        if (impl.run_event_handler && !impl.exit_requested)
            impl.run_event_handler(RunEvent { RunEventKind::ready, 0 });
    });
    // The browser tests start the real program with this switch.
    if (auto const* flag = g_getenv("ORVANE_TEST_TRANSPORT"); flag && std::string_view(flag) == "1" && !impl.transport) {
        auto address = start_test_transport();
        if (address) {
            std::printf("%u %s\n", address->port, address->token.c_str());
            std::fflush(stdout);
        } else {
            base::stderr_line(address.error());
        }
    }
    // A logout, a service manager's stop and Ctrl-C end the run as Quit does,
    // so the exit sequence runs and the next start sees a clean end.
    std::vector<guint> signal_sources;
    for (int signal : { SIGTERM, SIGINT, SIGHUP }) {
        signal_sources.push_back(g_unix_signal_add(
            signal,
            [](gpointer data) -> gboolean {
                static_cast<Impl*>(data)->quit_loop(0);
                return G_SOURCE_CONTINUE;
            },
            &impl));
    }
    impl.loop_running = true;
    g_main_loop_run(impl.loop);
    impl.loop_running = false;
    if (impl.run_event_handler)
        impl.run_event_handler(RunEvent { RunEventKind::exit, impl.exit_code.load() });
    // Held through the exit sequence: a repeated signal must not cut it short.
    for (auto source : signal_sources)
        g_source_remove(source);
    return impl.exit_code.load();
}

void Shell::request_exit(int exit_code) { m_impl->quit_loop(exit_code); }

void Shell::emit(std::string_view event, std::string payload_json)
{
    auto* impl = m_impl.get();
    run_on_main([impl, event = std::string(event), payload = std::move(payload_json)] {
        impl->deliver_event(std::nullopt, event, payload);
    });
}

void Shell::emit_to(std::string_view label, std::string_view event, std::string payload_json)
{
    auto* impl = m_impl.get();
    run_on_main([impl, label = std::string(label), event = std::string(event), payload = std::move(payload_json)] {
        impl->deliver_event(label, event, payload);
    });
}

bool Shell::has_page_channel(std::string_view label, std::uint64_t id) const
{
    return m_impl->has_channel(label, id);
}

void Shell::send_to_page_channel(std::string_view label, std::uint64_t id, std::string message_json)
{
    auto* impl = m_impl.get();
    run_on_main([impl, label = std::string(label), id, message = std::move(message_json)] {
        impl->deliver_channel_message(label, id, message);
    });
}

std::expected<void, std::string> Shell::relay_page_event(InvokeRequest const& request)
{
    auto const args = nlohmann::json::parse(request.args_json, nullptr, false);
    if (!args.is_object() || !args.contains("event") || !args["event"].is_string())
        return std::unexpected("an event needs a name");
    auto const event = args["event"].get<std::string>();
    if (event.empty())
        return std::unexpected("an event needs a name");
    auto const payload = args.contains("payload") ? args["payload"].dump() : std::string("null");
    if (request.command == "plugin:event|emit") {
        emit(event, payload);
        return {};
    }
    if (request.command == "plugin:event|emit_to") {
        if (!args.contains("target") || !args["target"].is_string())
            return std::unexpected("an event needs a target window label");
        emit_to(args["target"].get<std::string>(), event, payload);
        return {};
    }
    return std::unexpected("not an event command: " + request.command);
}

void Shell::run_on_main(std::function<void()> task)
{
    if (is_main_thread()) {
        task();
        return;
    }
    m_impl->post(std::move(task));
}

void Shell::post_to_main(std::function<void()> task)
{
    m_impl->post(std::move(task));
}

bool Shell::is_main_thread() const { return std::this_thread::get_id() == m_impl->main_thread; }

bool Shell::is_ending() const { return m_impl->exit_requested.load(); }

HandedPaths& Shell::handed_paths() { return m_impl->handed_paths; }

std::expected<void, std::string> Shell::allow_local_root(std::string_view folder)
{
    return m_impl->local_roots.allow(folder);
}

std::expected<TestTransportAddress, std::string> Shell::start_test_transport()
{
    auto& impl = *m_impl;
    if (auto on = impl.on_main(); !on)
        return std::unexpected(on.error());
    if (impl.transport)
        return impl.transport->address();
    auto* raw = &impl;
    auto transport = TestTransport::start(
        impl.assets,
        [raw](InvokeRequest request, InvokeResponder responder) { raw->dispatch(std::move(request), std::move(responder)); },
        [](std::function<void()> task) { queue_on_main(std::move(task)); });
    if (!transport)
        return std::unexpected(transport.error());
    impl.transport = std::move(*transport);
    return impl.transport->address();
}

}
