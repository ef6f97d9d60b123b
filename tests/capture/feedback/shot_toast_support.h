#pragma once

// A program around the shot toast that answers from fields and counts the
// warm-ups run under the repairs' busy mark.

#include "capture/feedback/shot_toast.h"

#include <fmt/format.h>

namespace orvane::testing {

struct FakeToastHost final : capture::ShotToastHost {
    settings::AppSettings record;
    capture::ToastScreen screen_now;
    // Thumbnails read "thumb <width>x<height>"; false: empty ones.
    bool named_thumbnails = false;
    // Asked each time the toast looks whether its page listens; empty: it does.
    std::function<bool()> page_listens;
    int rebuilds = 0;

    settings::AppSettings settings() override { return record; }
    capture::ToastScreen screen() override { return screen_now; }
    std::string thumbnail(const capture::RgbaImage& image) override
    {
        return named_thumbnails ? fmt::format("thumb {}x{}", image.width, image.height) : std::string();
    }
    bool page_ready() override { return !page_listens || page_listens(); }
    void rebuilding(const std::function<void()>& work) override
    {
        ++rebuilds;
        work();
    }
};

}
