#pragma once

// The desktop application shell: GTK 3 windows with one WebKitWebView each,
// the GLib main loop as the event loop, the page bridge (commands and
// events), the app's URI schemes and the loopback test transport. GTK and
// WebKit types stay in src/shell (shell_impl.h and the .cpp files), so every
// subsystem may include this.
//
// Threads: the shell lives on the thread that created it (the main thread).
// Window operations run on the main thread only and fail with
// "not on the main thread" elsewhere; `emit`, `emit_to`, `run_on_main`,
// `call_on_main`, `request_exit` and `allow_local_root` are callable
// from any thread.

#include "base/shared_bytes.h"
#include "shell/assets.h"
#include "shell/frozen_pixels_message.h"
#include "shell/handed_paths.h"
#include "shell/invoke.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::shell {

// Origin of every page of the app, and the scheme of its local files.
inline constexpr std::string_view app_scheme = "orvane";
inline constexpr std::string_view app_origin = "orvane://localhost";
inline constexpr std::string_view file_scheme = "orvane-file";
// Pages the program makes from the user's content (the print window's), each
// under an origin of its own that reaches nothing else (`set_sealed_page`).
inline constexpr std::string_view sealed_scheme = "orvane-sealed";
// The sync engine's own page, forwarded to the engine's socket
// (`set_engine_forwarder`): "orvane-sync://engine/<the engine's path>".
inline constexpr std::string_view engine_scheme = "orvane-sync";
inline constexpr std::string_view engine_page_origin = "orvane-sync://engine";
// A page hands one of its channels to a command as this text followed by the
// channel's decimal id (the bridge's `Channel` writes it so).
inline constexpr std::string_view channel_prefix = "__CHANNEL__:";

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(Size const&) const = default;
};

struct Position {
    int x = 0;
    int y = 0;
    bool operator==(Position const&) const = default;
};

// How a file drag out of a window went.
enum class FileDragStart { none, started, skipped_button_up };
enum class DragEnd { none, dropped, cancelled };
struct FileDragReport {
    DragEnd end = DragEnd::none;
    int x = 0, y = 0; // the pointer when the drag ended, screen pixels
};

enum class LoadPhase {
    none,
    started,
    finished,
};

// What the clear areas of a transparent window's page do on a screen where
// no compositor blends the window over what lies behind.
enum class UnblendedClear {
    none,    // they show the backdrop over black
    cut_out, // they are cut out of the window: its X shape follows what the page draws, for the eye and the pointer
};

// How a window is made. Sizes and positions are logical pixels.
struct WindowDefinition {
    std::string label;               // "main", "overlay", "pin_42", ...
    std::string url = "index.html";  // relative to the app origin ("pin.html?id=42"), or an absolute app URL
    std::string title;
    Size size { 800, 600 };
    std::optional<Size> min_size;
    std::optional<Size> max_size;
    std::optional<Position> position; // unset: the window manager places it
    bool center = false;              // centre on the screen when no position is given
    bool resizable = true;
    bool maximizable = true;          // the functions the window manager offers for it
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;          // false: no title bar or frame (the page draws its own)
    bool transparent = false;         // the page's transparent areas show what lies behind
    UnblendedClear unblended_clear = UnblendedClear::none; // for a transparent window
    bool always_on_top = false;
    bool always_on_bottom = false;    // kept below the other windows
    bool visible_on_all_workspaces = false;
    bool skip_taskbar = false;
    bool visible = true;              // shown on creation
    bool focus = true;                // takes the focus when shown
    bool focusable = true;            // may take the focus at all
    bool maximized = false;
    bool fullscreen = false;
    bool devtools = false;            // allow the web inspector
    // 0xRRGGBBAA behind the page; unset: white, or clear when transparent.
    // An alpha below 0xff shows through only on a transparent window.
    std::optional<std::uint32_t> background_rgba;
    std::optional<std::string> window_class; // WM_CLASS name and class; unset: the program's
    bool zoom_hotkeys = false;        // Ctrl with plus, minus or 0 zooms the page
    std::optional<std::string> user_agent; // unset: WebKit's own
    // Files dropped from the desktop reach the page as a DOM "drop" event whose
    // data carries their "text/uri-list" (WebKit hands the page neither the
    // list nor the files of a desktop drop). Not for a window without bridge.
    bool drag_drop = true;
    // True: the page is composited with GPU layers; false: WebKit's hardware
    // acceleration policy "never". Every window shares one web process, so
    // one composited page is enough to make it keep its GL buffers: under
    // software GL the main page alone holds about 110 MB more that way
    // (bench/feedback_memory.sh, whole tree 319 MB against 209 MB at start).
    // Pages that only show cards, lists and dials gain nothing from layers.
    bool gpu_compositing = false;
    // Whether the page reaches the back end at all: false gives it no message
    // handler, no events, no channels and no calls through the test transport
    // (the print window, which shows HTML assembled from user content).
    bool bridge = true;
    // Runs in the main frame of every document the window loads, before the
    // page's own scripts, with or without bridge.
    std::string init_script;
    // Asked on the main thread before the main frame goes to `url`; false
    // cancels the navigation. Unset: every navigation goes ahead.
    std::function<bool(std::string_view url)> allow_navigation;
    // Told on the main thread when the main frame starts and finishes loading.
    std::function<void(LoadPhase, std::string_view url)> on_load;
    // Where the page's window.print() goes: a path answers "print this to a
    // PDF file there, without a dialog" (GTK's print-to-file backend); none,
    // or unset, shows the toolkit's print dialog over the window.
    std::function<std::optional<std::string>()> print_to_pdf;
    // Told on the main thread when the user cancelled the print dialog (the
    // page hears of no print then: it printed nothing).
    std::function<void()> on_print_cancelled;
};

