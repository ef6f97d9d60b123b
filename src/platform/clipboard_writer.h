#pragma once

// Putting files and images on the desktop clipboard. The program owns the
// clipboard selection afterwards and serves it until another program takes
// it. Main thread only (the toolkit's clipboard lives there).

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform {

class ClipboardWriter {
public:
    virtual ~ClipboardWriter() = default;
    // The files as a file list (a URI list and the file managers' copy
    // format), nothing else.
    virtual std::expected<void, std::string> set_files(const std::vector<std::filesystem::path>& files) = 0;
    // A PNG image; with `file`, the same copy also pastes as that file.
    virtual std::expected<void, std::string> set_png(std::string png, std::optional<std::filesystem::path> file) = 0;
};

std::unique_ptr<ClipboardWriter> make_linux_clipboard_writer();

}
