#include "shell/shell.h"

#include "shell/local_files.h"
#include "shell/test_transport.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <signal.h>

namespace orvane::shell {

namespace {

// The page-side entry point that `emit` calls; web/shell/bridge.ts defines it.
constexpr std::string_view bridge_global = "__ORVANE_BRIDGE__";

template<typename T>
struct GObjectDeleter {
    void operator()(T* object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template<typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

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
    if (url.find("://") != std::string_view::npos)
        return std::string(url);
    while (url.starts_with('/'))
        url.remove_prefix(1);
    return std::string(app_origin) + "/" + std::string(url);
}

// The script that hands one event to the page's bridge. The payload travels as
// a string literal and is parsed by the page, so a malformed payload can only
// fail to parse, never run as code.
std::string event_script(std::string_view event, std::string_view payload_json)
{
    auto const event_literal = nlohmann::json(std::string(event)).dump(-1, ' ', false,
        nlohmann::json::error_handler_t::replace);
    auto const payload_literal = nlohmann::json(std::string(payload_json)).dump(-1, ' ', false,
        nlohmann::json::error_handler_t::replace);
    return "window." + std::string(bridge_global) + "&&window." + std::string(bridge_global) + ".dispatch("
        + event_literal + "," + payload_literal + ");";
}

// The script that hands one message to a page channel; the message travels as
// a string literal, as an event's payload does.
std::string channel_script(std::uint64_t id, std::string_view message_json)
{
    auto const message_literal = nlohmann::json(std::string(message_json)).dump(-1, ' ', false,
        nlohmann::json::error_handler_t::replace);
    return "window." + std::string(bridge_global) + "&&window." + std::string(bridge_global) + ".channel("
        + std::to_string(id) + "," + message_literal + ");";
}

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

enum class ZoomStep { none, in, out };

// The page zoom one step in or out from `current`, over the steps browsers
// offer; the ends stay where they are.
double zoom_step(double current, ZoomStep step)
{
    static constexpr double levels[] = { 0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0,
        2.5, 3.0, 4.0, 5.0 };
    constexpr double tolerance = 0.001;
    if (step == ZoomStep::in) {
        for (double level : levels) {
            if (level > current + tolerance)
                return level;
        }
        return current;
    }
    if (step == ZoomStep::out) {
        for (auto it = std::rbegin(levels); it != std::rend(levels); ++it) {
            if (*it < current - tolerance)
                return *it;
        }
    }
    return current;
}

GdkRGBA rgba_colour(std::uint32_t rgba)
{
    auto const channel = [rgba](int shift) { return static_cast<double>((rgba >> shift) & 0xff) / 255.0; };
    return GdkRGBA { channel(24), channel(16), channel(8), channel(0) };
}

// The drop event of files dragged from the desktop, at a point in CSS pixels.
// The list travels as a string literal, so it can never run as code.
std::string drop_script(std::string_view uri_list, double x, double y)
{
    auto const list = nlohmann::json(std::string(uri_list)).dump(-1, ' ', false,
        nlohmann::json::error_handler_t::replace);
    auto const left = nlohmann::json(x).dump();
    auto const top = nlohmann::json(y).dump();
    return "(function(){var d=new DataTransfer();d.setData('text/uri-list'," + list
        + ");var t=document.elementFromPoint(" + left + "," + top
        + ")||document;t.dispatchEvent(new DragEvent('drop',{bubbles:true,cancelable:true,composed:true,clientX:"
        + left + ",clientY:" + top + ",dataTransfer:d}));})();";
}

// Runs before any script of a page: tells the bridge its window label and
// reports the page's first drawn frame.
std::string bootstrap_script(std::string_view label)
{
    auto const label_literal = nlohmann::json(std::string(label)).dump();
    return "Object.defineProperty(window,'__ORVANE_LABEL__',{value:" + label_literal
        + "});"
          "(function(){var h=window.webkit&&window.webkit.messageHandlers&&window.webkit.messageHandlers.painted;"
          "if(!h)return;var f=function(){requestAnimationFrame(function(){requestAnimationFrame(function(){"
          "h.postMessage(location.href);});});};"
          "if(document.readyState==='loading')document.addEventListener('DOMContentLoaded',f);else f();})();";
}

}

struct PageWindow {
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content_manager = nullptr;
    Shell::Impl* shell = nullptr;
    // False for a window whose page must not reach the back end at all: it
    // gets no message handler, no bootstrap script and no events.
    bool bridged = true;
    // The window-manager functions the window must not offer (GdkWMFunction
    // bits), set on its X window once it exists.
    int refused_functions = 0;
    // The file URIs of the desktop drag over the page, while one is.
    GdkDragContext* file_drag = nullptr;
    std::string file_drag_uris;
};

namespace {

void forget_file_drag(PageWindow& window)
{
    if (window.file_drag)
        g_object_unref(window.file_drag);
    window.file_drag = nullptr;
    window.file_drag_uris.clear();
}

}

struct Shell::Impl {
    std::thread::id main_thread;
    // Tasks posted to the main loop hold a weak reference, so a task that runs
    // after the shell is gone does nothing. Other threads copy only
    // `life_token`, which never changes, so they never race with the reset.
    std::shared_ptr<int> life = std::make_shared<int>(0);
    std::weak_ptr<int> const life_token = life;

