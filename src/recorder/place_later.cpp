#include "recorder/place_later.h"

#include "base/logs.h"
#include "base/threads.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

namespace orvane::recorder {

namespace {

    using namespace std::chrono_literals;

    bool same_path(const fs::path& a, const fs::path& b) { return a.lexically_normal() == b.lexically_normal(); }

    // Sleeps `span`, waking early when `cancel` is set; false when it was.
    bool wait_for(std::chrono::milliseconds span, const std::shared_ptr<std::atomic<bool>>& cancel)
    {
        auto until = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < until) {
            if (cancel && cancel->load())
                return false;
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(50ms, until - std::chrono::steady_clock::now()));
        }
        return !(cancel && cancel->load());
    }

}

bool SaveJobs::try_mark(const fs::path& marker)
{
    std::lock_guard lock(m_mutex);
    if (std::any_of(m_markers.begin(), m_markers.end(), [&](const fs::path& m) { return same_path(m, marker); }))
        return false;
    m_markers.push_back(marker);
    return true;
}

void SaveJobs::clear(const fs::path& marker)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_markers, [&](const fs::path& m) { return same_path(m, marker); });
}

bool SaveJobs::busy(const fs::path& marker) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_markers.begin(), m_markers.end(), [&](const fs::path& m) { return same_path(m, marker); });
}

std::optional<Marker> pending_commit_marker(const fs::path& marker_path)
{
    auto marker = read_marker(marker_path);
    if (!marker || marker->dst.empty() || marker->replay || marker->unrecoverable || marker->gave_up
        || marker->final_path.empty())
        return std::nullopt;
    // The work folder beside the marker, whatever the record's texts say.
    fs::path work_folder = marker_path.parent_path() / marker_path.stem();
    std::error_code error;
    if (fs::exists(work_folder / "joined.mp4", error) || !list_parts(work_folder).empty())
        return marker;
    return std::nullopt;
}

SaveRetry failed_save_retry(const fs::path& marker_path)
{
    if (pending_commit_marker(marker_path))
        return SaveRetry::shortly;
    auto marker = read_marker(marker_path);
    if (!marker || marker->unrecoverable || marker->gave_up)
        return SaveRetry::none;
    return SaveRetry::next_start;
}

bool place_later_thread(const PlaceLaterJob& job)
{
    const fs::path& marker = job.paths.marker;
    for (std::uint32_t attempt = 1; attempt <= job.tries; ++attempt) {
        if (!wait_for(job.interval, job.cancel))
            return false;
        if (!pending_commit_marker(marker)) {
            base::geom_log("[video] place later: nothing to place any more");
            return false;
        }
        // Another save works on this recording now: this try passes.
        if (job.jobs && !job.jobs->try_mark(marker))
            continue;
        auto placed = job.place(job.paths);
        if (job.jobs)
            job.jobs->clear(marker);
        if (!placed) {
            base::geom_log(fmt::format("[video] place later: try {}/{}: {}", attempt, job.tries, placed.error()));
            continue;
        }
        base::geom_log(fmt::format("[video] place later: placed {} (try {})", placed->string(), attempt));
        if (job.announce)
            job.announce(*placed);
        return true;
    }
    base::geom_log("[video] place later: still not placed -> left for the next start");
    return false;
}

void spawn_place_later(PlaceLaterJob job)
{
    base::spawn_named("ov-place-later", [job = std::move(job)] { (void)place_later_thread(job); });
}

}
