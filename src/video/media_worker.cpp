#include "video/media_worker.h"

#include "base/panic.h"

namespace orvane::video {

std::uint64_t ConvertJob::elapsed_ms() const
{
    auto elapsed = std::chrono::steady_clock::now() - started;
    return std::uint64_t(std::max<std::int64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 0));
}

std::expected<void, std::string> job_checkpoint(ConvertJob* job)
{
    if (!job)
        return {};
    if (job->canceled())
        return std::unexpected(std::string(canceled_text));
    job->note_progress();
    return {};
}

void log_worker_panic() { base::log_caught_panic_entry(); }

}