    AssetTable assets;
    LocalRoots local_roots;
    WebKitWebContext* context = nullptr;
    JSCContext* reply_context = nullptr;
    GMainLoop* loop = nullptr;

    std::function<bool(std::string_view)> unopened_window_gets_bridge;
    InvokeHandler invoke_handler;
    WindowEventHandler window_event_handler;
    RunEventHandler run_event_handler;

    std::map<std::string, std::unique_ptr<PageWindow>, std::less<>> windows;
    std::vector<std::string> creation_order; // oldest first: the related view is the oldest live one

    std::atomic<bool> exit_requested { false };
    std::atomic<int> exit_code { 0 };
    bool loop_running = false;
    bool ran = false;

    std::unique_ptr<TestTransport> transport;

    // The channels each window's current page passed to its calls. Written on
    // the main thread, read from any.
    mutable std::mutex channels_mutex;
    std::map<std::string, std::set<std::uint64_t>, std::less<>> channels;

    ~Impl();

    void post(std::function<void()> task);
    PageWindow* find(std::string_view label) const
    {
        auto const it = windows.find(label);
        return it == windows.end() ? nullptr : it->second.get();
    }
    std::expected<PageWindow*, std::string> lookup(std::string_view label) const;
    std::expected<void, std::string> on_main() const;

    void dispatch(InvokeRequest request, InvokeResponder responder);
    void deliver_event(std::optional<std::string_view> label, std::string_view event, std::string_view payload);
    void note_channels(std::string_view label, std::string_view args_json);
    void forget_channels(std::string_view label);
    bool has_channel(std::string_view label, std::uint64_t id) const;
    void deliver_channel_message(std::string_view label, std::uint64_t id, std::string_view message);
    WindowEventResponse window_event(PageWindow& window, WindowEventKind kind);
    void forget_window(PageWindow* window);
    void quit_loop(int code);

    static gboolean on_ipc_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
        gpointer data);
    static void on_painted_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
    static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data);
    static void on_destroy(GtkWidget*, gpointer data);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data);
    static void on_realize(GtkWidget* widget, gpointer data);
    static gboolean on_zoom_key(GtkWidget*, GdkEventKey* event, gpointer data);
    static void on_drag_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
        gpointer window);
    static gboolean on_drag_drop(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer window);
    static void on_app_request(WebKitURISchemeRequest* request, gpointer data);

    template<typename Operation>
    static auto with_window(Impl const& impl, std::string_view label, Operation operation)
        -> std::expected<decltype(operation(std::declval<PageWindow&>())), std::string>;
    static void on_file_request(WebKitURISchemeRequest* request, gpointer data);
};

namespace {

// Queues `task` on the main loop, also from the main thread itself (unlike
// g_main_context_invoke, which would run it at once). Safe from any thread.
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

void finish_scheme_request(WebKitURISchemeRequest* request, int status, std::string const& content_type,
    std::vector<std::pair<std::string, std::string>> const& headers, GInputStream* stream, gint64 length)
{
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream, length));
    webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    auto* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (auto const& [name, value] : headers)
        soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), soup_headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

