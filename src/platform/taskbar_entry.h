#pragma once

// The program's entry on the desktop's taskbar or dock: a progress bar over
// its button and a mark that asks for attention. One entry per program, not
// per window.

#include <expected>
#include <memory>
#include <string>

namespace orvane::platform {

enum class TaskbarProgressMode {
    none, // no bar
    indeterminate, // a bar without a value
    normal, // a bar at a fraction
};

class TaskbarEntry {
public:
    virtual ~TaskbarEntry() = default;

    // Shows or clears the bar; `fraction` (0 to 1, clamped) counts only in
    // normal mode. Fails when the session's bus cannot be reached. Any
    // thread; sends without waiting for a reader (none may be listening).
    virtual std::expected<void, std::string> show_progress(TaskbarProgressMode mode, double fraction) = 0;
    // Sets or clears the attention mark. Same failures and threads.
    virtual std::expected<void, std::string> mark_attention(bool on) = 0;
};

// The entry of the desktop file `desktop_id` ("orvane.desktop"), announced
// on the session bus the docks on Linux read.
std::unique_ptr<TaskbarEntry> make_linux_taskbar_entry(std::string desktop_id);

}