enum class RunEventKind {
    none,
    ready,          // the loop runs; once, before any other event
    exit_requested, // an exit was requested; the exit follows
    exit,           // last event of the loop, on the main thread
};

struct RunEvent {
    RunEventKind kind = RunEventKind::none;
    int exit_code = 0; // for exit_requested and exit
};

using ByteProvider = std::function<std::optional<std::string>(std::string_view path)>;

using RunEventHandler = std::function<void(RunEvent const&)>;

enum class WindowEventKind {
    none,
    close_requested, // the user or `close_window` asked to close; the handler may keep it open
    destroyed,
    focused,
    unfocused,
    page_painted, // the page drew its first frame after a load
    moved,        // the window's position changed (read it with `window_position`)
    resized,      // its size changed, also by a maximise or restore
};

enum class WindowEventResponse {
    none,            // default behaviour (a close request closes the window)
    prevent_default, // keep the window (e.g. hide to the tray instead)
};

using WindowEventHandler = std::function<WindowEventResponse(std::string_view label, WindowEventKind)>;

struct ShellOptions {
    // Folder for the pages' local storage and the web cache; empty keeps
    // everything in memory (tests).
    std::string data_directory;
    // The pages served at the app origin.
    AssetTable assets;
    // Whether a test-transport page naming a window that is not open may
    // call, as that window's definition would decide; unset: it may.
    std::function<bool(std::string_view label)> unopened_window_gets_bridge;
    // Folder of the web process extensions; unset: ORVANE_WEB_EXTENSIONS_DIR
    // when set, else the one installed beside the executable (see
    // `web_extensions_directory`); empty: none, so pages get their pixels
    // over the app scheme only.
    std::optional<std::string> web_extensions_directory;
};

// The extensions' folder beside the executable `exe`: "web-extensions" next
// to it (the build tree), else "../lib/orvane/web-extensions" (installed);
// nothing when neither holds the frozen-pixels extension.
std::optional<std::string> web_extensions_directory(std::string_view exe);
// Whether `folder` holds our web process extension.
bool holds_web_extension(std::string_view folder);

// What became of pixels handed to a page: taken, or why not (the page's web
// process refused them, or nothing there answers the message).
struct PixelsHandOver {
    bool taken = false;
    std::string why;
};

// Where the engine's page is asked: the HTTP server on a Unix socket, and the
// key every request to it carries as "X-API-Key".
struct EngineAddress {
    std::string socket_path;
    std::string api_key;
};

// Where the loopback test transport listens.
struct TestTransportAddress {
    std::uint16_t port = 0;
    std::string token;
};

class Shell {
public:
    // Initialises GTK and the shared web context on the calling thread, which
    // becomes the main thread. Fails when no display can be opened.
    static std::expected<std::unique_ptr<Shell>, std::string> create(ShellOptions options);
    ~Shell();
    Shell(Shell const&) = delete;
    Shell& operator=(Shell const&) = delete;

    // Handlers; set them before `run`.
    void set_invoke_handler(InvokeHandler handler);
    // Several owners watch the windows (the main window's close, a page's
    // reload, a page's crash): each adds its own handler. All are called in
    // the order added; the event is prevented when any one prevents it.
    void add_window_event_handler(WindowEventHandler handler);

