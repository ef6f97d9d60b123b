#pragma once

// Renaming files in batches with one level of undo. A batch is checked
// whole before any file is touched, then renamed in two phases through fresh
// temporary names, so names can be swapped or shifted inside one batch. A
// journal written before the first phase lets the next start put back every
// file a crash left under a temporary name. One batch runs at a time; no
// rename ever replaces an existing file.

#include "commands/records.generated.h"
#include "library/library.h"
#include "shell/taskbar_progress.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::library {

using commands::RenamePair;
using commands::RenameResult;

struct RenameProgress {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};

class Renamer {
public:
    // `journal` is the journal file's path (in the local data folder; none:
    // no journal is kept). `progress` receives the thinned "batch-progress"
    // steps; `taskbar` every step of a batch.
    Renamer(std::optional<std::filesystem::path> journal, std::function<void(RenameProgress)> progress,
        shell::TaskbarLink taskbar = {});

    // The page's pairs: `to` must be a bare file name (no separator, not "."
    // or ".."), `from` a file the library admits. Records the batch for undo.
    std::expected<RenameResult, std::string> rename_files(Library& library, const std::vector<RenamePair>& items);
    // Applies the reverse of the last recorded batch; "There is nothing to
    // undo" (bilingual) when there is none. The slot is used up either way.
    std::expected<RenameResult, std::string> undo_last(Library& library);
    bool has_undo() const;

    // The engine: (source, target) pairs.
    std::expected<RenameResult, std::string> apply(Library& library,
        const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& pairs, bool record);

    // At start: every file the journal lists under its temporary name goes
    // back to its source (or, when that is taken, to its target, else to a
    // free name beside it); then the journal goes. Answers the files put back.
    std::size_t recover();

    // Asked of each new name (its folder, the name) before a batch runs;
    // its answer changes nothing, the check itself logs a reuse.
    void set_name_check(std::function<bool(const std::filesystem::path&, std::string_view)> check);

private:
    std::optional<std::filesystem::path> m_journal;
    std::function<void(RenameProgress)> m_progress;
    shell::TaskbarLink m_taskbar;
    std::mutex m_batch_mutex; // one batch at a time
    mutable std::mutex m_undo_mutex;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> m_undo; // (current, original)
    std::function<bool(const std::filesystem::path&, std::string_view)> m_name_check;
};

}
