#pragma once

// Opens URLs, files and folders with the desktop's default handlers. The
// handler is started with an argument list, never through a shell.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace orvane::platform {

class Opener {
public:
    virtual ~Opener() = default;

    // Opens `url` (an absolute URI) with its scheme's default handler. Fails
    // with the desktop's error text when the URI is malformed or no handler
    // is set. Any thread; returns once the handler was started.
    virtual std::expected<void, std::string> open_url(std::string_view url) = 0;
    // Opens a file or folder with the default application for its type.
    virtual std::expected<void, std::string> open_path(const std::filesystem::path& path) = 0;
    // Shows the folder holding `path` with the item selected when the file
    // manager offers that, otherwise opens the folder. Fails when `path` does
    // not exist.
    virtual std::expected<void, std::string> reveal_in_folder(const std::filesystem::path& path) = 0;
};

std::unique_ptr<Opener> make_linux_opener();

}
