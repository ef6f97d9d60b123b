#pragma once

// A save context over a scratch platform's folders and clock that reads the
// test's own settings record and reaches no library.

#include "capture/delivery/capture_save.h"

#include "platform/fakes.h"

namespace orvane::testing {

inline capture::SaveContext scratch_save_context(ScratchPlatform& platform, const settings::AppSettings& record)
{
    return { .settings = [&record] { return record; },
        .folders = platform.platform().folders.get(),
        .clock = &platform.clock(),
        .bump_library_rev = {},
        .index_file = {},
        .media_name = {},
        .error_line = {} };
}

}
