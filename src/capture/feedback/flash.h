#pragma once

// The camera-flash feedback: a click-through page window labelled "flash"
// that whitens the monitor under the pointer and fades out (its page does
// the fade and asks for `close_flash`), created hidden ahead of use and
// checked again after each close so a lost close never leaves a white veil.

#include "capture/feedback/feedback_windows.h"
#include "platform/clock.h"
#include "settings/app_settings.h"
#include "shell/window_labels.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::capture {

using shell::flash_label;
// How long after a flash its window counts as legitimately visible.
inline constexpr std::uint64_t flash_in_use_ms = 3000;

shell::WindowDefinition flash_window_definition();

class Flash;

// What the flash asks of the program: where the pointer is and the helper
// windows' repair gate. Called on the flash and heal threads.
class FlashHost {
public:
    virtual ~FlashHost() = default;
    // The monitor under the pointer; none: 1920×1080 at (0, 0).
    virtual std::optional<platform::ScreenBox> pointer_monitor() = 0;
    // One scheduled check of `flash`, through the helper windows' repair
    // gate (which stays away while a capture or a rebuild runs); by default
    // `flash.heal` directly.
    virtual void gated_heal(Flash& flash, std::string_view reason);
};

struct FlashSeams {
    FeedbackWindows* windows = nullptr; // null: every flash fails to make its window
    platform::Clock* clock = nullptr;
    // Starts the flash and heal threads in the feedback's thread group.
    std::function<void(std::function<void()>)> spawn;
    // The group's wait: false once it stopped (empty: the clock's sleep).
    base::Sleeper sleep;
    // Null: no monitor is known, and the checks run `heal` directly.
    std::shared_ptr<FlashHost> host;
    std::function<void(std::string_view line)> error_line;
    std::function<void(std::string_view line)> log_line;
};

// Thread-safe; every member may be called from any thread.
class Flash {
public:
    explicit Flash(FlashSeams seams);

    // Does nothing when `feedback_flash` is off; otherwise stamps the flash
    // time and starts a thread that makes, places and shows the window and
    // sends it `flash-fire`. Returns at once.
    void spawn_flash_fire(const settings::AppSettings& settings);
    // The `close_flash` command: hides the window and checks it again 3.1 s
    // and 9.1 s later.
    void close_flash();
    // True up to and including 3,000 ms after the last flash.
    bool flash_in_use() const;
    std::uint64_t last_flash_ms() const { return m_last_flash_ms.load(); }
    // Start-up: makes the window, has it painted once off-screen at 2×2,
    // hides it, and checks it again later. Fails with the creation error.
    std::expected<void, std::string> prewarm();
    // One check of a window that should be hidden: a flash window still
    // visible while no flash is in use is hidden.
    void heal(std::string_view reason);
    // Successive pauses, each followed by a check (on a thread of its own);
    // ends at the first pause cut short by a stop.
    void schedule_heals(std::string reason, std::vector<std::chrono::milliseconds> pauses);

private:
    void fire();
    std::uint64_t now_ms() const;

    FlashSeams m_seams;
    std::atomic<std::uint64_t> m_last_flash_ms { 0 };
};

}
