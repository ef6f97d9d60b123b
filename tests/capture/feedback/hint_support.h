#pragma once

// A program around the hint queue that holds hints while told to and
// records the titles of the hints it notifies of and shows.

#include "capture/feedback/hint_queue.h"

#include <string>
#include <vector>

namespace orvane::testing {

struct FakeHintHost final : capture::HintHost {
    bool held = false;
    bool video = false;
    std::vector<std::string> notes, toasts;

    bool hold() override { return held; }
    bool video_in_use() override { return video; }
    void notify(const capture::Hint& hint) override { notes.push_back(hint.title); }
    void show_hint_toast(const capture::Hint& hint) override { toasts.push_back(hint.title); }
};

}
