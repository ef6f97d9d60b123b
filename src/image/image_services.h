#pragma once

// What the long image operations (combine, batch) need of the rest of the
// system, handed in by the module so that the operations stay testable: the
// active save folder, the workspace stash, the library revision, the UI
// language, the `batch-progress` event and the taskbar progress.

#include "base/ui_language.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orvane::image {

// The `batch-progress` payload: kind "process", "combine" or "rename";
// phase "run" or "encode" (indeterminate, as is a total of 0).
struct BatchProgress {
    std::string kind;
    std::string phase;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    bool operator==(const BatchProgress&) const = default;
};

// The main window's taskbar progress: every running operation adds an entry
// and the button shows them combined. Any thread.
class TaskbarProgress {
public:
    virtual ~TaskbarProgress() = default;
    virtual std::uint64_t begin(std::string_view label) = 0;
    virtual void set(std::uint64_t entry, std::uint64_t done, std::uint64_t total) = 0;
    virtual void end(std::uint64_t entry) = 0;
};

struct ImageServices {
    // The active save folder (not created), or its lookup's error text.
    std::function<std::expected<std::filesystem::path, std::string>()> save_dir;
    // The file itself, or its workspace stash copy when the file is gone.
    std::function<std::filesystem::path(std::string_view path)> resolve_with_stash;
    std::function<void()> bump_library_rev;
    std::function<void(const BatchProgress&)> progress;
    // Null: no taskbar.
    std::shared_ptr<TaskbarProgress> taskbar;
    std::function<bool()> english;

    std::string_view pick(std::string_view japanese, std::string_view english_text) const
    {
        return english && english() ? english_text : japanese;
    }
};

// One operation's taskbar entry, ended on every way out of its scope.
class TaskbarEntry {
public:
    TaskbarEntry(const ImageServices& services, std::string_view label)
        : m_taskbar(services.taskbar)
    {
        if (m_taskbar)
            m_entry = m_taskbar->begin(label);
    }
    ~TaskbarEntry()
    {
        if (m_taskbar)
            m_taskbar->end(m_entry);
    }
    TaskbarEntry(const TaskbarEntry&) = delete;
    TaskbarEntry& operator=(const TaskbarEntry&) = delete;

    void set(std::uint64_t done, std::uint64_t total)
    {
        if (m_taskbar)
            m_taskbar->set(m_entry, done, total);
    }

private:
    std::shared_ptr<TaskbarProgress> m_taskbar;
    std::uint64_t m_entry = 0;
};

}
