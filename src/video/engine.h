#pragma once

// The video engine's shared state, one in the state registry: the running
// saves and exports, the temporary outputs of re-encodes and the probe
// cache. Workers hold it by reference count, so a job that outlives the
// command that started it never reaches freed state.

#include "video/probes.h"
#include "video/save_jobs.h"
#include "video/temp_outputs.h"

#include <functional>
#include <memory>

namespace orvane::video {

struct VideoEngine {
    VideoEngine(fs::path temp_index_folder, std::uint32_t pid, std::function<bool()> english)
        : temps(std::move(temp_index_folder), pid)
        , english(std::move(english))
    {
    }

    SaveJobs jobs;
    TempOutputs temps;
    ProbeCache probes;
    // The UI language of the moment.
    std::function<bool()> english;

    SaveWatch watch() { return { jobs, temps, english }; }
};

}
