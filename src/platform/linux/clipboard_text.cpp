#include "platform/clipboard_text.h"

#include <gtk/gtk.h>

namespace orvane::platform {

namespace {

    // One request's answer; shared with the toolkit's callback, which may
    // come after the reader stopped waiting.
    struct Answer {
        bool done = false;
        bool abandoned = false;
        std::string text;
    };

    void received(GtkClipboard*, const gchar* text, gpointer data)
    {
        auto* answer = static_cast<Answer*>(data);
        if (answer->abandoned) {
            delete answer;
            return;
        }
        if (text)
            answer->text = text;
        answer->done = true;
    }

    class GtkClipboardText final : public ClipboardText {
    public:
        std::string read_text(std::chrono::milliseconds bound) override
        {
            GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
            if (!clipboard)
                return {};
            auto* answer = new Answer;
            gtk_clipboard_request_text(clipboard, received, answer);
            // The owner answers through the main loop, so the wait runs it
            // instead of blocking it; a timer wakes the loop at the bound.
            const gint64 until_us = g_get_monotonic_time() + gint64(bound.count()) * 1000;
            guint wake = g_timeout_add(20, [](gpointer) { return gboolean(G_SOURCE_CONTINUE); }, nullptr);
            while (!answer->done && g_get_monotonic_time() < until_us)
                g_main_context_iteration(nullptr, TRUE);
            g_source_remove(wake);
            if (!answer->done) {
                answer->abandoned = true; // the late callback frees it
                return {};
            }
            std::string text = std::move(answer->text);
            delete answer;
            return text;
        }
    };

}

std::unique_ptr<ClipboardText> make_linux_clipboard_text() { return std::make_unique<GtkClipboardText>(); }

}
