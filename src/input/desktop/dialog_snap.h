#pragma once

// The dialog snap: a page about to open one of our native dialogs asks for
// the pointer to land on it. The dialogs shown at the call are noted; for
// 2 s after, every 25 ms, the first dialog that was not among them gets the
// pointer on its focused control, else on its cancel button (when the page
// prefers cancel, for destructive questions), else on its affirmative one.
// With `prefer_cancel` the cancel button is first made the default and
// focused, so Enter cancels too. At most one dialog gets the pointer per
// call, and a dialog open before the call never does.
//
// The cancel button is the dialog's own cancel answer, else the button
// labelled "Cancel" (any letter case) or "キャンセル" (also with a mnemonic
// in brackets, "キャンセル(C)"), else, among two or more buttons, the one
// farthest from the affirmative side: the toolkit puts the affirmative
// button rightmost, so the leftmost.

#include "platform/clock.h"
#include "platform/own_dialogs.h"
#include "platform/pointer_warp.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvane::input {

inline constexpr std::chrono::milliseconds dialog_snap_watch { 2000 };
inline constexpr std::chrono::milliseconds dialog_snap_look_every { 25 };
inline constexpr std::chrono::milliseconds dialog_snap_settle { 30 };

// The label with its mnemonic marks ("_", "&") removed and Unicode blanks
// trimmed at both ends. Pure.
std::string plain_button_text(std::string_view label);

// The dialog's cancel button as the header describes; none with no
// cancel answer, no cancel label and fewer than two buttons. Pure.
std::optional<std::uint64_t> find_cancel_button(const std::vector<platform::DialogButton>& buttons);

struct DialogSnapSeams {
    platform::OwnDialogs& dialogs;
    platform::PointerWarp& pointer;
    platform::Clock& clock;
    // Runs the task on the main thread and waits for it (1.5 s at most);
    // false when it did not run in that time (it may still run later).
    std::function<bool(std::function<void()>)> on_main;
    std::function<void(std::string_view)> log; // the diagnostic log
};

class DialogSnap {
public:
    explicit DialogSnap(DialogSnapSeams seams);
    // Cuts the running watches short and waits for them.
    ~DialogSnap();

    // Main thread (it reads the dialogs shown now); returns at once, the
    // watch runs on a thread of its own.
    void snap(bool prefer_cancel);
    // Waits until every watch has ended, by landing or by its 2 s.
    void wait();

private:
    struct Watch {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    // The watch of one call, on its own thread.
    void watch(const std::set<std::uint64_t>& before, bool prefer_cancel);
    // Main thread.
    std::optional<platform::DesktopPoint> target(std::uint64_t dialog, bool prefer_cancel);

    DialogSnapSeams m_seams;
    std::atomic<bool> m_closing { false };
    std::mutex m_mutex;
    std::vector<Watch> m_watches;
};

}
