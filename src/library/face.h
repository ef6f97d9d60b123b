#pragma once

// What peers may call of the library: a writer of a new library image (the
// capture save, the dock, the editor) hands it to the full-text index and the
// thumbnail cache; the editor asks where the library lies and what belongs to
// it; the capture names read which other application was in front. Types
// that cross: the players a capture name knows (player_kind.h), the save
// folder's path rules (save_folder.h), and what every writer of a new capture
// uses: the capture names with their free-name claim (capture_naming.h), the
// capture file writer (capture_file.h) and the save of a picture as a new
// capture (capture_save.h). Every function looks the library up at each call
// and answers as documented before it is managed.

#include "base/ui_language.h"
#include "commands/command_types.h"
#include "commands/state_registry.h"
#include "library/capture_file.h"
#include "library/capture_naming.h"
#include "library/capture_save.h"
#include "library/player_kind.h"
#include "library/save_folder.h"
#include "platform/foreground.h"
#include "platform/window_stack.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::library {

// Queues the saved image at `path` for the index pool (one thread)
// and returns at once; the file must be closed for
// writing. Does nothing before the library
// is managed. Any thread.
void index_saved_file(const commands::StateRegistry& states, std::string path);

// At the program's exit, before its background jobs are waited for: the
// library's own end (the index's recognition in hand stops before its next
// block of text, the files waiting are dropped, a backfill returns), so
// that the exit waits for no page being read. Later calls index nothing.
// Does nothing before the library is managed. Any thread.
void stop_library_work(const commands::StateRegistry& states);

// Makes the thumbnail of `path` again (after its file changed). Does nothing
// before the library is managed. Any thread; decodes on the library's own.
void refresh_thumbnail(const commands::StateRegistry& states, std::string_view path);

// The active save folder. Fails with "library not ready" before the library
// is managed, or with the folder resolution's text. Any thread.
std::expected<std::filesystem::path, std::string> library_save_dir(const commands::StateRegistry& states);

// Whether `path` lies in a folder the library shows; false before the library
// is managed. Any thread.
bool library_admits(const commands::StateRegistry& states, const std::filesystem::path& path);

// `path` is a library file: fails with "library not ready" before the library
// is managed, or with the text telling the user the file lies outside it.
// Any thread.
std::expected<void, std::string> admit_library_file(const commands::StateRegistry& states, const std::string& path);

// Every one of `paths` lies in a folder the library shows or was handed over
// by the user in this run (dropped on a window, chosen in a file dialog) under
// one of `tokens`: the one check of every path a page names. Fails with the
// text telling the user the first other path lies outside the library, or,
// before the library is managed, with "library not ready" unless every path
// was handed over. Any thread.
std::expected<void, std::string> admit_page_paths(
    const commands::StateRegistry& states, std::span<const std::string> paths, std::span<const std::string> tokens);
// The same for the forms a command's arguments take: a list of paths with
// optional tokens, one path with an optional token.
std::expected<void, std::string> admit_page_paths(const commands::StateRegistry& states,
    std::span<const std::string> paths, const std::optional<std::vector<std::string>>& tokens);
std::expected<void, std::string> admit_page_path(
    const commands::StateRegistry& states, const std::string& path, const std::optional<std::string>& token);
// The same over a command's application handle: "library not ready" without
// its registry.
std::expected<void, std::string> admit_page_paths(const commands::AppHandle& app,
    std::span<const std::string> paths, const std::optional<std::vector<std::string>>& tokens);
std::expected<void, std::string> admit_page_path(
    const commands::AppHandle& app, const std::string& path, const std::optional<std::string>& token);

// `path` is exactly the file a save dialog chose under `token`: the check of
// a file a page asks to have written outside the library (an export), which
// no hand-over admits. Fails with the text telling the user a file can be
// saved only where the save dialog chose. Any thread.
std::expected<void, std::string> admit_save_target(
    const commands::AppHandle& app, const std::string& path, const std::optional<std::string>& token);

// Whether a file name given in `folder` is in use somewhere else that a new
// file of that name would meet (an old version the folder sync keeps of a
// replaced file): worth a line in the diagnostics, never another name. The
// owner of that somewhere sets the one check when its module fills; before
// that, or with an empty check, the answer is no. The names are claimed on
// any thread, from places that carry no registry, so the check is the
// process's. Any thread; the check runs on the caller's and blocks on what
// it reads.
using NameInUseCheck = std::function<bool(const std::filesystem::path& folder, std::string_view file_name)>;
void set_name_in_use_check(NameInUseCheck check);
bool name_in_use_elsewhere(const std::filesystem::path& folder, std::string_view file_name);

// The language the library's texts follow; null before the library is
// managed. The flag lives as long as the library. Any thread.
const base::UiLanguageFlag* library_language(const commands::StateRegistry& states);

// The stashed copy's path of a board entry, or `path` itself when it has
// none or before the library is managed. Any thread.
std::filesystem::path resolve_with_stash(const commands::StateRegistry& states, std::string_view path);

// The application a capture is named after (see the foreground tracker):
// its executable's file name in ASCII lower case, its window's title and the
// owning process (0 when unknown).
struct RenameSource {
    std::string exe_file;
    std::string title;
    std::uint32_t pid = 0;
};
// None when no window is known or before the tracker is managed. Any thread;
// asks the window system.
std::optional<RenameSource> smart_rename_source(const commands::StateRegistry& states);

// The title of `window` as the tracker reads it; empty when unknown or before
// the tracker is managed. Any thread.
std::string window_title(const commands::StateRegistry& states, platform::WindowHandle window);

// The number of processes other than `own_pid` that show at least one
// top-level window and whose executable is a player of `kind` (never
// counting PlayerKind::other). A process whose executable cannot be read is
// not counted; a failed listing counts 0. Any thread.
std::uint32_t enum_foreign_windows(platform::WindowStack& windows, PlayerKind kind, std::uint32_t own_pid);

}