    // Runs the event loop until an exit is requested: delivers `ready` once,
    // then `exit_requested` and `exit`, and returns the exit code. Main thread,
    // once. With ORVANE_TEST_TRANSPORT=1 in the environment it first starts
    // the test transport and prints "<port> <token>" as the first line on
    // standard output. While it runs, SIGTERM, SIGINT and SIGHUP request
    // exit code 0, as a quit from the tray does.
    int run(RunEventHandler on_run_event);
    // Ends the loop with `exit_code`. Any thread; the first request wins.
    // Destroying the last window requests exit code 0.
    void request_exit(int exit_code);

    // Windows by label. Main thread only.
    // Fails with "window <label> already exists" or on a bad definition.
    // Every web view after the first shares the first one's web process.
    // A window whose definition has no `bridge` gets a page with no command
    // bridge: its calls and events go nowhere, and it reports no
    // `page_painted`.
    std::expected<void, std::string> create_window(WindowDefinition const& definition);
    bool has_window(std::string_view label) const;
    std::vector<std::string> window_labels() const;
    // These fail with "no window <label>" when the label is unknown.
    std::expected<void, std::string> show_window(std::string_view label);
    std::expected<void, std::string> hide_window(std::string_view label);
    std::expected<void, std::string> focus_window(std::string_view label);
    // Shows the window without taking the keyboard focus from the window the
    // user is in, whatever its definition says about focus on showing.
    std::expected<void, std::string> show_window_without_focus(std::string_view label);
    // As if the user closed it: the window event handler may keep it open.
    std::expected<void, std::string> close_window(std::string_view label);
    // Destroys at once, without a close request.
    std::expected<void, std::string> destroy_window(std::string_view label);
    std::expected<Position, std::string> window_position(std::string_view label) const;
    std::expected<void, std::string> set_window_position(std::string_view label, Position position);
    std::expected<Size, std::string> window_size(std::string_view label) const;
    std::expected<void, std::string> set_window_size(std::string_view label, Size size);
    // As a user's resize of a fixed-size window: the size is asked again
    // while the window manager answers at the window's old size, until the
    // window has it. Only for a window that no one else resizes meanwhile.
    std::expected<void, std::string> resize_window(std::string_view label, Size size);
    std::expected<bool, std::string> is_window_visible(std::string_view label) const;
    // Whether the window's page has finished loading. The toolkit's first
    // draw of a shown page that is still loading waits on the main thread
    // for the pages' process to paint it, up to half a second: a window
    // shown only to warm it up waits for this first.
    std::expected<bool, std::string> is_page_loaded(std::string_view label) const;
    std::expected<bool, std::string> is_window_focused(std::string_view label) const;
    std::expected<bool, std::string> is_window_maximized(std::string_view label) const;
    std::expected<void, std::string> minimize_window(std::string_view label);
    std::expected<void, std::string> toggle_maximize_window(std::string_view label);
    // Maximised or restored; nothing changes when it already is.
    std::expected<void, std::string> set_window_maximized(std::string_view label, bool maximized);
    // Starts a window-manager move with the pointer, as a title-bar drag does.
    std::expected<void, std::string> start_dragging_window(std::string_view label);
    // Starts a window-manager resize with the pointer from one edge or corner
    // (_NET_WM_MOVERESIZE on X11), as dragging the frame's edge does.
    enum class ResizeEdge { none, east, west, south, south_east, south_west };
    std::expected<void, std::string> start_resizing_window(std::string_view label, ResizeEdge edge);
    // The colour behind the page (0xRRGGBBAA), as `background_rgba` of the
    // definition sets it at creation.
    std::expected<void, std::string> set_window_background(std::string_view label, std::uint32_t rgba);
    // Starts a copy-only drag of the files at `paths` (as file URIs) out of
    // the window, showing the image file `icon_path` (none when empty), unless
    // the first pointer button is already up: the page's gesture was a click
    // (`skipped_button_up`, nothing started). `ended` runs on the main thread
    // once the drag is dropped or cancelled. Fails when the image cannot be
    // loaded or the toolkit refuses the drag; `ended` is then never called.
    std::expected<FileDragStart, std::string> start_file_drag(std::string_view label,
        const std::vector<std::string>& paths, const std::string& icon_path,
        std::function<void(FileDragReport)> ended);
    std::expected<void, std::string> set_window_always_on_top(std::string_view label, bool on_top);
    // Asks the window manager once more to keep the window off the taskbar
    // and the pager. A manager that takes a window in anew, as after a hide
    // and a show in quick succession, can lose what the window stated at
    // its map; a window not mapped yet states it at its map.
    std::expected<void, std::string> keep_window_off_taskbar(std::string_view label);
    // Asks for the shown window to come over the other windows of its band
    // without taking the focus; a window manager may refuse. Changes nothing
    // the user sees for a hidden window.
    std::expected<void, std::string> raise_window(std::string_view label);
    // Whether a compositor blends the windows on the screen now. Main thread.
    bool screen_composited() const;
    // Pointer input passes through the window to what lies below it (an
    // empty input shape), for veils and dials that only show something.
    std::expected<void, std::string> set_window_click_through(std::string_view label);
    // Whether the window's shape follows what its page draws now (a
    // `cut_out` window on a screen without a compositor, decided at each
    // show); its owner then leaves the shape alone. Main thread; false for
    // an unknown window.
    bool window_cut_to_page(std::string_view label) const;
    std::expected<void, std::string> set_window_title(std::string_view label, std::string_view title);
    // Loads `url` (app-relative or absolute) into the window's page.
    std::expected<void, std::string> navigate_window(std::string_view label, std::string_view url);
    // Runs `script` in the window's page, not waiting for it to end.
    std::expected<void, std::string> evaluate_script(std::string_view label, std::string_view script);
    // Whether a window of the toolkit's own is shown over the window
    // (transient for it: the print dialog, a file chooser).
    std::expected<bool, std::string> has_shown_dialog(std::string_view label) const;
    // The window's native id (its X window), for the platform's window-manager
    // requests. Fails with "window <label> has no native window yet" before
    // it was first realised.
    std::expected<std::uint64_t, std::string> native_window(std::string_view label) const;
    // The same, giving a window never shown its native window first, hidden,
    // so that its outline can be set before its first show.
    std::expected<std::uint64_t, std::string> realized_native_window(std::string_view label);
    // Scale factor of the window's monitor (1 on an ordinary display).
    std::expected<int, std::string> window_scale_factor(std::string_view label) const;

