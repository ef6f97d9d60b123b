#pragma once

// The one notice of a change to library files. The library owns it: every
// write, rename or removal of its files raises the revision by one, sends
// "library-changed" with the new value to the pages and tells the listener
// (the sync, which rescans what changed) once.

#include "library/hook_slot.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace orvane::library {

class LibraryChanges {
public:
    // Told of each change: the file it names, or empty for somewhere in the
    // library. Called on the thread that made the change; must return at once.
    using Listener = std::function<void(const std::filesystem::path& path)>;
    struct Outputs {
        // Sends an event to every page; any thread.
        std::function<void(std::string_view event, std::string payload_json)> emit;
        std::function<void(std::string_view line)> log_diag;
    };
    explicit LibraryChanges(Outputs outputs);

    // 1 until the first change. Any thread.
    std::uint64_t revision() const { return m_revision.load(); }
    // One change: returns the new revision. Any thread.
    std::uint64_t note(const std::filesystem::path& path);
    // Replaces the listener (empty: none). Any thread.
    void set_listener(Listener listener);

private:
    Outputs m_outputs;
    std::atomic<std::uint64_t> m_revision { 1 };
    HookSlot<void(const std::filesystem::path& path)> m_listener;
};

}
