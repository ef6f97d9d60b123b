#pragma once

// The print window "docgen-print": the document HTML the Doc view hands over
// is written to `print-preview.html` in the documents folder and shown in a
// window of its own, which opens the print dialog 300 ms after the page has
// loaded. When printing ends (printed, saved as a PDF or cancelled) the page
// tells so by going to a marker address, and the window hides and goes blank;
// it stays, hidden, for the next print. Its close button hides it too.
//
// The page is sealed: it is served under an origin of its own that reaches
// nothing else, has no command bridge, loads nothing but its own styles and
// data: pictures, and may go nowhere but its own page and a blank one.
//
// A watcher per print ends once a newer print started, the window went, or
// the window was seen and then hidden; when the window stays shown for more
// than 24 s after the print dialog was seen and closed, it loads the page
// again (which prints again) and ends.
//
// Thread-safe: `open` runs on a worker (it blocks on the disk and on the
// main thread); the page's handlers come on the main thread and only post.

#include "docgen/doc_store.h"
#include "platform/clock.h"
#include "shell/window_labels.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::docgen {

inline constexpr std::string_view print_label = shell::docgen_print_label;
// Where the page goes when printing has ended; the reserved top-level domain
// "invalid" never resolves.
inline constexpr std::string_view print_done_marker = "https://print-done.invalid/";
inline constexpr std::string_view print_page_origin = "orvane-sealed://print";
inline constexpr std::string_view print_file_name = "print-preview.html";

// The page hooks of the print window, which the windows' side installs when
// it makes the window.
struct PrintPageHooks {
    std::string init_script;
    std::function<bool(std::string_view url)> allow_navigation;
    std::function<void(bool finished, std::string_view url)> on_load;
    std::function<void()> on_close_request; // the close itself is refused
    std::function<void()> on_print_cancelled;
};

// What the print window needs of the windows. Each call may come from any
// thread and acts on the main thread; failures are texts.
class PrintWindows {
public:
    virtual ~PrintWindows() = default;
    virtual bool exists() = 0;
    virtual std::expected<void, std::string> create(
        std::string_view url, std::string_view title, const PrintPageHooks& hooks) = 0;
    virtual std::expected<void, std::string> navigate(std::string_view url) = 0;
    virtual void show(std::string_view title) = 0; // titled, unminimised, shown, focused
    virtual void hide() = 0;
    virtual void destroy() = 0;
    virtual std::expected<bool, std::string> visible() = 0;
    // Whether a dialog is shown over the window (the print dialog).
    virtual std::expected<bool, std::string> dialog_shown() = 0;
    virtual void evaluate(std::string_view script) = 0;
    // Runs `task` on the main thread after the current handler has returned.
    virtual void post(std::function<void()> task) = 0;
    // Serves `page` as the print page's HTML.
    virtual void serve(std::function<std::optional<std::string>()> page) = 0;
};

struct PrintEnv {
    StoreEnv store;
    PrintWindows* windows = nullptr;
    // The watchers' clock, read for how long the window stayed.
    platform::Clock* clock = nullptr;
    // Starts a watcher's body on a thread of its own; unset: none starts.
    std::function<void(std::function<void()>)> start_watcher;
    // The watchers' wait; false when they must end (the program ends).
    std::function<bool(std::chrono::milliseconds)> sleep;
    std::function<void(std::string_view)> stderr_line;
};

class PrintWindow {
public:
    explicit PrintWindow(PrintEnv env);

    // The command: writes the HTML to the print file and shows it. Fails with
    // the documents folder's text, "Could not write the print file: " / "印刷用
    // ファイルを書き出せませんでした: " and the system's text, or "Could not open the
    // print window: " / "印刷ウィンドウを開けませんでした: " and the windows' text.
    std::expected<void, std::string> open(std::string html, std::string_view title);

    // The end of a print: hides the window and blanks it. Main thread.
    void hide();

    // The watcher's loop of the print `generation` (its thread's body).
    void watch(std::uint64_t generation, std::string title);

    std::uint64_t generation() const { return m_generation.load(); }

    // "How-to" / "手順書" for a blank title, else the trimmed title.
    static std::string window_title(std::string_view title, bool english);

    static constexpr auto load_to_print = std::chrono::milliseconds(300);
    static constexpr auto watch_poll = std::chrono::milliseconds(700);
    static constexpr int recovery_after_s = 24;

private:
    std::expected<void, std::string> show_page(std::string_view title);
    PrintPageHooks hooks();
    std::string page_url() const;

    PrintEnv m_env;
    std::atomic<std::uint64_t> m_generation { 0 };
    std::mutex m_mutex;
    std::shared_ptr<const std::string> m_html; // the page being shown
};

}
