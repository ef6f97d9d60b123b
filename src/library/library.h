#pragma once

// The library's shared state, one per process: the save-folder resolution,
// the board and stash, the thumbnail cache, the full-text index and the
// folder watcher, and the jobs (index, debounce and pruning threads) that
// must end before any of them goes (index work through a bounded pool). Other subsystems reach it through
// library/face.h and the command table.

#include "base/process_folder.h"
#include "base/threads.h"
#include "base/ui_language.h"
#include "library/board.h"
#include "library/index.h"
#include "library/index_pool.h"
#include "library/thumbnails.h"
#include "library/watcher.h"
#include "platform/folders.h"
#include "platform/image_codec.h"
#include "platform/video_frames.h"
#include "settings/face.h"
#include "shell/handed_paths.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvane::library {

// The folder of this process's drag icons in the temporary folder: the
// prefix, followed by the process id.
inline constexpr std::string_view drag_icon_folder_prefix = "orvane_dragicons_";

struct LibraryServices {
    const platform::Folders* folders = nullptr;
    // The save-folder fields of the current settings.
    std::function<settings::SaveFolderFields()> save_fields;
    // The UI language; read when a text is produced.
    std::function<const base::UiLanguageFlag&()> language;
    // Bumps the library revision and sends "library-changed".
    std::function<void()> bump_rev;
    const platform::ImageCodec* codec = nullptr;
    const platform::VideoFrames* video = nullptr; // null: video thumbnails are placeholders
    Recognizer* recognizer = nullptr;
    // Sends an event to every page.
    std::function<void(std::string_view event, std::string payload_json)> emit;
};

// Paths the user handed over, with the tokens a page brought back for them.
struct HandOver {
    const shell::HandedPaths* handed = nullptr; // none: nothing was handed over
    std::span<const std::string> tokens;
};

class Library {
public:
    // How long the library's end waits for its jobs once it stopped them.
    static constexpr std::chrono::milliseconds default_jobs_wait { 10'000 };

    // Every pointer of `services` must outlive the library. A job still
    // running at the end of its wait returns from the call it is in (a
    // recognition the stop asked to end, a decode) and then calls no
    // service again.
    explicit Library(LibraryServices services, std::chrono::milliseconds jobs_wait = default_jobs_wait);
    // Stops the jobs and waits (boundedly) for the running ones; one still
    // running then keeps what it uses of the library until it ends.
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    std::expected<std::filesystem::path, std::string> save_dir() const;
    const base::UiLanguageFlag& language() const;
    void bump_rev() const;
    const platform::ImageCodec& codec() const;
    void emit(std::string_view event, std::string payload_json) const;
    const platform::Folders& folders() const;
    const std::optional<std::filesystem::path>& local_data() const;

    Board& board();
    Thumbnails& thumbnails();
    CaptureIndex& index();
    LibraryWatcher& watcher();
    base::TaskGroup& jobs();
    // This process's drag icons; removed with the library.
    base::ProcessFolder& drag_icons();

    // Queues a saved image for the index pool; returns at once.
    void spawn_index_file(std::string path);
    void index_forget_path(const std::string& path);
    // Opens the index in the local data folder; "app local data dir: " and
    // the reason when that cannot be found.
    std::expected<void, std::string> open_index();
    // Backfills the active save folder through the index pool and bumps the
    // revision when anything was newly indexed; returns when that is done.
    void backfill();

    // Whether a page may name `path` for reading, moving or deleting: it is
    // absolute and lies in one of the save folders (links resolved; a folder
    // of the system's own never counts) or is on the board.
    bool admits(const std::filesystem::path& path) const;
    // The refusal text for a path that is not admitted.
    std::string outside_text(const std::string& path) const;
    // Every one of `paths` is admitted, or was handed over by the user under
    // one of `hand_over`'s tokens; else the refusal text of the first that is
    // neither (a copy: it outlives the caller's arguments).
    std::expected<void, std::string> admit(std::span<const std::string> paths, HandOver hand_over = {}) const;

private:
    // The state the jobs use, held apart so that the group can keep it for
    // a job that outlives the library's wait.
    struct Core;

    std::shared_ptr<Core> m_core;
    std::chrono::milliseconds m_jobs_wait;
};

}
