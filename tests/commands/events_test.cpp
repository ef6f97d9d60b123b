// Events as pages receive them: the row's name and its payload as JSON text,
// whatever kind the payload is.

#include "commands/events.generated.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::commands {
namespace {

    struct Sent {
        std::string window;
        std::string event;
        std::string payload;
        bool operator==(const Sent&) const = default;
    };

    struct RecordingSink {
        std::vector<Sent> sent;
        void emit(std::string_view event, std::string payload) { sent.push_back({ "", std::string(event), payload }); }
        void emit_to(std::string_view window, std::string_view event, std::string payload)
        {
            sent.push_back({ std::string(window), std::string(event), payload });
        }
    };

    TEST(Events, PayloadsGoOutAsTheirJson)
    {
        RecordingSink sink;
        emit(sink, event::save_slot_changed, 3u);
        emit(sink, event::effective_theme, "dark \"night\"");
        emit(sink, event::video_stopped, std::nullopt);
        emit(sink, event::video_stopped, std::optional<std::string>("/rec/a.mp4"));
        emit(sink, event::synth_escape);
        emit(sink, event::video_saved_later, { .path = "/rec/b.mp4", .after_stop = true });
        emit(sink, event::video_save_progress, { .id = 7, .percent = std::nullopt, .done = false });
        emit_to(sink, "main", event::tray_quit_requested, 12u);
        EXPECT_EQ(sink.sent,
            (std::vector<Sent> {
                { "", "save-slot-changed", "3" },
                { "", "effective-theme", R"("dark \"night\"")" },
                { "", "video-stopped", "null" },
                { "", "video-stopped", R"("/rec/a.mp4")" },
                { "", "synth-escape", "null" },
                { "", "video-saved-later", R"({"path":"/rec/b.mp4","afterStop":true})" },
                { "", "video-save-progress", R"({"id":7,"percent":null,"done":false})" },
                { "main", "tray-quit-requested", "12" },
            }));
    }

}
}
