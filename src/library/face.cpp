#include "library/face.h"

#include "settings/face.h"

#include "library/changes.h"
#include "library/foreground.h"
#include "library/library.h"
#include "library/recognition_slot.h"

#include <algorithm>

namespace orvane::library {

void note_library_change(const commands::StateRegistry& states, const std::filesystem::path& path)
{
    if (auto* changes = states.get<LibraryChanges>())
        changes->note(path);
}

void add_library_file(const commands::StateRegistry& states, std::string path)
{
    note_library_change(states, path);
    index_saved_file(states, std::move(path));
}

void index_saved_file(const commands::StateRegistry& states, std::string path)
{
    if (auto* library = states.get<Library>())
        library->spawn_index_file(std::move(path));
}

void set_change_listener(const commands::StateRegistry& states, ChangeListener listener)
{
    if (auto* changes = states.get<LibraryChanges>())
        changes->set_listener(std::move(listener));
}

void set_text_recognition(const commands::StateRegistry& states, TextRecognition recognition)
{
    if (auto* slot = states.get<RecognitionSlot>())
        slot->set(std::move(recognition));
}

void stop_library_work(const commands::StateRegistry& states)
{
    if (auto* library = states.get<Library>())
        library->jobs().stop();
}

void refresh_thumbnail(const commands::StateRegistry& states, std::string_view path)
{
    if (auto* library = states.get<Library>())
        library->thumbnails().refresh_thumbnail(path);
}

std::expected<std::filesystem::path, std::string> library_save_dir(const commands::StateRegistry& states)
{
    auto* library = states.get<Library>();
    if (!library)
        return std::unexpected(std::string("library not ready"));
    return library->save_dir();
}

bool library_admits(const commands::StateRegistry& states, const std::filesystem::path& path)
{
    auto* library = states.get<Library>();
    return library && library->admits(path);
}

std::expected<void, std::string> admit_library_file(const commands::StateRegistry& states, const std::string& path)
{
    auto* library = states.get<Library>();
    if (!library)
        return std::unexpected(std::string("library not ready"));
    return library->admit({ &path, 1 });
}

std::expected<void, std::string> admit_page_paths(
    const commands::StateRegistry& states, std::span<const std::string> paths, std::span<const std::string> tokens)
{
    HandOver hand_over { states.get<shell::HandedPaths>(), tokens };
    auto* library = states.get<Library>();
    if (library)
        return library->admit(paths, hand_over);
    // What the user handed over needs no library to be admitted.
    bool const handed = hand_over.handed
        && std::all_of(paths.begin(), paths.end(), [&](const std::string& path) { return hand_over.handed->covers(tokens, path); });
    if (!handed)
        return std::unexpected(std::string("library not ready"));
    return {};
}

std::expected<void, std::string> admit_page_paths(const commands::StateRegistry& states,
    std::span<const std::string> paths, const std::optional<std::vector<std::string>>& tokens)
{
    return admit_page_paths(states, paths, tokens ? std::span<const std::string>(*tokens) : std::span<const std::string>());
}

std::expected<void, std::string> admit_page_path(
    const commands::StateRegistry& states, const std::string& path, const std::optional<std::string>& token)
{
    return admit_page_paths(states, { &path, 1 }, token ? std::span<const std::string>(&*token, 1) : std::span<const std::string>());
}

std::expected<void, std::string> admit_page_paths(const commands::AppHandle& app,
    std::span<const std::string> paths, const std::optional<std::vector<std::string>>& tokens)
{
    if (!app.states)
        return std::unexpected(std::string("library not ready"));
    return admit_page_paths(*app.states, paths, tokens);
}

std::expected<void, std::string> admit_page_path(
    const commands::AppHandle& app, const std::string& path, const std::optional<std::string>& token)
{
    if (!app.states)
        return std::unexpected(std::string("library not ready"));
    return admit_page_path(*app.states, path, token);
}

std::expected<void, std::string> admit_save_target(
    const commands::AppHandle& app, const std::string& path, const std::optional<std::string>& token)
{
    auto* handed = app.states ? app.states->get<shell::HandedPaths>() : nullptr;
    if (handed && token && handed->admits_save_target(*token, path))
        return {};
    bool const english = app.states && settings::ui_english(*app.states);
    return std::unexpected(std::string(english ? "The file can be saved only where the save dialog chose"
                                               : "保存ダイアログで選んだ場所にだけ保存できます"));
}

const base::UiLanguageFlag* library_language(const commands::StateRegistry& states)
{
    auto* library = states.get<Library>();
    return library ? &library->language() : nullptr;
}

std::filesystem::path resolve_with_stash(const commands::StateRegistry& states, std::string_view path)
{
    auto* library = states.get<Library>();
    return library ? library->board().resolve_with_stash(path) : std::filesystem::path(path);
}

std::optional<RenameSource> smart_rename_source(const commands::StateRegistry& states)
{
    auto* tracker = states.get<ForegroundTracker>();
    auto source = tracker ? tracker->smart_rename_source() : std::nullopt;
    if (!source)
        return std::nullopt;
    return RenameSource { source->info.exe_file, source->info.title, source->pid };
}

std::string window_title(const commands::StateRegistry& states, platform::WindowHandle window)
{
    auto* tracker = states.get<ForegroundTracker>();
    return tracker ? tracker->window_title(window) : std::string();
}

}