    // Events to the pages' `listen` subscribers, with a JSON payload
    // ("null" for none). Any thread; delivered through the main thread, in
    // order. Pages not loaded yet miss them. `emit_to` reaches only the windows
    // (and test-transport pages) with that label.
    void emit(std::string_view event, std::string payload_json);
    void emit_to(std::string_view label, std::string_view event, std::string payload_json);
    // Each burst of events is followed, once the pages and the user's input
    // have been quiet for a while, by one full garbage collection in their
    // process, so the views
    // they dropped give their memory back. How many of those it has run.
    std::uint64_t page_collections() const;
    // While `held` answers true (asked on the main thread) the collection
    // waits: a subsystem whose pages must not pause, a capture session's,
    // holds it. On the main thread, or before the loop runs; replaces any
    // earlier hold.
    void hold_page_collections_while(std::function<bool()> held);
    // The page side's `emit`/`emitTo` arrive as the service commands
    // "plugin:event|emit" with {"event","payload"} and "plugin:event|emit_to"
    // with {"target","event","payload"}; the invoke handler passes them here
    // once it has checked them. Fails on malformed arguments.
    std::expected<void, std::string> relay_page_event(InvokeRequest const& request);

    // Page channels. A page opens a channel in its bridge and passes it among
    // a command's arguments; the shell notes it for the calling window's
    // current page (a new page load forgets them) and carries the messages.
    // Whether the current page of `label` passed channel `id` to a call. Any thread.
    bool has_page_channel(std::string_view label, std::uint64_t id) const;
    // Sends one JSON message to channel `id` of the page in `label` (and of
    // test-transport pages of that label). Any thread; messages from one
    // thread arrive in the order sent, through the main thread. Dropped when
    // the page never passed that channel or is gone.
    void send_to_page_channel(std::string_view label, std::uint64_t id, std::string message_json);

    // Runs `task` on the main thread: inline when already there, else posted.
    // Any thread. Tasks posted after the loop ended are dropped.
    void run_on_main(std::function<void()> task);
    // Queues `task` for the main loop, also from the main thread (for work
    // that must not run inside the caller, such as replacing a menu from its
    // own item's handler). Any thread. Dropped after the loop ended.
    void post_to_main(std::function<void()> task);
    // Runs `task` on the main thread (inline when already there) and returns
    // its result, or nothing when the main thread did not finish it within
    // `bound`. The task may still run after the caller gave up, so it must
    // own what it uses: capture by value, never the caller's locals by
    // reference; the result lives in state shared with the task. Once an
    // exit was requested the main thread answers no more calls from other
    // threads: they return nothing at once instead of waiting out `bound`,
    // so the threads the exit waits for end without delay. Any thread.
    template<class F>
    auto call_on_main(F task, std::chrono::milliseconds bound = std::chrono::milliseconds(1500))
        -> std::optional<std::invoke_result_t<F&>>;
    bool is_main_thread() const;
    // Whether the window `label` is shown, asked on the main thread from any
    // thread: false when it is hidden, unknown, or the main thread gave no
    // answer within 1.5 s.
    bool window_shown(std::string_view label);
    // True from the first exit request on (the loop is ending or has ended).
    // Any thread.
    bool is_ending() const;

