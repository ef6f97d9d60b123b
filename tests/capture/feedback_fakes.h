#pragma once

// A window layer for the feedback threads that records every call as a
// short line and answers from a small model of the windows.

#include "capture/feedback_windows.h"

#include <fmt/format.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace orvane::capture::testing {

struct FakeWindow {
    WindowBox box;
    bool visible = false;
    // The outline is cut to nothing; `released`: shown for real once.
    bool cut = false;
    bool released = false;
};

class FakeFeedbackWindows final : public FeedbackWindows {
public:
    bool exists(std::string_view label) override
    {
        std::lock_guard lock(m_mutex);
        return windows.contains(std::string(label));
    }
    std::expected<void, std::string> ensure(const shell::WindowDefinition& d, bool click_through) override
    {
        std::lock_guard lock(m_mutex);
        if (create_error)
            return std::unexpected(*create_error);
        if (!windows.contains(d.label)) {
            windows[d.label] = { { 0, 0, d.size.width, d.size.height }, false };
            note(fmt::format("create {}{}", d.label, click_through ? " click-through" : ""));
        }
        return {};
    }
    void place(std::string_view label, WindowBox b) override
    {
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
        std::lock_guard lock(m_mutex);
        auto& w = windows[std::string(label)];
        if (w.released)
            return;
        w.cut = true;
        note(fmt::format("cloak {}", label));
    }
    void show_cloaked(std::string_view label) override
    {
        std::lock_guard lock(m_mutex);
        windows[std::string(label)].visible = true;
        note(fmt::format("show-cloaked {}", label));
    }
    void uncloak(std::string_view label) override
    {
        std::lock_guard lock(m_mutex);
        auto found = windows.find(std::string(label));
        if (found != windows.end() && std::exchange(found->second.cut, false))
            note(fmt::format("uncloak {}", label));
    }
    bool cut(std::string_view label)
    {
        std::lock_guard lock(m_mutex);
        auto found = windows.find(std::string(label));
        return found != windows.end() && found->second.cut;
    }
    void hide(std::string_view label) override
    {
        std::lock_guard lock(m_mutex);
        windows[std::string(label)].visible = false;
        note(fmt::format("hide {}", label));
    }
    void close(std::string_view label) override
    {
        std::lock_guard lock(m_mutex);
        note(fmt::format("close {}", label));
        if (!keep_on_close)
            windows.erase(std::string(label));
    }
    bool visible(std::string_view label) override
    {
        std::lock_guard lock(m_mutex);
        auto found = windows.find(std::string(label));
        return found != windows.end() && found->second.visible;
    }
    std::optional<WindowBox> box(std::string_view label) override
    {
        std::lock_guard lock(m_mutex);
        auto found = windows.find(std::string(label));
        if (found == windows.end())
            return std::nullopt;
        return found->second.box;
    }
    std::optional<double> scale(std::string_view) override { return scale_factor; }
    void emit_to(std::string_view label, std::string_view event, std::string payload) override
    {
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

    std::map<std::string, FakeWindow> windows;
    std::vector<std::string> calls;
    std::optional<std::string> create_error;
    std::optional<double> scale_factor = 1.0;
    bool keep_on_close = false;
    std::function<void(std::string_view event, std::string_view payload)> on_emit;
    // Runs once, after the next placement (outside the fake's lock).
    std::function<void()> on_next_place;

private:
    void note(std::string line) { calls.push_back(std::move(line)); }
    std::mutex m_mutex;
};

}
