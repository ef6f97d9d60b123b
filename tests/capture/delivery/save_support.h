#pragma once

// A save context over a scratch platform's folders and clock that reads the
// test's own settings record and reaches no library, and the feedback of a
// delivery as calls to note.

#include "capture/delivery/capture_delivery.h"
#include "library/capture_save.h"

#include "platform/fakes.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane::testing {

inline library::SaveContext scratch_save_context(ScratchPlatform& platform, const settings::AppSettings& record)
{
    return { .settings = [&record] { return record; },
        .folders = platform.platform().folders.get(),
        .clock = &platform.clock(),
        .bump_library_rev = {},
        .index_file = {},
        .media_name = {},
        .error_line = {} };
}

// Hands each flash, shutter sound and shot toast of a delivery to the
// functions given; an empty one ignores its call.
struct NotedFeedback final : capture::DeliveryFeedback {
    std::function<void()> flashed;
    std::function<void()> sounded;
    std::function<void(std::shared_ptr<const capture::RgbaImage> image, std::optional<std::string> path)> toasted;

    void flash(const settings::AppSettings&) override
    {
        if (flashed)
            flashed();
    }
    void shutter_sound() override
    {
        if (sounded)
            sounded();
    }
    void show_shot_toast(std::shared_ptr<const capture::RgbaImage> image, std::optional<std::string>,
        std::optional<std::string> path) override
    {
        if (toasted)
            toasted(std::move(image), std::move(path));
    }
};

}
