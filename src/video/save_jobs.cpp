#include "video/save_jobs.h"

#include "base/atomic_file.h"
#include "base/logs.h"
#include "base/threads.h"
#include "platform/file_holders.h"
#include "platform/file_ops.h"
#include "platform/os_error.h"
#include "video/texts.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>

#include <fcntl.h>
#include <unistd.h>

namespace orvane::video {

namespace {

    using Clock = std::chrono::steady_clock;

    // The conversion's one answer. A send after the watchdog left fails, and
    // the sender then cleans up; a sender that ends without sending closes it.
    class OneShot {
    public:
        // The outcome is kept as its parts (see run_media_worker).
        bool send(bool ok, std::string error)
        {
            std::lock_guard lock(m_mutex);
            if (m_receiver_gone)
                return false;
            m_sent = true;
            m_ok = ok;
            m_error = std::move(error);
            m_changed.notify_all();
            return true;
        }
        void close_sender()
        {
            std::lock_guard lock(m_mutex);
            m_sender_gone = true;
            m_changed.notify_all();
        }
        void close_receiver()
        {
            std::lock_guard lock(m_mutex);
            m_receiver_gone = true;
        }
        enum class Wait { none, outcome, closed };
        Wait wait_for(std::chrono::milliseconds bound)
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait_for(lock, bound, [&] { return m_sent || m_sender_gone; });
            return m_sent ? Wait::outcome : m_sender_gone ? Wait::closed : Wait::none;
        }
        // Whether the conversion succeeded, and its error text when not.
        std::pair<bool, std::string> outcome()
        {
            std::lock_guard lock(m_mutex);
            return { m_ok, m_error };
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_changed;
        bool m_sent = false;
        bool m_ok = false;
        std::string m_error;
        bool m_sender_gone = false;
        bool m_receiver_gone = false;
    };

    void remove_quietly(const fs::path& path)
    {
        std::error_code ignored;
        fs::remove(path, ignored);
    }

    std::uint64_t output_bytes(const fs::path& output, const TempOutputs& temps)
    {
        std::error_code error;
        auto size = fs::file_size(output, error);
        return (error ? 0 : std::uint64_t(size)) + temps.registered_len(output);
    }

    std::uint64_t ms_since(Clock::time_point from)
    {
        return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count());
    }

    // The job is in the list while its watchdog runs.
    class Registration {
    public:
        Registration(SaveJobs& jobs, const JobRef& job)
            : m_jobs(jobs)
            , m_job(job.get())
        {
            m_jobs.add(job);
        }
        ~Registration() { m_jobs.remove(m_job); }
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        SaveJobs& m_jobs;
        const ConvertJob* m_job;
    };

}

std::vector<Segment> normalize_keep_segments(std::vector<Segment> segments)
{
    std::erase_if(segments, [](const Segment& s) { return s.end_ms <= s.start_ms; });
    std::stable_sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) { return a.start_ms < b.start_ms; });
    std::vector<Segment> merged;
    for (const Segment& s : segments) {
        if (merged.empty() || s.start_ms > merged.back().end_ms)
            merged.push_back(s);
        else
            merged.back().end_ms = std::max(merged.back().end_ms, s.end_ms);
    }
    return merged;
}

std::uint64_t kept_length_ms(const std::vector<Segment>& segments)
{
    std::uint64_t sum = 0;
    for (const Segment& s : segments)
        sum += s.end_ms > s.start_ms ? s.end_ms - s.start_ms : 0;
    return sum;
}

std::expected<fs::path, std::string> reserve_output_path(
    const fs::path& folder, std::string_view stem, std::string_view suffix, std::string_view extension, bool english)
{
    constexpr std::uint32_t last_counter = 100'000;
    fs::path candidate;
    int error = 0;
    for (std::uint32_t n = 0; n <= last_counter; ++n) {
        std::string name = n == 0 ? fmt::format("{}{}.{}", stem, suffix, extension)
                                  : fmt::format("{}{}-{}.{}", stem, suffix, n, extension);
        candidate = folder / name;
        std::error_code taken;
        if (fs::exists(fs::symlink_status(candidate, taken)))
            continue;
        auto partial = base::partial_sibling(candidate);
        int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        error = errno;
        if (error != EEXIST)
            break;
    }
    base::geom_log(fmt::format("[video] export: cannot create {}: {}", candidate.string(), platform::os_message(error)));
    return std::unexpected(cannot_export.pick(english));
}

std::expected<void, std::string> place_output(const fs::path& partial, const fs::path& output)
{
    if (auto placed = platform::rename_no_replace(partial, output); !placed)
        return std::unexpected(fmt::format("{}: {}", output.string(), placed.error().text));
    return {};
}

namespace {

