#pragma once

// The editor's saves and exports as jobs: the kept segments as the page sends
// them made into a clean list, a free output name reserved beside the
// source, the running jobs the cancel command reaches, and the watchdog that
// runs one job's conversion on a worker thread and gives up when it cancels,
// fails or stops making progress. Progress is either the conversion's own
// checkpoint or any change of the output file's size (with its registered
// temporary file), seen every 50 ms.

#include "video/media_worker.h"
#include "video/temp_outputs.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::video {

namespace fs = std::filesystem;

// A kept stretch of the source, in milliseconds from its start.
struct Segment {
    std::uint64_t start_ms = 0;
    std::uint64_t end_ms = 0;
    bool operator==(const Segment&) const = default;
};

// Drops segments that end at or before their start, sorts the rest by start
// (stable) and merges those that overlap or touch.
std::vector<Segment> normalize_keep_segments(std::vector<Segment> segments);
// The sum of end - start over `segments` (a reversed one counts 0).
std::uint64_t kept_length_ms(const std::vector<Segment>& segments);
// How long a job may go without progress: 30 s plus a second per minute of
// material.
inline std::uint64_t stall_limit_ms(std::uint64_t material_ms) { return 30'000 + material_ms / 60; }

// Reserves "{stem}{suffix}.{extension}" in `folder` (empty: the current
// folder), or "{stem}{suffix}-{n}.{extension}" for the first free n up to
// 100000: a name that neither a file nor its hidden partial sibling
// (base::partial_sibling) has, claimed by creating that sibling empty and
// exclusively. The name itself stays free until `place_output` gives it the
// finished file, so a killed save leaves no empty file under it. Fails with
// "Couldn't export. Check the save folder" (in the language asked) after
// logging the last candidate and the system's text.
std::expected<fs::path, std::string> reserve_output_path(
    const fs::path& folder, std::string_view stem, std::string_view suffix, std::string_view extension, bool english);

// Renames the finished `partial` to `output`, never over an entry that took
// the name meanwhile. Fails with the system's text; `partial` then stays.
std::expected<void, std::string> place_output(const fs::path& partial, const fs::path& output);

// Removes the partial files that saves and exports killed midway left in
// `folder` and its direct subfolders: hidden ".{name}.part" files of the
// extensions this layer writes (mp4, gif, webp) that no process holds open.
// Every other file is left alone. Blocks on the folder listing; never fails.
void sweep_stale_partials(const fs::path& folder);

// The jobs now running; the cancel command flags them all. Any thread.
class SaveJobs {
public:
    void add(JobRef job);
    // Takes out every entry that is this very job.
    void remove(const ConvertJob* job);
    void cancel_all();
    std::size_t running() const;

private:
    mutable std::mutex m_mutex;
    std::vector<JobRef> m_jobs;
};

// What the watchdog needs around a job. `english` is asked when a text is made.
struct SaveWatch {
    SaveJobs& jobs;
    TempOutputs& temps;
    std::function<bool()> english;
    std::chrono::milliseconds poll = std::chrono::milliseconds(50);
};

// The watchdog (one job, any blocking thread). It sweeps stale temporary
// files, registers `job`, starts `conversion` on a thread of its own and
// answers: its value; "[canceled]" when the job is cancelled (at once, within
// one poll; the worker ends at its next checkpoint); "This took too long and
// was stopped. Please try again" when neither the output nor a checkpoint
// moved for longer than `stall_limit_ms` (the job is then cancelled);
// "Couldn't save. Please try again" when the conversion failed (its own text
// goes to the log) or its thread ended without an answer. On every answer
// but the value, the output file is removed; a conversion that finishes after
// the watchdog returned removes it itself. Log lines begin
// "[video] save {label}".
template<class T>
std::expected<T, std::string> run_save_job(std::string_view label, const JobRef& job, std::uint64_t stall_limit_ms,
    const fs::path& output, std::function<std::expected<T, std::string>()> conversion, const SaveWatch& watch);

// The type-free core of run_save_job: `conversion` keeps its value itself.
std::expected<void, std::string> run_save_watch(std::string_view label, const JobRef& job, std::uint64_t stall_limit_ms,
    const fs::path& output, std::function<std::expected<void, std::string>()> conversion, const SaveWatch& watch);

template<class T>
std::expected<T, std::string> run_save_job(std::string_view label, const JobRef& job, std::uint64_t stall_limit_ms,
    const fs::path& output, std::function<std::expected<T, std::string>()> conversion, const SaveWatch& watch)
{
    auto value = std::make_shared<std::optional<T>>();
    auto ran = run_save_watch(label, job, stall_limit_ms, output,
        [value, conversion = std::move(conversion)]() -> std::expected<void, std::string> {
            auto outcome = conversion();
            if (!outcome)
                return std::unexpected(outcome.error());
            *value = std::move(*outcome);
            return {};
        },
        watch);
    if (!ran)
        return std::unexpected(ran.error());
    return std::move(**value);
}

}
