#include "recorder/merge_leftovers.h"

#include "base/logs.h"
#include "platform/video_encoder.h"
#include "recorder/placement.h"

#include <fmt/format.h>

#include <system_error>

namespace orvane::recorder {

namespace {

    // Re-encoding the sound may end a merged file a little before the
    // recording it came from; a file shorter than that is cut off.
    constexpr std::int64_t merged_shortfall_ms = 500;

    // Whether the merge's output is a whole recording: it plays, as the
    // merge itself asks of it, and lasts as long as the unmerged one.
    bool merged_complete(const fs::path& merging, const fs::path& premerge)
    {
        auto merged = platform::playable_duration_ms(merging);
        if (!merged)
            return false;
        auto unmerged = platform::playable_duration_ms(premerge);
        return !unmerged || *merged + merged_shortfall_ms >= *unmerged;
    }

    // The recording `recording` is missing: one of the two files takes its
    // name. Whether one did.
    bool put_back(const fs::path& recording, const fs::path& premerge, const fs::path& merging)
    {
        if (exists_here(merging) && merged_complete(merging, premerge)) {
            if (auto moved = move_no_replace(merging, recording)) {
                remove_quietly(premerge);
                base::geom_log(fmt::format("[video] mic merge interrupted: merged file put back as {}", recording.string()));
                return true;
            } else {
                base::geom_log(fmt::format("[video] mic merge interrupted: merged file not moved ({})", moved.error()));
            }
        }
        if (auto moved = move_no_replace(premerge, recording); !moved) {
            base::geom_log(fmt::format(
                "[video] mic merge interrupted: {} left in place ({})", premerge.string(), moved.error()));
            return false;
        }
        remove_quietly(merging);
        base::geom_log(fmt::format("[video] mic merge interrupted: unmerged recording put back as {}", recording.string()));
        return true;
    }

}

std::vector<fs::path> restore_interrupted_merges(const fs::path& save_folder)
{
    std::vector<fs::path> premerges;
    std::error_code error;
    for (fs::directory_iterator it(save_folder, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".premerge" && it->is_regular_file())
            premerges.push_back(it->path());
    std::vector<fs::path> restored;
    for (const auto& premerge : premerges) {
        fs::path recording = fs::path(premerge).replace_extension(".mp4");
        fs::path merging = fs::path(premerge).replace_extension(".merging");
        if (exists_here(recording)) {
            remove_quietly(premerge);
            remove_quietly(merging);
            base::geom_log(fmt::format("[video] mic merge leftovers removed beside {}", recording.string()));
        } else if (put_back(recording, premerge, merging)) {
            restored.push_back(recording);
        }
    }
    return restored;
}

}
