#pragma once

// Long operations' progress on the taskbar. Operations on any threads each
// hold an entry of two counters; one sender thread combines the entries and
// whether the recorder holds a session into one state and applies it only
// when it changed, so the operations never make a window call and may
// report as often as they like. Reporting costs two atomic stores and one
// short locked section.

#include "platform/taskbar_entry.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace orvane::shell {

// One combined state, packed as a word: bit 0 the attention mark (the
// recorder holds a session), bits 8–15 the mode, bits 16–23 the percent
// (0–100, meaningful in normal mode).
struct TaskbarState {
    bool overlay = false;
    platform::TaskbarProgressMode mode = platform::TaskbarProgressMode::none;
    std::uint8_t percent = 0;

    std::uint32_t word() const;
    static TaskbarState from_word(std::uint32_t word);
    bool operator==(const TaskbarState&) const = default;
};

// One entry's counters; a total of 0 means the extent is not known.
struct ProgressCounts {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};

// No entries: no bar. Entries but none with a total: an indeterminate bar.
// Otherwise the mean of min(done, total) / total over the entries with a
// total, rounded to a percent.
TaskbarState taskbar_state_of(std::span<const ProgressCounts> entries, bool session_held);

struct ProgressEntry;
struct TaskbarCore;

// One operation's entry, ended when the scope goes (an early return or a
// throw leaves no bar behind) or by end(). An empty scope does nothing.
class ProgressScope {
public:
    ProgressScope() = default;
    explicit ProgressScope(std::shared_ptr<ProgressEntry> entry);
    ~ProgressScope();
    ProgressScope(ProgressScope&& other) noexcept;
    ProgressScope& operator=(ProgressScope&& other) noexcept;
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

    // Stores the total, then done, and asks for a pass. Owner's thread.
    void set(std::uint64_t done, std::uint64_t total) const;
    // Takes the entry off the list at once; later calls do nothing.
    void end();

private:
    std::shared_ptr<ProgressEntry> m_entry;
};

// Ends `scope` before it goes.
void taskbar_progress_end(ProgressScope& scope);

// Reports (done, total) to the entry the calling thread began last.
using ProgressReporter = std::function<void(std::uint64_t done, std::uint64_t total)>;

// A reporter bound to the calling thread's current entry, for code deep
// inside an operation that is not handed its scope; none when the thread
// has no running entry.
std::optional<ProgressReporter> taskbar_thread_state();

enum class TaskbarPass {
    plain,
    // Applies even an unchanged state (the window came back, or the
    // window manager may have dropped what it showed).
    forced,
};

// What an operation holds of the taskbar; empty members do nothing, so an
// operation built without a taskbar reports into nothing.
struct TaskbarLink {
    std::function<ProgressScope(std::string_view label)> begin;
    // A pass without an entry: the recorder's session began or ended.
    std::function<void()> request;

    ProgressScope start(std::string_view label) const { return begin ? begin(label) : ProgressScope(); }
    void changed() const
    {
        if (request)
            request();
    }
};

// Applies a state word to the main window's taskbar button.
using TaskbarApply = std::function<void(std::uint32_t word)>;

// The entries, the sender thread and its apply hook. Any thread. The sender
// starts on the first request and lives until the object goes; a start that
// fails is tried again at the next request.
class TaskbarProgress {
public:
    // `session_held` answers whether the recorder holds a session, read
    // once a pass on the sender thread; empty: never.
    explicit TaskbarProgress(std::function<bool()> session_held);
    // Stops the sender and the refresh jobs; waits only for a pass under way.
    ~TaskbarProgress();
    TaskbarProgress(const TaskbarProgress&) = delete;
    TaskbarProgress& operator=(const TaskbarProgress&) = delete;

    // A new entry (done 0, total 0) at the end of the list, made the calling
    // thread's current entry; asks for a pass.
    ProgressScope begin(std::string_view label);
    // Asks the sender for a pass; several requests before a pass make one.
    // A forced request made on the sender thread counts as plain.
    void ensure_sender(TaskbarPass pass);
    // A forced pass now and another 400 ms later (the window manager may
    // redraw the button after a change of the window's capture exclusion).
    void spawn_refresh();
    // Calls the hook with `word`, unless the taskbar was shut down; nothing
    // without a hook.
    void apply(std::uint32_t word);
    // Installs or replaces the hook.
    void set_hook(TaskbarApply hook);
    // At exit: clears the button once and applies nothing from then on;
    // later requests are still taken.
    void shut_down();
    // The link operations hold; it keeps nothing alive after this goes.
    TaskbarLink link() const;
    // Waits until the sender has made every pass asked for, at most
    // `bound`; true when none is pending or running.
    bool wait_idle(std::chrono::milliseconds bound) const;

private:
    std::shared_ptr<TaskbarCore> m_core;
};

// Installs the hook that shows a state word on `entry` while
// `main_window_exists` answers true: the bar by the mode and percent, the
// attention mark by the overlay bit. Failures are logged, not retried.
// `entry` must outlive `progress`.
void install_taskbar_progress_hook(
    TaskbarProgress& progress, std::function<bool()> main_window_exists, platform::TaskbarEntry& entry);

// A link to the progress `find` answers at each use: none yet, or none left
// at the exit, starts no entry and requests nothing.
TaskbarLink taskbar_link_through(std::function<TaskbarProgress*()> find);

}