GInputStream* memory_stream(std::string body, gint64& length)
{
    length = static_cast<gint64>(body.size());
    auto* heap = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        heap->data(), heap->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
    auto* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    return stream;
}

std::string requesting_origin(WebKitURISchemeRequest* request)
{
    auto* view = webkit_uri_scheme_request_get_web_view(request);
    auto origin = view ? origin_of(webkit_web_view_get_uri(view)) : std::string();
    return origin.empty() ? std::string(app_origin) : origin;
}

}

Shell::Impl::~Impl()
{
    life.reset();
    window_event_handler = nullptr;
    transport.reset();
    // Destroying a window runs its destroy handler, which edits the map.
    while (!windows.empty()) {
        auto* window = windows.begin()->second.get();
        gtk_widget_destroy(window->window);
    }
    if (reply_context)
        g_object_unref(reply_context);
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
    for (auto const& [window_label, window] : windows) {
        if ((label && window_label != *label) || !window->bridged)
            continue;
        webkit_web_view_evaluate_javascript(
            window->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    if (transport)
        transport->send_event(label, event, payload);
}

WindowEventResponse Shell::Impl::window_event(PageWindow& window, WindowEventKind kind)
{
    if (!window_event_handler)
        return WindowEventResponse::none;
    return window_event_handler(window.label, kind);
}

void Shell::Impl::forget_window(PageWindow* window)
{
    auto const label = window->label;
    g_signal_handlers_disconnect_by_data(window->window, window);
    g_signal_handlers_disconnect_by_data(window->content_manager, window);
    g_signal_handlers_disconnect_by_data(window->view, window);
    forget_file_drag(*window);
    forget_channels(label);
    g_object_unref(window->content_manager);
    std::erase(creation_order, label);
    auto node = windows.extract(label);
    // The handler sees the label after the window left the table.
    if (window_event_handler)
        window_event_handler(label, WindowEventKind::destroyed);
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
    JSCContext* reply_context = impl->reply_context;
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
    // The channels belonged to the page being replaced.
    if (event == WEBKIT_LOAD_COMMITTED) {
        auto* window = static_cast<PageWindow*>(data);
        window->shell->forget_channels(window->label);
    }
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

void Shell::Impl::on_realize(GtkWidget* widget, gpointer data)
{
    auto* window = static_cast<PageWindow*>(data);
    // "All but these": GTK sets the close function alone when realizing, so
    // the whole set is written after it.
    if (window->refused_functions)
        gdk_window_set_functions(
            gtk_widget_get_window(widget), static_cast<GdkWMFunction>(GDK_FUNC_ALL | window->refused_functions));
}

gboolean Shell::Impl::on_zoom_key(GtkWidget*, GdkEventKey* event, gpointer data)
{
    auto* window = static_cast<PageWindow*>(data);
    // Shift is allowed: on many layouts plus is a shifted key.
    auto const modifiers = event->state & gtk_accelerator_get_default_mod_mask() & ~GDK_SHIFT_MASK;
    if (modifiers != GDK_CONTROL_MASK)
        return FALSE;
    auto const current = webkit_web_view_get_zoom_level(window->view);
    double next = current;
    switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
        next = zoom_step(current, ZoomStep::in);
        break;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
        next = zoom_step(current, ZoomStep::out);
        break;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
        next = 1.0;
        break;
    default:
        return FALSE;
    }
    webkit_web_view_set_zoom_level(window->view, next);
    return TRUE;
}

// WebKit asks for the drag's data while the pointer moves over the page; the
// file URIs are kept for the drop.
void Shell::Impl::on_drag_data(
    GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint, gpointer window_data)
{
    auto* window = static_cast<PageWindow*>(window_data);
    if (gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list"))
        return;
    std::string list;
    bool has_file = false;
    gchar** uris = gtk_selection_data_get_uris(data);
    for (auto** uri = uris; uri && *uri; ++uri) {
        has_file = has_file || g_str_has_prefix(*uri, "file:");
        list += list.empty() ? "" : "\r\n";
        list += *uri;
    }
    g_strfreev(uris);
    forget_file_drag(*window);
    if (!has_file)
        return;
    window->file_drag = GDK_DRAG_CONTEXT(g_object_ref(context));
    window->file_drag_uris = std::move(list);
}

// A drop of files: WebKit's own drop would reach the page without them, so
// the shell ends the drag and hands the page a drop event that carries them.
gboolean Shell::Impl::on_drag_drop(
    GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer window_data)
{
    auto* window = static_cast<PageWindow*>(window_data);
    // Paths on the desktop are for the app's own pages only.
    if (window->file_drag != context || window->file_drag_uris.empty()
        || origin_of(webkit_web_view_get_uri(window->view)) != app_origin)
        return FALSE;
    g_signal_stop_emission_by_name(view, "drag-drop");
    gtk_drag_finish(context, TRUE, FALSE, time);
    auto const zoom = webkit_web_view_get_zoom_level(window->view);
    auto const script = drop_script(window->file_drag_uris, x / zoom, y / zoom);
    webkit_web_view_evaluate_javascript(window->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    forget_file_drag(*window);
    return TRUE;
}

void Shell::Impl::on_app_request(WebKitURISchemeRequest* request, gpointer data)
{
    auto* impl = static_cast<Impl*>(data);
    auto response = impl->assets.respond(webkit_uri_scheme_request_get_uri(request), requesting_origin(request));
    gint64 length = 0;
    GObjectPtr<GInputStream> stream(memory_stream(std::move(response.body), length));
    finish_scheme_request(request, response.status, response.content_type, response.headers, stream.get(), length);
}

void Shell::Impl::on_file_request(WebKitURISchemeRequest* request, gpointer data)
{
    auto* impl = static_cast<Impl*>(data);
    char const* range = nullptr;
    if (auto* headers = webkit_uri_scheme_request_get_http_headers(request))
        range = soup_message_headers_get_one(headers, "Range");
    auto response = respond_local_file(
        impl->local_roots, webkit_uri_scheme_request_get_uri(request), range ? range : "", requesting_origin(request));

    gint64 length = 0;
    GObjectPtr<GInputStream> stream;
    if (response.stream_path) {
        GObjectPtr<GFile> file(g_file_new_for_path(response.stream_path->c_str()));
        GObjectPtr<GFileInputStream> file_stream(g_file_read(file.get(), nullptr, nullptr));
        if (file_stream && response.stream_offset > 0
            && !g_seekable_seek(G_SEEKABLE(file_stream.get()), static_cast<goffset>(response.stream_offset),
                G_SEEK_SET, nullptr, nullptr))
            file_stream.reset();
        if (!file_stream) {
            response = LocalFileResponse { .status = 404, .content_type = "text/plain", .body = "unreadable file" };
            stream.reset(memory_stream(std::move(response.body), length));
        } else {
            length = static_cast<gint64>(response.stream_length);
            stream.reset(G_INPUT_STREAM(file_stream.release()));
        }
    } else {
        stream.reset(memory_stream(std::move(response.body), length));
    }
    finish_scheme_request(request, response.status, response.content_type, response.headers, stream.get(), length);
}

Shell::Shell(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

Shell::~Shell() = default;

std::expected<std::unique_ptr<Shell>, std::string> Shell::create(ShellOptions options)
{
    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected("cannot open the display");
    auto impl = std::make_unique<Impl>();
    impl->main_thread = std::this_thread::get_id();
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
    impl->context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    impl->reply_context = jsc_context_new();
    impl->loop = g_main_loop_new(nullptr, FALSE);

    webkit_web_context_register_uri_scheme(
        impl->context, std::string(app_scheme).c_str(), &Impl::on_app_request, impl.get(), nullptr);
    webkit_web_context_register_uri_scheme(
        impl->context, std::string(file_scheme).c_str(), &Impl::on_file_request, impl.get(), nullptr);
    auto* security = webkit_web_context_get_security_manager(impl->context);
    for (auto scheme : { app_scheme, file_scheme }) {
        auto const name = std::string(scheme);
        webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    }
    return std::unique_ptr<Shell>(new Shell(std::move(impl)));
}

void Shell::set_invoke_handler(InvokeHandler handler) { m_impl->invoke_handler = std::move(handler); }

void Shell::set_window_event_handler(WindowEventHandler handler) { m_impl->window_event_handler = std::move(handler); }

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
            std::fprintf(stderr, "%s\n", address.error().c_str());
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

std::expected<void, std::string> Shell::create_window(WindowDefinition const& definition)
{
    auto& impl = *m_impl;
    if (auto on = impl.on_main(); !on)
        return on;
    if (definition.label.empty())
        return std::unexpected("a window needs a label");
    if (impl.find(definition.label))
        return std::unexpected("window " + definition.label + " already exists");
    if (definition.size.width <= 0 || definition.size.height <= 0)
        return std::unexpected("window " + definition.label + " needs a positive size");

    auto window = std::make_unique<PageWindow>();
    window->label = definition.label;
    window->shell = &impl;

    window->bridged = definition.bridge;

    window->content_manager = webkit_user_content_manager_new();
    if (window->bridged) {
        webkit_user_content_manager_register_script_message_handler_with_reply(
            window->content_manager, "ipc", nullptr);
        webkit_user_content_manager_register_script_message_handler(window->content_manager, "painted");
        g_signal_connect(window->content_manager, "script-message-with-reply-received::ipc",
            G_CALLBACK(&Impl::on_ipc_message), window.get());
        g_signal_connect(window->content_manager, "script-message-received::painted",
            G_CALLBACK(&Impl::on_painted_message), window.get());
        auto const bootstrap = bootstrap_script(definition.label);
        auto* script = webkit_user_script_new(bootstrap.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(window->content_manager, script);
        webkit_user_script_unref(script);
    }

    auto* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, definition.devtools);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, g_getenv("ORVANE_WEB_CONSOLE") != nullptr);
    if (definition.user_agent)
        webkit_settings_set_user_agent(settings, definition.user_agent->c_str());

    WebKitWebView* related = nullptr;
    for (auto const& label : impl.creation_order) {
        if (auto* existing = impl.find(label)) {
            related = existing->view;
            break;
        }
    }
    GtkWidget* view_widget = related
        ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
              window->content_manager, "settings", settings, nullptr))
        : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl.context, "user-content-manager",
              window->content_manager, "settings", settings, nullptr));
    g_object_unref(settings);
    window->view = WEBKIT_WEB_VIEW(view_widget);

    window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* gtk_window = GTK_WINDOW(window->window);
    gtk_window_set_title(gtk_window, definition.title.c_str());
    if (definition.window_class) {
        // Still the way to name the class before the X window exists.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_window_set_wmclass(gtk_window, definition.window_class->c_str(), definition.window_class->c_str());
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    gtk_window_set_default_size(gtk_window, definition.size.width, definition.size.height);
    GdkGeometry geometry {};
    int hints = 0;
    if (definition.min_size) {
        geometry.min_width = definition.min_size->width;
        geometry.min_height = definition.min_size->height;
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (definition.max_size) {
        geometry.max_width = definition.max_size->width;
        geometry.max_height = definition.max_size->height;
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints)
        gtk_window_set_geometry_hints(gtk_window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
    gtk_window_set_resizable(gtk_window, definition.resizable);
    gtk_window_set_decorated(gtk_window, definition.decorations);
    gtk_window_set_deletable(gtk_window, definition.closable);
    window->refused_functions = (definition.minimizable ? 0 : GDK_FUNC_MINIMIZE)
        | (definition.maximizable ? 0 : GDK_FUNC_MAXIMIZE) | (definition.closable ? 0 : GDK_FUNC_CLOSE);
    gtk_window_set_keep_above(gtk_window, definition.always_on_top);
    if (definition.always_on_bottom)
        gtk_window_set_keep_below(gtk_window, TRUE);
    if (definition.visible_on_all_workspaces)
        gtk_window_stick(gtk_window);
    gtk_window_set_skip_taskbar_hint(gtk_window, definition.skip_taskbar);
    gtk_window_set_skip_pager_hint(gtk_window, definition.skip_taskbar);
    gtk_window_set_focus_on_map(gtk_window, definition.focus);
    gtk_window_set_accept_focus(gtk_window, definition.focusable);
    if (definition.transparent) {
        if (auto* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window->window)))
            gtk_widget_set_visual(window->window, visual);
        gtk_widget_set_app_paintable(window->window, TRUE);
        GdkRGBA clear { 0, 0, 0, 0 };
        webkit_web_view_set_background_color(window->view, &clear);
    }
    if (definition.background_rgba) {
        auto const colour = rgba_colour(*definition.background_rgba);
        webkit_web_view_set_background_color(window->view, &colour);
    }
    if (definition.position)
        gtk_window_move(gtk_window, definition.position->x, definition.position->y);
    else if (definition.center)
        gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
    if (definition.maximized)
        gtk_window_maximize(gtk_window);
    if (definition.fullscreen)
        gtk_window_fullscreen(gtk_window);
    gtk_container_add(GTK_CONTAINER(window->window), view_widget);

    g_signal_connect(window->window, "delete-event", G_CALLBACK(&Impl::on_delete_event), window.get());
    g_signal_connect(window->window, "destroy", G_CALLBACK(&Impl::on_destroy), window.get());
    g_signal_connect(window->window, "focus-in-event", G_CALLBACK(&Impl::on_focus_in), window.get());
    g_signal_connect(window->window, "focus-out-event", G_CALLBACK(&Impl::on_focus_out), window.get());
    g_signal_connect_after(window->window, "realize", G_CALLBACK(&Impl::on_realize), window.get());
    g_signal_connect(view_widget, "load-changed", G_CALLBACK(&Impl::on_load_changed), window.get());
    if (definition.zoom_hotkeys)
        g_signal_connect(window->window, "key-press-event", G_CALLBACK(&Impl::on_zoom_key), window.get());
    if (definition.drag_drop && window->bridged) {
        // Ahead of WebKit's own handlers, which run after these.
        g_signal_connect(view_widget, "drag-data-received", G_CALLBACK(&Impl::on_drag_data), window.get());
        g_signal_connect(view_widget, "drag-drop", G_CALLBACK(&Impl::on_drag_drop), window.get());
    }

    auto* raw = window.get();
    impl.creation_order.push_back(definition.label);
    impl.windows.emplace(definition.label, std::move(window));

    webkit_web_view_load_uri(raw->view, app_url(definition.url).c_str());
    gtk_widget_show(view_widget);
    if (definition.visible)
        gtk_widget_show(raw->window);
    return {};
}

bool Shell::has_window(std::string_view label) const
{
    return m_impl->on_main() && m_impl->find(label) != nullptr;
}

std::vector<std::string> Shell::window_labels() const
{
    std::vector<std::string> labels;
    if (!m_impl->on_main())
        return labels;
    for (auto const& [label, window] : m_impl->windows)
        labels.push_back(label);
    return labels;
}

template<typename Operation>
auto Shell::Impl::with_window(Impl const& impl, std::string_view label, Operation operation)
    -> std::expected<decltype(operation(std::declval<PageWindow&>())), std::string>
{
    auto window = impl.lookup(label);
    if (!window)
        return std::unexpected(window.error());
    if constexpr (std::is_void_v<decltype(operation(**window))>) {
        operation(**window);
        return {};
    } else {
        return operation(**window);
    }
}

std::expected<void, std::string> Shell::show_window(std::string_view label)
{
    return Impl::with_window(*m_impl, label, [](PageWindow& w) { gtk_widget_show(w.window); });
}

std::expected<void, std::string> Shell::hide_window(std::string_view label)
{
    return Impl::with_window(*m_impl, label, [](PageWindow& w) { gtk_widget_hide(w.window); });
}

std::expected<void, std::string> Shell::focus_window(std::string_view label)
{
    return Impl::with_window(*m_impl, label, [](PageWindow& w) { gtk_window_present(GTK_WINDOW(w.window)); });
}

std::expected<void, std::string> Shell::close_window(std::string_view label)
{
    auto& impl = *m_impl;
    return Impl::with_window(impl, label, [&impl](PageWindow& w) {
        if (impl.window_event(w, WindowEventKind::close_requested) == WindowEventResponse::prevent_default)
            return;
        gtk_widget_destroy(w.window);
    });
}

std::expected<void, std::string> Shell::destroy_window(std::string_view label)
{
    return Impl::with_window(*m_impl, label, [](PageWindow& w) {
        gtk_widget_destroy(w.window);
    });
}

std::expected<Position, std::string> Shell::window_position(std::string_view label) const
{
    return Impl::with_window(*m_impl, label, [](PageWindow& w) {
        Position position;
        gtk_window_get_position(GTK_WINDOW(w.window), &position.x, &position.y);
        return position;
    });
}

std::expected<void, std::string> Shell::set_window_position(std::string_view label, Position position)
{
    return Impl::with_window(
        *m_impl, label, [position](PageWindow& w) { gtk_window_move(GTK_WINDOW(w.window), position.x, position.y); });
}

std::expected<Size, std::string> Shell::window_size(std::string_view label) const
{
    return Impl::with_window(*m_impl, label, [](PageWindow& w) {
        Size size;
        gtk_window_get_size(GTK_WINDOW(w.window), &size.width, &size.height);
        return size;
    });
}

std::expected<void, std::string> Shell::set_window_size(std::string_view label, Size size)
{
    if (size.width <= 0 || size.height <= 0)
        return std::unexpected("a window needs a positive size");
    return Impl::with_window(
        *m_impl, label, [size](PageWindow& w) { gtk_window_resize(GTK_WINDOW(w.window), size.width, size.height); });
}

std::expected<bool, std::string> Shell::is_window_visible(std::string_view label) const
{
    return Impl::with_window(*m_impl, label, [](PageWindow& w) -> bool { return gtk_widget_get_visible(w.window); });
}

std::expected<bool, std::string> Shell::is_window_focused(std::string_view label) const
{
    return Impl::with_window(
        *m_impl, label, [](PageWindow& w) -> bool { return gtk_window_is_active(GTK_WINDOW(w.window)); });
}

std::expected<bool, std::string> Shell::is_window_maximized(std::string_view label) const
{
    return Impl::with_window(
        *m_impl, label, [](PageWindow& w) -> bool { return gtk_window_is_maximized(GTK_WINDOW(w.window)); });
}

std::expected<void, std::string> Shell::minimize_window(std::string_view label)
{
    return Impl::with_window(*m_impl, label, [](PageWindow& w) { gtk_window_iconify(GTK_WINDOW(w.window)); });
}

std::expected<void, std::string> Shell::toggle_maximize_window(std::string_view label)
{
    return Impl::with_window(*m_impl, label, [](PageWindow& w) {
        if (gtk_window_is_maximized(GTK_WINDOW(w.window)))
            gtk_window_unmaximize(GTK_WINDOW(w.window));
        else
            gtk_window_maximize(GTK_WINDOW(w.window));
    });
}

std::expected<void, std::string> Shell::start_dragging_window(std::string_view label)
{
    auto window = m_impl->lookup(label);
    if (!window)
        return std::unexpected(window.error());
    auto* display = gtk_widget_get_display((*window)->window);
    auto* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    if (!pointer)
        return std::unexpected("no pointer to drag with");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW((*window)->window), 1, x, y, gtk_get_current_event_time());
    return {};
}

std::expected<void, std::string> Shell::set_window_always_on_top(std::string_view label, bool on_top)
{
    return Impl::with_window(
        *m_impl, label, [on_top](PageWindow& w) { gtk_window_set_keep_above(GTK_WINDOW(w.window), on_top); });
}

std::expected<void, std::string> Shell::set_window_title(std::string_view label, std::string_view title)
{
    std::string const text(title);
    return Impl::with_window(
        *m_impl, label, [&text](PageWindow& w) { gtk_window_set_title(GTK_WINDOW(w.window), text.c_str()); });
}

std::expected<void, std::string> Shell::navigate_window(std::string_view label, std::string_view url)
{
    auto const target = app_url(url);
    return Impl::with_window(*m_impl, label, [&target](PageWindow& w) { webkit_web_view_load_uri(w.view, target.c_str()); });
}

std::expected<int, std::string> Shell::window_scale_factor(std::string_view label) const
{
    return Impl::with_window(*m_impl, label, [](PageWindow& w) { return gtk_widget_get_scale_factor(w.window); });
}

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
