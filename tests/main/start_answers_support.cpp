#include "main/start_answers.h"

namespace orvane::testing {

StartCall answer_start_call(shell::InvokeRequest const& request, shell::InvokeResponder const& responder,
    std::string const& language, std::string const& theme)
{
    auto const& c = request.command;
    if (c == "app_theme") {
        responder.resolve("\"" + theme + "\"");
        return StartCall::other;
    }
    if (c == "get_settings") {
        responder.resolve(R"({"language":")" + language
            + R"(","video_capture_enabled":true,"save_slot":1,"save_dir_2":"/home/user/Pictures/Work"})");
        return StartCall::settings;
    }
    if (c == "list_library_subfolders") {
        responder.resolve("[]");
        return StartCall::sidebar;
    }
    if (c == "video_status") {
        responder.resolve(R"({"recording":false,"standby":false,"replay":false,"saving":false})");
        return StartCall::other;
    }
    if (c == "workspace_board_load" || c == "video_recovery_notices") {
        responder.resolve("[]");
        return StartCall::other;
    }
    if (c == "take_startup_notice") {
        responder.resolve("null");
        return StartCall::other;
    }
    if (c == "plugin:window|is_maximized") {
        responder.resolve("false");
        return StartCall::other;
    }
    return StartCall::none;
}

}
