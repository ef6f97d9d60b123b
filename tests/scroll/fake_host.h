#pragma once

// The application around a scrolling capture, for the engine tests: settings
// as the test sets them, a status window of a fixed size, and what the
// capture delivered and reported.

#include "scroll/capture_flow.h"
#include "scroll/fake_desk.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane::testing {

struct FakeHost final : scroll::CaptureHost {
    scroll::ScrollSettings values { .trim_top = true, .fast_path = false, .start_top = true };
    std::optional<scroll::ScreenSize> pill { scroll::ScreenSize { 340, 150 } };
    std::vector<scroll::Region> screens { { 0, 0, 1920, 1080 } };
    std::vector<pixels::RgbaImage> delivered;
    struct Progress {
        std::string phase;
        std::int32_t count;
        std::uint32_t height;
    };
    std::vector<Progress> reports;
    // Runs at each report, on the capture's thread (a test's window closing
    // once something was stitched).
    std::function<void(const Progress&)> on_progress;
    std::optional<scroll::PillPlace> shown_at;
    std::optional<scroll::ScreenPoint> saved_cursor;
    bool dump_started = false;
    bool edge_hidden = false;

    void start_dump() override { dump_started = true; }
    void hide_edge() override { edge_hidden = true; }
    scroll::ScrollSettings settings() override { return values; }
    std::optional<scroll::ScreenSize> status_window_size() override { return pill; }
    std::vector<scroll::Region> monitors() override { return screens; }
    std::optional<scroll::ScreenSize> screen_size() override { return scroll::ScreenSize { 1920, 1080 }; }
    void show_status_window(const scroll::PillPlace& place) override { shown_at = place; }
    void progress(std::string_view phase, std::int32_t count, std::uint32_t height) override
    {
        reports.push_back({ std::string(phase), count, height });
        if (on_progress)
            on_progress(reports.back());
    }
    void save_cursor(std::optional<scroll::ScreenPoint> at) override { saved_cursor = at; }
    void deliver(pixels::RgbaImage image) override { delivered.push_back(std::move(image)); }
};

// One capture on a fake page through the whole flow; `fast_path` is the
// setting.
struct ScrollCapture {
    FakeDesk desk;
    FakeHost host;
    commands::ScrollControls controls;
    LogCapture lines;
    scroll::Region region;

    explicit ScrollCapture(DeskSpec spec, bool fast_path = false)
        : desk(spec)
        , region(spec.region)
    {
        host.values.fast_path = fast_path;
        EXPECT_TRUE(controls.try_start());
    }
    void run(scroll::PillCorner corner = {}) { run_scroll_capture(host, desk, controls, lines.log(), region, corner); }
    const pixels::RgbaImage& result() const { return host.delivered.at(0); }
    // One image delivered, row for row the expected one.
    void expect_result(const pixels::RgbaImage& expected) const
    {
        ASSERT_EQ(host.delivered.size(), 1u) << lines.all();
        expect_same(host.delivered[0], expected);
    }
    void expect_same(const pixels::RgbaImage& image, const pixels::RgbaImage& expected) const
    {
        auto difference = compare_rows(image, expected);
        EXPECT_TRUE(difference.same_size) << image.width << "x" << image.height << " vs " << expected.width << "x"
                                          << expected.height << "\n"
                                          << lines.all();
        EXPECT_EQ(difference.rows_differing, 0) << "first at " << difference.first << "\n" << lines.all();
    }
};

}
