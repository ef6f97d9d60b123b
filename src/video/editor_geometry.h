#pragma once

// Where the video editor's window goes, as pure rules: its geometry (logical
// pixels: the outer position and the inner size, as doubles, so a scale such
// as 1.25 loses nothing), the saved geometry's file form, the test against
// the main window's place, the default and after-recording placements, the
// size that gives the preview as much room as the work area allows at the
// video's aspect, the height fit, and the window's title and background.
// No window work; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::video {

struct EditorGeom {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    bool operator==(const EditorGeom&) const = default;
};

// A monitor in logical pixels: its rectangle and its work area (each divided
// by the scale, which is at least 0.5).
struct EditorMonitor {
    EditorGeom rect;
    EditorGeom work;
    double scale = 1;
    bool primary = false;
};

inline constexpr std::string_view editor_geom_file_name = "video-editor-window.json";
// The smallest inner size the window may take.
inline constexpr double editor_min_w = 820;
inline constexpr double editor_min_h = 640;
// The size a window gets when no placement could be worked out.
inline constexpr double editor_fallback_w = 1040;
inline constexpr double editor_fallback_h = 880;

// "(x,y) wxh", each rounded; "none" without a geometry.
std::string geom_text(const std::optional<EditorGeom>& geom);

// Whether any of the four values differs by more than `tolerance`.
bool geom_differs(const EditorGeom& a, const EditorGeom& b, double tolerance);

// The saved file's text: {"x":…,"y":…,"w":…,"h":…}.
std::string saved_geom_text(const EditorGeom& geom);
// The saved file read back: an object with the four numbers in any order
// (other keys ignored; a missing or repeated key, a value that is not a
// number, or anything after it refuses), or an array of exactly four numbers
// x, y, w, h. A width under 400 or a height under 300 refuses too.
std::optional<EditorGeom> parse_saved_geom(std::string_view text);

// Within 16/16/24/48 of the main window's geometry: where a window manager's
// zone or a mix-up put the editor over the main window.
bool matches_main_window(const EditorGeom& geom, const std::optional<EditorGeom>& main);

// The monitor holding `point` (left and top edges inclusive), else the
// primary one, else the first; none without monitors.
std::optional<EditorMonitor> monitor_at(const std::vector<EditorMonitor>& monitors, double x, double y);

// 80 % × 85 % of the work area, at least 1040 × 880 where it fits, centred.
EditorGeom default_editor_geom(const EditorGeom& work);
// A `w` × `h` window centred on the work area less 16 × 40, shrunk to fit it
// (never below 320 × 300).
EditorGeom center_after_record(const EditorGeom& work, double w, double h);

// The chrome (the page around the preview) the fit assumes until the page
// has reported its own.
struct Chrome {
    double w = 40;
    double h = 481;
};
Chrome default_chrome(bool after_record);

// The window's inner size for a video of `video_w` × `video_h` pixels at
// `scale` on a work area of `work_w` × `work_h` logical pixels, with the
// page's chrome around the preview: the preview as large as the video
// itself, the available width and the available height allow, the window
// at least 820 × 640 and at most the work area less 16 × 40.
struct FitSize {
    double w = 0;
    double h = 0;
    bool operator==(const FitSize&) const = default;
};
FitSize video_fit_size(double work_w, double work_h, double scale, double video_w, double video_h, Chrome chrome);

// `size` centred where `around` is centred, then pushed inside the work area.
EditorGeom place_fitted(const EditorGeom& around, FitSize size, const EditorGeom& work);

// `geom` taller by `extra` (negative counts 0), never taller than the work
// area less 40, moved up (not above the work area) when its bottom would
// come within 40 of the work area's bottom.
EditorGeom fit_height(const EditorGeom& geom, double extra, const EditorGeom& work);

// "Edit video - clip.mp4" (English) or "動画を編集 - clip.mp4": the path's last
// component after the label; a trailing separator does not count.
std::string editor_title(std::string_view path, bool english);

// The page surface colour of a theme, 0xRRGGBBFF; "auto" is `light_system`
// light, else dark; an unknown theme is dark.
std::uint32_t editor_background_rgba(std::string_view theme, bool light_system);

// The edges the page starts a resize from.
enum class ResizeEdge { none, east, west, south, south_east, south_west };
ResizeEdge resize_edge(std::string_view text);

}
