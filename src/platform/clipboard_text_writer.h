#pragma once

// Putting plain text on the desktop clipboard as an ordinary copy, which
// clipboard histories record like any other. Main thread only (the
// toolkit's clipboard lives there).

#include <expected>
#include <memory>
#include <string>

namespace orvane::platform {

class ClipboardTextWriter {
public:
    virtual ~ClipboardTextWriter() = default;
    // UTF-8 text; the program serves it until another program takes the clipboard.
    virtual std::expected<void, std::string> set_text(const std::string& text) = 0;
};

std::unique_ptr<ClipboardTextWriter> make_linux_clipboard_text_writer();

}
