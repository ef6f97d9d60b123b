#include "video/editor_commands.h"

#include "base/logs.h"
#include "commands/events.generated.h"
#include "commands/owner_13.generated.h"
#include "library/face.h"
#include "settings/face.h"
#include "shell/shell.h"
#include "shell/window_labels.h"
#include "video/editor_desk.h"
#include "video/editor_window.h"
#include "video/face.h"

namespace orvane::video {

namespace {

    EditorServices editor_services(EditorCommandInputs in, std::shared_ptr<VideoEngine> engine)
    {
        auto* states = &in.states;
        auto* events = &in.events;
        auto* shell = in.shell;
        const auto* folders = &in.folders;
        EditorServices services;
        services.desk = make_shell_editor_desk(*in.shell, in.manager, in.screens, in.states);
        services.geom_file = [folders]() -> std::optional<fs::path> {
            auto data = folders->local_data();
            if (!data)
                return std::nullopt;
            return *data / editor_geom_file_name;
        };
        services.english = [states] { return settings::ui_english(*states); };
        services.theme = [states] {
            auto now = settings::settings_now(*states);
            return now ? now->theme : std::string("auto");
        };
        services.recording_active = [states] {
            auto* recorder = editor_recorder_seams(*states);
            return recorder && recorder->recording_active && recorder->recording_active();
        };
        services.last_recording_center = [states]() -> std::optional<std::pair<double, double>> {
            auto* recorder = editor_recorder_seams(*states);
            auto area = recorder && recorder->last_recorded_area ? recorder->last_recorded_area() : std::nullopt;
            if (!area)
                return std::nullopt;
            return std::pair { area->x + area->width / 2.0, area->y + area->height / 2.0 };
        };
        services.probe = [states, engine](const fs::path& path) -> std::expected<EditorServices::VideoSize, std::string> {
            if (auto admitted = library::admit_library_file(*states, path.string()); !admitted)
                return std::unexpected(admitted.error());
            auto probed = engine->probes.probe(path, engine->english());
            if (!probed)
                return std::unexpected(probed.error());
            return EditorServices::VideoSize { probed->first.width, probed->first.height, probed->second };
        };
        // The page plays the file through the local-file scheme, which serves
        // only the folders opened to it: the folder of a library video.
        services.admit_preview = [states, shell](const fs::path& path) {
            if (library::admit_library_file(*states, path.string()))
                (void)shell->allow_local_root(path.parent_path().string());
        };
        services.emit_open = [events](const EditorTarget& target) {
            commands::emit(*events, commands::event::video_editor_open, commands::EditorTarget { target.path, target.mode });
        };
        services.emit_hidden = [events] { commands::emit(*events, commands::event::video_editor_hidden); };
        services.log = [](std::string_view line) { base::geom_log(line); };
        return services;
    }

}

void fill_editor_commands(commands::ModuleFill& fill, EditorCommandInputs in, std::shared_ptr<VideoEngine> engine)
{
    if (!in.shell)
        return;
    using commands::Result;
    auto editor = std::make_shared<EditorWindow>(editor_services(in, std::move(engine)));
    fill.state(editor);
    // A close from the frame or Alt+F4 hides the window; it is never destroyed.
    in.shell->add_window_event_handler([weak = std::weak_ptr(editor)](std::string_view label, shell::WindowEventKind kind) {
        if (label != shell::video_editor_label || kind != shell::WindowEventKind::close_requested)
            return shell::WindowEventResponse::none;
        if (auto editor = weak.lock())
            editor->hide("close requested");
        return shell::WindowEventResponse::prevent_default;
    });
    ORVANE_BODY(fill, open_video_editor) = [editor](commands::OpenVideoEditorArgs&& a) -> Result<void> {
        return editor->open(a.path, a.mode, a.saved_later.value_or(false));
    };
    ORVANE_BODY(fill, close_video_editor) = [editor](commands::CloseVideoEditorArgs&&) -> Result<void> {
        editor->hide("close button");
        return {};
    };
    ORVANE_BODY(fill, video_editor_target) = [editor]() -> Result<std::optional<commands::EditorTarget>> {
        auto target = editor->target();
        if (!target)
            return std::optional<commands::EditorTarget> {};
        return std::optional<commands::EditorTarget> { commands::EditorTarget { target->path, target->mode } };
    };
    ORVANE_BODY(fill, video_editor_fit_video) = [editor](commands::VideoEditorFitVideoArgs&& a) -> Result<void> {
        editor->fit_video(a.video_w, a.video_h, a.chrome_w, a.chrome_h);
        return {};
    };
    ORVANE_BODY(fill, video_editor_fit_height) = [editor](commands::VideoEditorFitHeightArgs&& a) -> Result<void> {
        editor->fit_height(a.extra);
        return {};
    };
    ORVANE_BODY(fill, video_editor_start_resize) = [editor](commands::VideoEditorStartResizeArgs&& a) -> Result<void> {
        return editor->start_resize(a.edge);
    };
}

}
