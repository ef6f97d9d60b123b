#pragma once

// The video editor's window (label "video-editor", page
// "video-editor.html"): made hidden on the first open and kept, so a close
// only hides it and the next open reuses it. An open chooses the window's
// place (where it stands, the saved geometry, the default beside the main
// window, centred on the recorded monitor after a recording), sizes it to
// the video from the cached probe, places it before it maps, shows it, puts
// it back for a moment whenever the window manager moved it, and focuses
// it. The page learns its file from `target` (a new page) or the
// "video-editor-open" event (a reused one). A hide saves the geometry in
// "video-editor-window.json" unless the window lies over the main window.
// The page sizes the window to its video once laid out (`fit_video`) and
// starts resize drags from its edge strips.
//
// Threads: `open` runs on a command worker and waits for the main thread
// (window work) and the probe; opens are serialised. The others run on any
// thread; window work goes through the desk.

#include "video/editor_geometry.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::video {

namespace fs = std::filesystem;

struct EditorTarget {
    std::string path;
    std::string mode;
    bool operator==(const EditorTarget&) const = default;
};

inline constexpr std::string_view after_record_mode = "after-record";
// The refusal of an open that follows a save while the editor is busy or
// a recording runs; the main page then offers to open the file later.
inline constexpr std::string_view saved_later_refusal = "saved recording is available to open later";

struct EditorWindowSpec {
    std::string title;
    std::optional<EditorGeom> geom; // none: 1040 × 880, centred by the window system
    std::uint32_t background_rgba = 0;
};

// The window system as the editor sees it. Each call may wait for the main
// thread (within its bound); failures are dropped unless a result says
// otherwise. Geometries are logical pixels.
class EditorDesk {
public:
    virtual ~EditorDesk() = default;
    virtual bool exists() = 0;
    // Made hidden, placed where `spec` says before it is ever mapped.
    virtual std::expected<void, std::string> create(const EditorWindowSpec& spec) = 0;
    virtual std::optional<EditorGeom> geom() = 0;
    // The main window's; none when it has none.
    virtual std::optional<EditorGeom> main_geom() = 0;
    // Position, then size.
    virtual void place(const EditorGeom& geom) = 0;
    virtual bool visible() = 0;
    virtual bool maximized() = 0;
    // Shown, kept off a running recording's area, raised and focused.
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void set_title(const std::string& title) = 0;
    virtual void set_background(std::uint32_t rgba) = 0;
    virtual std::vector<EditorMonitor> monitors() = 0;
    // The window manager's resize drag from `edge`, with the pointer.
    virtual std::expected<void, std::string> start_resize(ResizeEdge edge) = 0;
};

struct EditorServices {
    std::unique_ptr<EditorDesk> desk;
    // Where the saved geometry lives; none when the data folder is unknown.
    std::function<std::optional<fs::path>()> geom_file;
    std::function<bool()> english;
    // The theme setting ("auto", "dark", ...).
    std::function<std::string()> theme;
    std::function<bool()> recording_active;
    // The centre of the area the last recording recorded, logical pixels.
    std::function<std::optional<std::pair<double, double>>()> last_recording_center;
    // The video's frame size in pixels and whether the probe came from its
    // cache, or the probe's error.
    struct VideoSize {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        bool cached = false;
    };
    std::function<std::expected<VideoSize, std::string>(const fs::path&)> probe;
    // Before the page loads the file: the video may be played by the page.
    std::function<void(const fs::path&)> admit_preview;
    std::function<void(const EditorTarget&)> emit_open;
    std::function<void()> emit_hidden;
    std::function<void(std::string_view)> log;
    // The settle step's passes and the guard's waits.
    std::chrono::milliseconds settle_pass { 60 };
    std::vector<std::chrono::milliseconds> guard_waits { std::chrono::milliseconds(150), std::chrono::milliseconds(600),
        std::chrono::milliseconds(1500) };
};

class EditorWindow {
public:
    explicit EditorWindow(EditorServices services);
    // Stops the guards and waits for them (each pass is short).
    ~EditorWindow();
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    // `open_video_editor`. Fails with the saved-later refusal (nothing
    // changes) or the window's build error (the target is already stored).
    std::expected<void, std::string> open(const std::string& path, const std::string& mode, bool saved_later);
    // The system's close request and `close_video_editor`: the geometry
    // saved unless it lies over the main window, "video-editor-hidden"
    // sent, the window hidden. Nothing without a window.
    void hide(std::string_view reason);
    std::optional<EditorTarget> target() const;
    // Sizes the window to the video with the page's chrome around it and
    // remembers the chrome for the next pre-fit of the target's mode.
    void fit_video(double video_w, double video_h, double chrome_w, double chrome_h);
    void fit_height(double extra);
    // Fails with "unknown edge: <edge>" or the window system's text.
    std::expected<void, std::string> start_resize(std::string_view edge);

    // Where the window is meant to be now; none before an open placed it.
    std::optional<EditorGeom> intended() const;
    // The settle step after a show: up to six passes `settle_pass` apart,
    // each putting the window back where it is meant to be when it lies more
    // than 8 px away; how many passes moved it.
    int settle();

private:
    struct Guards;
    std::optional<EditorGeom> load_saved_geom();
    std::optional<EditorGeom> choose_center_after_record(const EditorGeom& chosen);
    std::optional<EditorGeom> prefit(const EditorGeom& geom, const std::string& path, const std::string& mode);
    std::optional<std::string> refuse_saved_later(bool saved_later);
    void show_after_settling(std::string_view label, const std::optional<EditorGeom>& geom);
    void start_guard(const std::optional<EditorGeom>& geom, std::string_view label);
    void guard(std::string label);
    std::optional<EditorMonitor> monitor_of(const EditorGeom& geom);
    // The window's geometry and the monitor it is on; none without either.
    std::optional<std::pair<EditorGeom, EditorMonitor>> window_on_monitor();
    void set_intended(const EditorGeom& geom);
    void log(std::string_view line) const;

    EditorServices m_services;
    std::mutex m_open_mutex; // one open at a time
    mutable std::mutex m_mutex; // guards the three members below
    std::optional<EditorTarget> m_target;
    std::optional<EditorGeom> m_intended;
    // The page's chrome as it last reported it: [after-record, other].
    std::optional<Chrome> m_chrome[2];
    std::unique_ptr<Guards> m_guards;
};

}