    // What the user handed to the pages in this run. Files dropped on a
    // window are granted there: the page's drop event carries the token as
    // its "application/x-orvane-hand-over" data beside the "text/uri-list".
    // Any thread.
    HandedPaths& handed_paths();

    // Opens `folder` (and everything below it, after resolving links) to the
    // local-file scheme. Any thread. Fails when the folder does not exist.
    std::expected<void, std::string> allow_local_root(std::string_view folder);
    // Answers app-URL requests whose path starts with `prefix` (no leading
    // "/") from `provider`, given the path with its query: its bytes are the
    // body (content type application/octet-stream), none answers 404. Any
    // thread; the provider runs on the main thread.
    void set_byte_route(std::string prefix, ByteProvider provider);
    // Serves what `page` answers, as HTML, at every address of
    // "orvane-sealed://<name>/"; none answers 404. The origin is the page's
    // alone: no other page may show or reach it, nor it another, and its
    // policy lets it load nothing but its own inline styles and data:
    // pictures and run no script of its own (the window's init script and
    // evaluated scripts still run). Any thread; `page` runs on the main thread.
    void set_sealed_page(std::string name, std::function<std::optional<std::string>()> page);
    // Serves "orvane-sync://engine/<path>" to the page of the window `label`
    // alone from the HTTP server `where` names, asked on the main thread at
    // each request (none: 503). Method, headers and body go through, with
    // the key added; status, content type and headers come back without it.
    // The engine answers on its own time (a long poll holds nothing up);
    // `log` gets one line a request: method, path and status, never the key.
    // A request from any other page is refused. Any thread; a later call
    // replaces the earlier one.
    void set_engine_forwarder(std::string label, std::function<std::optional<EngineAddress>()> where,
        std::function<void(std::string_view line)> log);
    // Sends the page of `label` the frozen pixels in `bytes` (exactly
    // width × height × 4 bytes of RGBA) under `header`; its web process reads
    // them into a buffer of the page's and hands it over. `done` runs on the main
    // thread with the outcome. Sent after everything posted to the main
    // thread before it, so an event emitted after this call reaches the page
    // after the pixels. Any thread.
    void send_frozen_pixels(std::string_view label, const base::SharedBytes& bytes, FrozenPixelsHeader header,
        std::function<void(PixelsHandOver)> done);
    // Tells the page of `label` that pixels of that size come soon, so that
    // its web process readies their buffer meanwhile. Any thread.
    void send_frozen_pixels_ahead(std::string_view label, std::uint32_t width, std::uint32_t height);
    // (`local_file_url` in shell/local_files.h makes the URL of a path, as the
    // pages' `convertFileSrc` does.)

    // Calls `handler` on the main thread when the web process behind the page
    // of `label` ended (crashed, killed, out of memory): the page is gone and
    // answers nothing until the window loads a page again. One handler per
    // label, kept when the window is made again; a later call replaces it and
    // an empty handler removes it. Any thread.
    void set_page_gone_handler(std::string label, std::function<void()> handler);

    // Starts the loopback test transport on 127.0.0.1 with a fresh random
    // token: POST /invoke/<command> and GET /events (Server-Sent Events), plus
    // the pages themselves, for browser tests. The token travels only in an
    // "Authorization: Bearer" header and is checked before a body is read
    // (shell/test_transport.h). Main thread; once.
    std::expected<TestTransportAddress, std::string> start_test_transport();

    struct Impl; // the GTK side, in the .cpp

private:
    explicit Shell(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

template<class F>
auto Shell::call_on_main(F task, std::chrono::milliseconds bound) -> std::optional<std::invoke_result_t<F&>>
{
    using Result = std::invoke_result_t<F&>;
    static_assert(!std::is_void_v<Result>, "call_on_main returns the task's value; use run_on_main for none");
    if (is_main_thread())
        return task();
    if (is_ending())
        return std::nullopt;
    struct Call {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Result> result;
    };
    auto call = std::make_shared<Call>();
    run_on_main([call, task = std::move(task)]() mutable {
        Result result = task();
        std::lock_guard lock(call->mutex);
        call->result.emplace(std::move(result));
        call->done.notify_all();
    });
    std::unique_lock lock(call->mutex);
    if (!call->done.wait_for(lock, bound, [&] { return call->result.has_value(); }))
        return std::nullopt;
    return std::move(call->result);
}

}
