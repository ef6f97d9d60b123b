#pragma once

// The shell's GTK side, shared by the files of src/shell that implement
// Shell: the page windows, the shell's state and the helpers they share.
// Nothing outside src/shell includes it.

#include "pixels/pixel_rect.h"
#include "shell/local_files.h"
#include "shell/media_server.h"
#include "shell/page_revival.h"
#include "shell/shell.h"
#include "shell/test_transport.h"
#include "shell/ui_process_gl.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvane::shell {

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

// A 0xRRGGBBAA colour as GDK takes it.
GdkRGBA rgba_colour(std::uint32_t rgba);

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
    // The last geometry reported, so a configure reports only what changed.
    int last_x = 0, last_y = 0, last_width = 0, last_height = 0;
    bool configured = false;
    // A resize held until the window has it: the size asked, the size the
    // window had before, and how many more times it is asked again.
    int asked_width = 0, asked_height = 0;
    int before_width = 0, before_height = 0;
    int asks_left = 0;
    // The page the view shows or loads: WebKit forgets it once the web
    // process is gone, and it is what is loaded again then.
    std::string page_url;
    // Its load finished, and no other began since.
    bool page_loaded = false;
    // Its page's clear areas show what lies behind (see `suit_visual`):
    // whether its visual has alpha now (unset until first suited), and the
    // colour behind the page, where one was asked or the window is clear.
    bool transparent = false;
    std::optional<bool> alpha;
    std::optional<GdkRGBA> backdrop;
    // Without alpha, a `cut_out` window's shape is what its page draws
    // (page_outline.cpp): the rectangles it has now, set while the shape
    // follows the page, and the snapshot of the page being taken.
    UnblendedClear unblended_clear = UnblendedClear::none;
    // Presses pass through the whole window (`set_window_click_through`).
    bool click_through = false;
    std::optional<std::vector<pixels::PixelRect>> outline;
    bool outline_taking = false;
    bool outline_again = false;
    guint outline_timer = 0;
    std::int64_t outline_taken_us = 0;
    // The toolkit shows no tooltip of the page while set (page_tooltips.cpp).
    bool tooltips_held = false;
    // With alpha, when its page was last painted afresh (see `repaint_afresh`).
    guint afresh_timer = 0;
    std::int64_t afresh_us = 0;
    // The definition's page hooks (sealed_pages.cpp).
    std::function<bool(std::string_view)> allow_navigation;
    std::function<void(LoadPhase, std::string_view)> on_load;
    std::function<std::optional<std::string>()> print_to_pdf;
    std::function<void()> on_print_cancelled;
    // Shown while its place lay off every screen, out of the window
    // manager's hands (parked_windows.cpp).
    bool unmanaged = false;
};

struct Shell::Impl {
    std::thread::id main_thread;
    // Tasks posted to the main loop hold a weak reference, so a task that runs
    // after the shell is gone does nothing. Other threads copy only
    // `life_token`, which never changes, so they never race with the reset.
    std::shared_ptr<int> life = std::make_shared<int>(0);
    std::weak_ptr<int> const life_token = life;

    AssetTable assets;
    // Served before the assets: app-URL paths under a prefix answered by a
    // provider (raw bytes made on request, such as a frozen screen image).
    std::mutex byte_routes_mutex;
    std::vector<std::pair<std::string, ByteProvider>> byte_routes;
    LocalRoots local_roots;
    // After the roots it serves, so it stops before they go.
    MediaServer media_server { local_roots };
    HandedPaths handed_paths;
    WebKitWebContext* context = nullptr;
    GMainLoop* loop = nullptr;
    // What the GL-off variables held before the shell set them (see
    // ui_process_gl.h); put back once the first page has started.
    std::vector<SavedVariable> ui_gl_saved;
    void end_ui_gl_off();

    std::function<bool(std::string_view)> unopened_window_gets_bridge;
    InvokeHandler invoke_handler;
    std::vector<WindowEventHandler> window_event_handlers;
    WindowEventResponse notify_window_event(std::string_view label, WindowEventKind kind);
    RunEventHandler run_event_handler;

    std::map<std::string, std::unique_ptr<PageWindow>, std::less<>> windows;
    std::vector<std::string> creation_order; // oldest first: the related view is the oldest live one

    std::atomic<bool> exit_requested { false };
    std::atomic<int> exit_code { 0 };
    bool loop_running = false;
    bool ran = false;

    std::unique_ptr<TestTransport> transport;

    // By label; read when a page's web process ends.
    std::mutex page_gone_mutex;
    std::map<std::string, std::function<void()>, std::less<>> page_gone_handlers;
    // The recent deaths of each window's page (main thread only).
    PageRevivals revivals;

    // The channels each window's current page passed to its calls. Written on
    // the main thread, read from any.
    mutable std::mutex channels_mutex;
    std::map<std::string, std::set<std::uint64_t>, std::less<>> channels;

