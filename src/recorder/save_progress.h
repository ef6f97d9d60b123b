#pragma once

// The notice of a recording being saved: nothing for a save that ends within
// a second; after that one "saving" announcement, a whole percentage whenever
// it changes while the parts are joined and the microphone merged (never
// 100), and one final "done". The taskbar button mirrors the percentage.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace orvane::recorder {

struct SaveProgress {
    std::uint64_t id = 0;
    std::optional<std::uint32_t> percent;
    bool done = false;
    bool operator==(const SaveProgress&) const = default;
};

enum class SaveStage {
    join,
    microphone,
};

// The percentage of `done` of `total` units in `stage`: the join spans 0-100
// alone, 0-40 when a microphone merge follows; the merge spans 40-100. Capped
// at 99; a total of 0 gives the stage's start.
std::uint32_t save_percent(SaveStage stage, std::uint64_t done, std::uint64_t total, bool has_mic);

// The owner's handle. Dropping it ends the notice ("done" when it was shown)
// and wakes the delay thread. Reports come from the thread that started it.
class SaveProgressNotice {
public:
    using Callback = std::function<void(const SaveProgress&)>;
    // Starts the delay thread (`delay`: 1 s) and makes this the current
    // thread's notice. `mirror` (may be empty) gets each new percentage, for
    // the taskbar's bar, shown or not.
    SaveProgressNotice(Callback callback, std::function<void(std::uint32_t percent)> mirror = {},
        std::chrono::milliseconds delay = std::chrono::seconds(1));
    ~SaveProgressNotice();
    SaveProgressNotice(const SaveProgressNotice&) = delete;
    SaveProgressNotice& operator=(const SaveProgressNotice&) = delete;

    void set_has_mic(bool has_mic);
    std::uint64_t id() const;

    struct Record;

private:
    std::shared_ptr<Record> m_record;
};

// `report_save_progress`: a step of the current thread's save; nothing when
// the thread has no notice or it ended.
void report_save_progress(SaveStage stage, std::uint64_t done, std::uint64_t total);
// Whether the current thread's save merges a microphone (the join's share
// of the bar depends on it); nothing when the thread has no notice.
void set_save_has_mic(bool has_mic);

}
