#pragma once

// A program around a timed capture that answers from fields and records
// the calls that change something as short lines in `steps`.

#include "base/text_helpers.h"
#include "capture/feedback/countdown.h"

#include <fmt/format.h>

#include <atomic>
#include <mutex>

namespace orvane::testing {

struct FakeCountdownHost final : capture::CountdownHost {
    // The clock `esc_at` and `paint_at` are read on; null: both count as
    // reached at once.
    const platform::Clock* clock = nullptr;
    // Asked whether the dial is visible when the region session starts;
    // null: the line leaves that out.
    capture::FeedbackWindows* windows = nullptr;
    settings::AppSettings record;
    std::optional<std::uint64_t> esc_at; // Unix ms from which Esc counts as down
    std::optional<std::uint64_t> paint_at; // the page's paint, Unix ms; none: never
    std::optional<platform::ScreenEdges> work_area;
    std::optional<std::pair<std::int32_t, std::int32_t>> primary;
    std::expected<void, std::string> start_answer;
    bool main_shown = true;
    bool safe = false;
    std::atomic<int> region_starts { 0 }, warm_begins { 0 }, warm_ends { 0 };
    std::vector<std::string> steps;

    settings::AppSettings settings() override { return record; }
    bool esc_down() override { return reached(esc_at); }
    std::optional<platform::ScreenEdges> pointer_work_area() override { return work_area; }
    std::optional<std::pair<std::int32_t, std::int32_t>> primary_size() override { return primary; }
    std::uint64_t painted_ms() override { return reached(paint_at) ? *paint_at : 0; }
    std::expected<void, std::string> start_region_session() override
    {
        ++region_starts;
        note(windows ? fmt::format("region start (dial visible={})", windows->visible(capture::countdown_label))
                     : std::string("region start"));
        return start_answer;
    }
    bool hide_main_for_capture() override
    {
        note("hide main");
        return main_shown;
    }
    void restore_main_after_capture() override { note("restore main"); }
    bool safe_capture() override { return safe; }
    void warm_capture_begin() override { ++warm_begins; }
    void warm_capture_end() override { ++warm_ends; }
    void schedule_heals(std::string reason, std::vector<std::chrono::milliseconds> pauses) override
    {
        std::string line = "heals " + reason;
        for (auto p : pauses)
            line += fmt::format(" {}", p.count());
        note(line);
    }

private:
    bool reached(const std::optional<std::uint64_t>& at) const
    {
        return at && (!clock || base::now_ms(*clock) >= *at);
    }
    void note(std::string line)
    {
        std::lock_guard lock(m_mutex);
        steps.push_back(std::move(line));
    }
    std::mutex m_mutex;
};

}