    // The full garbage collection asked of the pages' process once they have
    // had no event for a while and the user's input has been quiet as long
    // (page_garbage.h); main thread only.
    guint collect_timer = 0;
    std::chrono::steady_clock::time_point last_event {};
    std::chrono::steady_clock::time_point last_input {};
    std::function<bool()> collection_held;
    std::atomic<std::uint64_t> collections { 0 }; // those the process answered
    void watch_input();
    void collect_when_quiet();
    void collect_after(std::chrono::milliseconds wait);
    void collect_page_garbage();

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
    // Loads the page of a window whose web process died again, in a new
    // process, unless it keeps dying (main thread).
    void revive_page(PageWindow& window);
    void quit_loop(int code);

    // Page and window signals (shell.cpp).
    static gboolean on_ipc_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
        gpointer data);
    static void on_painted_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data);
    static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data);
    static void on_destroy(GtkWidget*, gpointer data);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data);
    // Set up by create_window (window_creation.cpp).
    static void on_realize(GtkWidget* widget, gpointer data);
    static void suit_visual(PageWindow& window);
    // A window's shows off every screen and its moves back onto one
    // (parked_windows.cpp): `suit_management` before each show,
    // `manage_onto_screen` before each move or resize with what is asked.
    static void suit_management(PageWindow& window);
    static void manage_onto_screen(PageWindow& window, int x, int y, int width, int height);
    // The outline of a `cut_out` window (page_outline.cpp): `suit_outline`
    // at every show decides whether its shape follows the page and asks for
    // the page's picture; the page's watch script reports each change.
    static bool cut_to_page(PageWindow const& window);
    static void suit_outline(PageWindow& window);
    static void on_outline_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data);
    void take_outline(PageWindow& window);
    void repaint_afresh(PageWindow& window);
    void forget_outline(PageWindow& window);
    static gboolean on_zoom_key(GtkWidget*, GdkEventKey* event, gpointer data);
    // Holds the page's tooltips from a press or a key until the pointer
    // reaches another element or leaves the view (page_tooltips.cpp).
    static void watch_tooltips(PageWindow& window);
    // Files dragged from the desktop (file_drop.cpp).
    static void on_drag_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
        gpointer window);
    static gboolean on_drag_drop(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer window);
    // The app's pages and its local files on the shared web context (uri_schemes.cpp).
    void register_uri_schemes();
    static void on_app_request(WebKitURISchemeRequest* request, gpointer data);
    bool serve_byte_route(WebKitURISchemeRequest* request);
    static void on_file_request(WebKitURISchemeRequest* request, gpointer data);
    // Sealed pages by name, and the page hooks of a window (sealed_pages.cpp).
    std::mutex sealed_mutex;
    std::map<std::string, std::function<std::optional<std::string>()>, std::less<>> sealed_pages;
    static void on_sealed_request(WebKitURISchemeRequest* request, gpointer data);
    // The engine's page (engine_forwarder.cpp). Main thread, but for the
    // forwarder's setting, under its mutex.
    std::mutex engine_mutex;
    std::string engine_label;
    std::function<std::optional<EngineAddress>()> engine_where;
    std::function<void(std::string_view)> engine_log;
    GObjectPtr<_SoupSession> engine_session;
    std::string engine_session_socket;
    static void on_engine_request(WebKitURISchemeRequest* request, gpointer data);
    static void hook_page(PageWindow& window, WindowDefinition const& definition);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
        gpointer data);
    static gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer data);

    // Runs `operation` on the window of `label` on the main thread, or fails
    // as `lookup` does (window_operations.cpp).
    template<typename Operation>
    static auto with_window(Impl const& impl, std::string_view label, Operation operation)
        -> std::expected<decltype(operation(std::declval<PageWindow&>())), std::string>;
};

// Queues `task` on the main loop, also from the main thread itself (unlike
// g_main_context_invoke, which would run it at once). Safe from any thread.
void queue_on_main(std::function<void()> task);
// The scheme and authority of `uri` ("orvane://localhost"); empty for none.
std::string origin_of(char const* uri);
// `url` as an absolute URL: app-relative ones are resolved against the app origin.
std::string app_url(std::string_view url);
// Ends a drag of files over the window's page, if one is on (file_drop.cpp).
void forget_file_drag(PageWindow& window);

// The scripts the shell runs in its pages (page_scripts.cpp). Every text from
// outside travels as a string literal, so it can never run as code.
std::string event_script(std::string_view event, std::string_view payload_json);
std::string channel_script(std::uint64_t id, std::string_view message_json);
std::string drop_script(std::string_view uri_list, std::string_view hand_over_token, double x, double y);
std::string bootstrap_script(std::string_view label, std::string_view media_base);
// Posts to the "outline" handler whenever what the page draws may have
// changed: 1 when the document changed, an image loaded, and every frame
// while a finite animation or transition runs; 2 when the window was
// resized (both bits for both in one turn).
std::string outline_watch_script();
// The script world of the shell's own page scripts: they see the page's
// document, and the page sees none of their names.
inline constexpr char const* shell_script_world = "orvane-shell";
// Posts to the "tooltip" handler, in the shell's world, once the pointer has
// left the page or the place of the element with a title it was on at the
// last press the page had or hold the shell asked (moved at all, where it
// was on none), or reached an element with a title inside that one; and at
// the first move on a new page. Defines the hold, __ORVANE_HOLD_TOOLTIPS__.
std::string tooltip_watch_script();

}
