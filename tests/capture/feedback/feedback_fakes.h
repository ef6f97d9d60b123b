#pragma once

// A window layer for the feedback threads that records every call as a
// short line and answers from a small model of the windows. `run_if` runs
// its steps as one main-thread turn: a hook that a call inside it sets off
// (another thread's call, in the program) runs only once the turn is over.

#include "capture/feedback/feedback_windows.h"

#include <fmt/format.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace orvane::testing {

struct FakeFeedbackWindow {
    platform::ScreenBox box;
    bool visible = false;
    // The outline is cut to nothing; `released`: shown for real, not hidden since.
    bool cut = false;
    bool released = false;
};

class FakeFeedbackWindows final : public capture::FeedbackWindows {
public:
    bool exists(std::string_view label) override
    {
        Fire fire(*this);
        std::lock_guard lock(m_mutex);
        return windows.contains(std::string(label));
    }
    std::expected<void, std::string> ensure(const shell::WindowDefinition& d, bool click_through) override
    {
        Fire fire(*this);
        std::lock_guard lock(m_mutex);
        if (create_error)
            return std::unexpected(*create_error);
        if (!windows.contains(d.label)) {
            windows[d.label] = { { 0, 0, d.size.width, d.size.height }, false };
            note(fmt::format("create {}{}", d.label, click_through ? " click-through" : ""));
        }
        return {};
    }
    void place(std::string_view label, platform::ScreenBox b) override
    {
        Fire fire(*this);
        std::function<void()> hook;
        {
            std::lock_guard lock(m_mutex);
            windows[std::string(label)].box = b;
            note(fmt::format("place {} {},{} {}x{}", label, b.x, b.y, b.width, b.height));
            hook = std::exchange(on_next_place, {});
        }
        if (hook)
            hook();
    }
    void show(std::string_view label) override
    {
        Fire fire(*this);
        std::lock_guard lock(m_mutex);
        auto& w = windows[std::string(label)];
        w.released = true;
        if (std::exchange(w.cut, false))
            note(fmt::format("uncloak {}", label));
        w.visible = true;
        note(fmt::format("show {}", label));
    }
    void cloak(std::string_view label) override
    {
        Fire fire(*this);
        std::lock_guard lock(m_mutex);
        auto& w = windows[std::string(label)];
        if (w.released)
            return;
        w.cut = true;
        note(fmt::format("cloak {}", label));
    }
    void show_cloaked(std::string_view label) override
    {
        Fire fire(*this);
        std::lock_guard lock(m_mutex);
        windows[std::string(label)].visible = true;
        note(fmt::format("show-cloaked {}", label));
    }
    void uncloak(std::string_view label) override
    {
        Fire fire(*this);
        std::lock_guard lock(m_mutex);
        auto found = windows.find(std::string(label));
        if (found != windows.end() && std::exchange(found->second.cut, false))
            note(fmt::format("uncloak {}", label));
    }
    bool cut(std::string_view label)
    {
        Fire fire(*this);
        std::lock_guard lock(m_mutex);
        auto found = windows.find(std::string(label));
        return found != windows.end() && found->second.cut;
    }
    void hide(std::string_view label) override
    {
        Fire fire(*this);
        std::lock_guard lock(m_mutex);
        auto& w = windows[std::string(label)];
        w.visible = false;
        w.released = false;
        note(fmt::format("hide {}", label));
    }
    void run_if(std::function<bool()> wanted, std::function<void()> steps) override
    {
        Fire fire(*this);
        std::lock_guard lock(m_mutex);
        bool run = wanted();
        note(run ? "turn" : "turn skipped");
        if (run)
            steps();
    }
    void close(std::string_view label) override
    {
        Fire fire(*this);
        std::lock_guard lock(m_mutex);
        note(fmt::format("close {}", label));
        if (!keep_on_close)
            windows.erase(std::string(label));
    }
    bool visible(std::string_view label) override
    {
        Fire fire(*this);
        std::lock_guard lock(m_mutex);
        auto found = windows.find(std::string(label));
        return found != windows.end() && found->second.visible;
    }
    // Pages load at once here, unless a case holds them back.
    bool page_loaded(std::string_view) override { return pages_loaded.load(); }
    std::atomic<bool> pages_loaded { true };
    std::optional<platform::ScreenBox> box(std::string_view label) override
    {
        Fire fire(*this);
        std::lock_guard lock(m_mutex);
        auto found = windows.find(std::string(label));
        if (found == windows.end())
            return std::nullopt;
        return found->second.box;
    }
    std::optional<double> scale(std::string_view) override { return scale_factor; }
    void emit_to(std::string_view label, std::string_view event, std::string payload) override
    {
        Fire fire(*this);
        std::function<void(std::string_view, std::string_view)> hook;
        {
            std::lock_guard lock(m_mutex);
            note(fmt::format("emit {} {} {}", label, event, payload));
            hook = on_emit;
        }
        if (hook)
            hook(event, payload);
    }

    std::vector<std::string> take()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(calls, {});
    }
    // Calls that start with `prefix`.
    std::vector<std::string> matching(std::string_view prefix)
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.starts_with(prefix))
                out.push_back(c);
        return out;
    }

    std::map<std::string, FakeFeedbackWindow> windows;
    std::vector<std::string> calls;
    std::optional<std::string> create_error;
    std::optional<double> scale_factor = 1.0;
    bool keep_on_close = false;
    std::function<void(std::string_view event, std::string_view payload)> on_emit;
    // Runs once, after the next placement (outside the fake's lock).
    std::function<void()> on_next_place;
    // Runs after each call that `after_call` is given, with its line; after
    // the turn when the call was made inside one. Clear it to stop.
    std::function<void(const std::string& call)> after_call;

private:
    // Runs the hooks of the calls made meanwhile once the outermost call
    // returns, outside any turn.
    struct Fire {
        FakeFeedbackWindows& fake;
        explicit Fire(FakeFeedbackWindows& f)
            : fake(f)
        {
            std::lock_guard lock(fake.m_mutex);
            ++fake.m_depth;
        }
        ~Fire()
        {
            {
                std::lock_guard lock(fake.m_mutex);
                if (--fake.m_depth > 0 || fake.m_firing)
                    return;
                fake.m_firing = true;
            }
            for (;;) {
                std::vector<std::string> due;
                std::function<void(const std::string&)> hook;
                {
                    std::lock_guard lock(fake.m_mutex);
                    due = std::exchange(fake.m_due, {});
                    hook = fake.after_call;
                    if (due.empty() || !hook) {
                        fake.m_due.clear();
                        fake.m_firing = false;
                        return;
                    }
                }
                for (const auto& call : due)
                    hook(call);
            }
        }
    };
    void note(std::string line)
    {
        if (after_call)
            m_due.push_back(line);
        calls.push_back(std::move(line));
    }
    std::recursive_mutex m_mutex;
    int m_depth = 0;
    bool m_firing = false;
    std::vector<std::string> m_due;
};

}