    // ".{name}.part" with a name this layer gives its outputs.
    bool ours_partial(std::string_view name)
    {
        if (!name.starts_with('.') || !name.ends_with(".part") || name.size() <= 6)
            return false;
        auto inner = name.substr(1, name.size() - 6);
        return std::ranges::any_of(std::array { ".mp4", ".gif", ".webp" },
            [&](std::string_view extension) { return inner.size() > extension.size() && inner.ends_with(extension); });
    }

    void sweep_partials_in(const fs::path& folder, std::vector<fs::path>& subfolders)
    {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            std::error_code ignored;
            auto name = entry.path().filename().string();
            if (entry.is_symlink(ignored))
                continue;
            if (entry.is_directory(ignored)) {
                subfolders.push_back(entry.path());
                continue;
            }
            // A save under way in another instance holds its file open.
            if (entry.is_regular_file(ignored) && ours_partial(name) && platform::file_holders(entry.path()).empty()) {
                fs::remove(entry.path(), ignored);
                base::geom_log(fmt::format("[video] removed {} left by a save that did not finish", entry.path().string()));
            }
        }
    }

}

void sweep_stale_partials(const fs::path& folder)
{
    std::vector<fs::path> subfolders;
    sweep_partials_in(folder, subfolders);
    std::vector<fs::path> deeper;
    for (const auto& sub : subfolders)
        sweep_partials_in(sub, deeper);
}

void SaveJobs::add(JobRef job)
{
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
}

void SaveJobs::remove(const ConvertJob* job)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_jobs, [job](const JobRef& held) { return held.get() == job; });
}

void SaveJobs::cancel_all()
{
    std::lock_guard lock(m_mutex);
    for (const auto& job : m_jobs)
        job->cancel.store(true, std::memory_order_relaxed);
}

std::size_t SaveJobs::running() const
{
    std::lock_guard lock(m_mutex);
    return m_jobs.size();
}

std::expected<void, std::string> run_save_watch(std::string_view label, const JobRef& job, std::uint64_t stall_limit_ms,
    const fs::path& output, std::function<std::expected<void, std::string>()> conversion, const SaveWatch& watch)
{
    watch.temps.sweep();
    Registration registered(watch.jobs, job);
    const auto began = Clock::now();
    auto channel = std::make_shared<OneShot>();
    auto fail = [&](const Text& text) { return std::unexpected(text.pick(watch.english())); };
    auto convert = [channel, job, output, conversion = std::move(conversion)] {
        bool answered = false, ok = false;
        std::string error;
        try {
            auto outcome = conversion();
            ok = outcome.has_value();
            if (!ok)
                error = std::move(outcome.error());
            answered = true;
        } catch (...) {
            log_worker_panic();
        }
        if (!answered || !channel->send(ok, std::move(error)))
            remove_quietly(output);
        channel->close_sender();
    };
    auto started = base::spawn_named("ov-video-convert", std::move(convert));
    if (!started) {
        remove_quietly(output);
        base::geom_log(fmt::format("[video] save {}: no worker thread ({})", label, started.error()));
        return fail(cannot_save);
    }
    struct Hangup {
        OneShot& channel;
        ~Hangup() { channel.close_receiver(); }
    } hangup { *channel };

    std::uint64_t seen = output_bytes(output, watch.temps);
    while (true) {
        auto waited = channel->wait_for(watch.poll);
        if (waited == OneShot::Wait::closed) {
            remove_quietly(output);
            base::geom_log(fmt::format("[video] save {}: worker ended without a result", label));
            return fail(cannot_save);
        }
        if (waited == OneShot::Wait::outcome) {
            auto [ok, error] = channel->outcome();
            if (job->canceled()) {
                remove_quietly(output);
                return std::unexpected(std::string(canceled_marker));
            }
            if (!ok) {
                remove_quietly(output);
                base::geom_log(fmt::format("[video] save {}: failed: {}", label, error));
                return fail(cannot_save);
            }
            base::geom_log(fmt::format("[video] save {}: done in {}ms", label, ms_since(began)));
            return {};
        }
        if (job->canceled()) {
            remove_quietly(output);
            base::geom_log(fmt::format("[video] save {}: canceled", label));
            return std::unexpected(std::string(canceled_marker));
        }
        if (std::uint64_t now = output_bytes(output, watch.temps); now != seen) {
            job->note_progress();
            seen = now;
        }
        std::uint64_t elapsed = job->elapsed_ms();
        std::uint64_t progressed = job->last_progress_ms.load(std::memory_order_relaxed);
        std::uint64_t stalled = elapsed > progressed ? elapsed - progressed : 0;
        if (stalled > stall_limit_ms) {
            job->cancel.store(true, std::memory_order_relaxed);
            remove_quietly(output);
            base::geom_log(fmt::format(
                "[video] save {}: no progress for {}ms -> gave up after {}ms", label, stall_limit_ms, ms_since(began)));
            return fail(took_too_long);
        }
    }
}

}
