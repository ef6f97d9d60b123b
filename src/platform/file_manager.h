#pragma once

// Hands files and folders to the desktop's file manager and default
// applications: the file manager's bus interface first, the desktop's
// default handler for the folder when no file manager answers on the bus.
// Programs are always started with an argument vector, never through a
// shell, and a path is passed as a file URI, so it can never become an
// option of the started program.
//
// Any thread; each call returns once the request was handed over (at most
// the bus bound below), never waiting for the program it started.

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace orvane::platform {

// How long one call to the file manager on the bus may take.
inline constexpr std::chrono::milliseconds file_manager_call_bound { 2000 };

class FileManager {
public:
    virtual ~FileManager() = default;
    // Opens `folder` in the file manager. Falls back to the default handler
    // for folders; fails with the desktop's error text when neither serves.
    virtual std::expected<void, std::string> show_folder(const std::filesystem::path& folder) = 0;
    // Opens the folder holding `item` with the item selected; falls back to
    // opening the parent folder. The item need not exist.
    virtual std::expected<void, std::string> show_item(const std::filesystem::path& item) = 0;
    // Shows the file manager's properties of `item`. Fails when no file
    // manager answers on the bus: opening the folder instead would show
    // nothing of the file, so the caller shows what it knows of it.
    virtual std::expected<void, std::string> show_item_properties(const std::filesystem::path& item) = 0;
    // Opens the file with the default application for its content type.
    // Fails with the desktop's error text when none is set.
    virtual std::expected<void, std::string> open_default(const std::filesystem::path& file) = 0;
    // Whether the desktop would run the file as a program when it is opened
    // (an executable, a script, a desktop entry), judged by its content.
    virtual bool runs_as_program(const std::filesystem::path& file) = 0;
};

std::unique_ptr<FileManager> make_linux_file_manager();

}
