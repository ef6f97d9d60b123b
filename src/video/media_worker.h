#pragma once

// The worker model of the media work: every operation that decodes, encodes
// or copies media runs on a thread of its own, which the caller waits for, so
// a fault inside a codec ends that operation with a text instead of the
// caller's thread. A long operation (an editor save or export) carries a
// job: the watchdog reads its progress stamp, the cancel command sets its
// flag, and the operation looks at both at its checkpoints.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>

namespace orvane::video {

// What a cancelled operation answers, and what a worker whose body threw
// answers to its caller.
inline constexpr std::string_view canceled_text = "canceled";
inline constexpr std::string_view worker_panicked_text = "mf thread panicked";

// One running save or export, shared by its watchdog, its worker and the
// list the cancel command walks. The two fields are read and written by
// several threads without a lock; neither publishes other data.
struct ConvertJob {
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    // Milliseconds after `started` at which progress was last seen.
    std::atomic<std::uint64_t> last_progress_ms { 0 };
    // Goes from false to true once, never back.
    std::atomic<bool> cancel { false };

    std::uint64_t elapsed_ms() const;
    bool canceled() const { return cancel.load(std::memory_order_relaxed); }
    void note_progress() { last_progress_ms.store(elapsed_ms(), std::memory_order_relaxed); }
};
using JobRef = std::shared_ptr<ConvertJob>;

// Without a job: success. A cancelled job: `canceled_text`. Otherwise the
// progress stamp moves to now. Any thread.
std::expected<void, std::string> job_checkpoint(ConvertJob* job);

// Writes the panic entry of the exception being handled; for the catch
// blocks of the workers.
void log_worker_panic();

// Runs `body` on a thread of its own and waits for it. An exception that
// escapes the body is written to the panic log and answered as
// `worker_panicked_text`; a thread the system refuses answers
// "cannot start a media worker: {reason}". Blocks the caller for the whole
// operation; never call it on the main thread.
template<class T> std::expected<T, std::string> run_media_worker(std::function<std::expected<T, std::string>()> body)
{
    // The outcome crosses the thread as its parts, never as a whole
    // std::expected assigned over another (libstdc++ 12 frees an error text
    // twice on such an assignment).
    struct Outcome {
        bool answered = false;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value {};
        std::string error;
    } outcome;
    try {
        std::thread worker([&] {
            try {
                auto got = body();
                if (!got)
                    outcome.error = std::move(got.error());
                else if constexpr (std::is_void_v<T>)
                    outcome.value = true;
                else
                    outcome.value.emplace(std::move(*got));
                outcome.answered = true;
            } catch (...) {
                log_worker_panic();
            }
        });
        worker.join();
    } catch (const std::system_error& error) {
        return std::unexpected("cannot start a media worker: " + std::string(error.what()));
    }
    if (!outcome.answered)
        return std::unexpected(std::string(worker_panicked_text));
    if (!outcome.value)
        return std::unexpected(std::move(outcome.error));
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*outcome.value);
}

}
