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

// What one copy of the clipboard history's offers: its plain text, a rich
// copy's markup, copied files; an empty field is not offered.
struct ClipboardOffer {
    std::optional<std::string> text;
    std::optional<std::string> html;
    std::vector<std::filesystem::path> files;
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
    // The text as every text target, the markup as "text/html", the files
    // as a file list (a URI list and the file managers' copy format).
    virtual std::expected<void, std::string> set_offer(ClipboardOffer offer) = 0;
    // Offers what the program put on the clipboard on the primary selection
    // too, for as long as the clipboard holds it (terminals paste that one
    // with Shift+Insert). Fails when another program owns the clipboard.
    virtual std::expected<void, std::string> mirror_to_primary() = 0;
};

std::unique_ptr<ClipboardWriter> make_linux_clipboard_writer();

}
