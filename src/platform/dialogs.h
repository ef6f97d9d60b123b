#pragma once

// Native file choosers and message dialogs. Every call runs on the main
// thread and returns at once; the answer arrives later through `done`, on
// the main thread, exactly once.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions; // without the dot: "png"; "*" for any
};

enum class FileChoice {
    none,
    open_file,
    open_files,
    open_folder,
    open_folders,
    save_file,
};

struct FileDialogOptions {
    FileChoice choice = FileChoice::open_file;
    std::string title;
    std::vector<FileFilter> filters;
    std::optional<std::string> default_path; // a folder, or a file to preselect or name
    bool can_create_folders = true;
};

enum class MessageKind { none, info, warning, error };

struct MessageOptions {
    std::string title;
    std::string message;
    MessageKind kind = MessageKind::info;
    // Button labels, the affirmative one first (it is placed rightmost and
    // answers Enter). One button makes a plain notice.
    std::vector<std::string> buttons { "OK" };
};

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // The chosen paths (one for the single choices), or nothing when the user
    // cancelled.
    using FileDone = std::function<void(std::optional<std::vector<std::string>>)>;
    virtual void choose_files(const FileDialogOptions& options, FileDone done) = 0;

    // The index into `buttons` of the button pressed, or nothing when the
    // dialog was closed without one.
    using MessageDone = std::function<void(std::optional<std::size_t>)>;
    virtual void show_message(const MessageOptions& options, MessageDone done) = 0;
};

std::unique_ptr<Dialogs> make_linux_dialogs();

}
