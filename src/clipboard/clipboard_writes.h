#pragma once

// The program's own clipboard writes: its own texts (announced first, so the
// monitor skips them), secret values (marked private, so no history keeps
// them, and cleared again later when still there), and the timed clear.
// Any thread: the access functions carry the write to the toolkit's thread.

#include "base/ui_language.h"
#include "clipboard/own_writes.h"
#include "platform/clipboard_writer.h"

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace orvane::clipboard {

struct ClipboardAccess {
    std::function<std::expected<void, std::string>(std::string, platform::TextPrivacy)> write_text;
    // The clipboard's text; none when it holds none or cannot be read.
    std::function<std::optional<std::string>()> read_text;
};

class ClipboardWrites {
public:
    ClipboardWrites(ClipboardAccess access, OwnWrites& own, const base::UiLanguageFlag& language);

    // Announces the text as the program's own, then writes it; failures are
    // dropped (the callers have no one to tell).
    void set_own_text(const std::string& text);
    // A text the monitor records like any copy; the writer's error text.
    std::expected<void, std::string> set_text(const std::string& text);
    // A template value: with `secret` it carries the private-content mark
    // and its digest is kept for clear_secret. The error names what failed.
    std::expected<void, std::string> set_secret_text(const std::string& text, bool secret);
    // Empties the clipboard when it still holds the last secret written;
    // whether it did. The digest is used up.
    bool clear_secret();
    // After `seconds`, empties the clipboard if it still holds `text`;
    // 0 starts nothing. A detached thread of its own.
    void schedule_clear(std::string text, std::uint32_t seconds);

private:
    ClipboardAccess m_access;
    OwnWrites& m_own;
    const base::UiLanguageFlag& m_language;
    std::mutex m_mutex;
    std::optional<std::array<std::uint8_t, 32>> m_secret_digest;
};

}
