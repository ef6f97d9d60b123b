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

// Whether a text is marked private: password managers' hint, which keeps it
// out of clipboard histories (ours and others').
enum class TextPrivacy {
    none,
    ordinary,
    secret,
};

class ClipboardWriter {
public:
    virtual ~ClipboardWriter() = default;
    // The files as a file list (a URI list and the file managers' copy
    // format), nothing else.
    virtual std::expected<void, std::string> set_files(const std::vector<std::filesystem::path>& files) = 0;
    // A PNG image; with `file`, the same copy also pastes as that file.
    virtual std::expected<void, std::string> set_png(std::string png, std::optional<std::filesystem::path> file) = 0;
    // A UTF-8 text as every text target; a secret one also carries the
    // private-content hint ("x-kde-passwordManagerHint" = "secret").
    virtual std::expected<void, std::string> set_text(std::string text, TextPrivacy privacy) = 0;
};

std::unique_ptr<ClipboardWriter> make_linux_clipboard_writer();

}
