#pragma once

// The self-check report: once per start, 20 s after the start-up sequence
// launched it, a plain Japanese report of the window set against the tables
// the rest of the system relies on, in "orvane-selfcheck.log" in the
// temporary folder.

#include "shell/window_labels.h"
#include "windowing/hard_heal.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::app {

inline constexpr std::string_view selfcheck_file = "orvane-selfcheck.log";
inline constexpr std::chrono::milliseconds selfcheck_delay { 20'000 };

// The windows the heal passes may rebuild, in the order they walk them.
using windowing::healable_transparent_labels;

struct FirstShowGuard {
    std::string_view label;
    bool common;
    std::string_view guard;
};
std::span<const FirstShowGuard> first_show_guards();

// True when a heal pass leaves the window alone on purpose.
bool known_non_healed(std::string_view label);
// True when the window has a first-show guard or needs none.
bool first_show_exempt(std::string_view label);

// A pattern equal to the label, or one ending in "*" whose stem (all trailing
// "*" removed) begins the label. Exact and case-sensitive. Pure.
bool label_matches_pattern(std::string_view label, std::span<const std::string> patterns);
// The "windows" strings of the documents, in order, each once. A document
// that does not parse or has no "windows" array adds nothing. Pure.
std::vector<std::string> capability_windows(std::span<const std::string_view> documents);

// The state of the double-tap keys as the hotkey owner reports it.
struct DoubleTapState {
    bool hint_allowed = false;         // a double-tap action is in effect
    bool modifier_hotkey_held = false; // a modifier with an action holds its modifier-only hotkey
    std::vector<std::string> hint_state;
};

struct SelfCheckInputs {
    std::string local_time; // "%Y-%m-%d %H:%M:%S"
    // The instances of a user share the report's file: it names whose it is.
    std::uint32_t process_id = 0;
    bool previous_run_unclean = false;
    std::vector<std::string> live_labels; // any order
    std::vector<std::string> capability_labels;
    std::vector<std::string> hotkey_conflicts;
    std::vector<std::string> printscreen_backup_lost;
    DoubleTapState double_tap;
    // Where the logs the report points to are; self_check fills it.
    std::filesystem::path temporary_folder;
};

struct SelfCheckReport {
    std::string text; // every line ends with a line feed
    std::size_t problems = 0;
};

SelfCheckReport build_selfcheck_report(const SelfCheckInputs& inputs);

struct SelfCheckHooks {
    // The wait before the report; false when the application is going away.
    std::function<bool(std::chrono::milliseconds)> sleep;
    // Taken after the wait.
    std::function<SelfCheckInputs()> inputs;
    std::filesystem::path temporary_folder;
};

// The thread body: waits 20 s (ends there when the application goes away),
// builds the report, writes it (a failure is ignored) and logs "[selfcheck] N problem(s) — see <temporary
// folder>/orvane-selfcheck.log" when it found any.
void self_check(const SelfCheckHooks& hooks);

}
