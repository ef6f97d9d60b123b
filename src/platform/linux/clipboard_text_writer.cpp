#include "platform/clipboard_text_writer.h"

#include <gtk/gtk.h>

namespace orvane::platform {

namespace {

    class GtkClipboardTextWriter final : public ClipboardTextWriter {
    public:
        std::expected<void, std::string> set_text(const std::string& text) override
        {
            GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
            if (!clipboard)
                return std::unexpected(std::string("The native clipboard is not accessible"));
            gtk_clipboard_set_text(clipboard, text.data(), gint(text.size()));
            // Kept by a clipboard manager after the program ends.
            gtk_clipboard_set_can_store(clipboard, nullptr, 0);
            return {};
        }
    };

}

std::unique_ptr<ClipboardTextWriter> make_linux_clipboard_text_writer()
{
    return std::make_unique<GtkClipboardTextWriter>();
}

}
