#pragma once

// Reading the text on the desktop clipboard, whoever owns it (this program
// included). Main thread only (the toolkit's clipboard lives there).

#include <chrono>
#include <memory>
#include <string>

namespace orvane::platform {

class ClipboardText {
public:
    virtual ~ClipboardText() = default;
    // The clipboard's text as UTF-8; "" when it holds none, when its owner
    // does not answer within `bound`, or when the text cannot be converted.
    // Never fails. Events of the main loop are handled while it waits.
    virtual std::string read_text(std::chrono::milliseconds bound) = 0;
};

std::unique_ptr<ClipboardText> make_linux_clipboard_text();

}
