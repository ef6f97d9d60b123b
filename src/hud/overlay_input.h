#pragma once

// The clicks and keystrokes a recording's overlays show: one input thread per
// recording turns new presses of the left and right buttons into click marks
// and new key presses into labels such as "Ctrl+Shift+S", keeps the labels
// short and fresh, and in window recordings keeps a flag telling whether the
// pointer is over the recorded window. It reads the desktop's input without
// taking any (platform/raw_input.h).

#include "platform/pointed_windows.h"
#include "platform/raw_input.h"
#include "recorder/frame_overlay.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvane::hud {

using OverlayClock = std::chrono::steady_clock;
using OverlayNow = std::function<OverlayClock::time_point()>;

enum class MouseButton {
    left,
    right,
};

// In screen and region recordings x, y are desktop pixels; in window
// recordings they are relative to the recorded window's top-left corner at
// the moment of the press.
struct ClickMark {
    OverlayClock::time_point at;
    std::int32_t x = 0;
    std::int32_t y = 0;
    MouseButton button = MouseButton::left;
};

struct KeyLabel {
    std::string text;
    OverlayClock::time_point at;
};

// Shared by the input thread and the renderer; each list behind its own
// mutex, held only to append, prune or read.
struct OverlayInputs {
    std::mutex click_mutex;
    std::vector<ClickMark> clicks;
    std::mutex label_mutex;
    std::vector<KeyLabel> labels;
    std::atomic<bool> over_target { false };
};

// A click mark is drawn while it is at most this old (whole milliseconds).
inline constexpr std::chrono::milliseconds click_life { 520 };
// A label is shown while it is at most this old (whole milliseconds).
inline constexpr std::chrono::milliseconds label_life { 1600 };
inline constexpr std::size_t labels_shown = 3;

struct HeldModifiers {
    bool ctrl = false;
    bool alt = false;
    bool win = false;
    bool shift = false;
};

// Whether a key symbol (platform/raw_input.h) is one of the modifiers.
bool is_modifier_key(std::uint32_t key);
// The label a new press of `key` makes under `held` in `mode`: the held
// modifiers' names in the order Ctrl, Alt, Win, Shift and the key's name,
// joined with "+"; none for a key outside the table, and in the shortcuts
// mode for a letter or digit without Ctrl, Alt or Win. Pure.
std::optional<std::string> key_label(std::uint32_t key, HeldModifiers held, recorder::KeystrokeMode mode);

// Appends a label pressed at `now`, drops those past their life, keeps the
// three newest. Any thread.
void add_key_label(OverlayInputs& inputs, std::string text, OverlayClock::time_point now);
// The caption at `now`: the live labels, oldest first, joined with three
// spaces; empty without any. Prunes as add_key_label. Any thread.
std::string current_key_labels(OverlayInputs& inputs, OverlayClock::time_point now);

// Whether the window at desktop point (x, y) is `target`, is owned by it
// (through at most eight owner links), or is a popup without a title bar of
// the same process (the recorded program's menus, lists and tool tips).
bool point_over_target(platform::PointedWindows& windows, std::uint64_t target, std::int32_t x, std::int32_t y);

struct InputSources {
    std::unique_ptr<platform::RawInputs> inputs;
    std::unique_ptr<platform::PointedWindows> windows; // null without a target window
};

struct InputWatch {
    bool ripple = false;
    recorder::KeystrokeMode keystroke_mode = recorder::KeystrokeMode::none;
    std::optional<std::uint64_t> target_window;
};

// The thread's body: rounds of at most 8 ms until `stop` is raised (read
// once a round). Keys and buttons held when it starts make nothing until
// pressed again; a key held down makes one label, not one per repeat. With a
// target window it sets `over_target` about every 32 ms and marks only
// clicks over the target.
void fx_input_thread(InputSources& sources, OverlayInputs& inputs, const std::atomic<bool>& stop,
    const InputWatch& watch, const OverlayNow& now);

// The input thread of one recording; destroying it raises the stop flag and
// joins the thread (within one round).
class InputThread {
public:
    InputThread(InputSources sources, std::shared_ptr<OverlayInputs> inputs, InputWatch watch, OverlayNow now);
    ~InputThread();
    InputThread(const InputThread&) = delete;
    InputThread& operator=(const InputThread&) = delete;

private:
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

}
