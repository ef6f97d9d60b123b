#include "image/save/editing_commands.h"

#include "base/logs.h"
#include "commands/owner_9.generated.h"
#include "image/face.h"
#include "image/save/edited_save.h"
#include "image/save/edits_store.h"
#include "image/image_commands.h"
#include "image/save/format_convert.h"
#include "library/face.h"
#include "settings/face.h"
#include "windowing/face.h"

#include <chrono>

namespace orvane::image::save {

namespace {

    using commands::Result;

    // What the editing commands share for the life of the process.
    struct EditingState {
        EditedCopies copies;
        EditorOpenings openings;
        std::unique_ptr<EditsStore> edits;
    };

    struct Context {
        EditingInputs in;
        std::shared_ptr<EditingState> state;

        std::function<void(const std::string&)> refresh_thumbnail() const
        {
            return [this](const std::string& path) { library::refresh_thumbnail(in.states, path); };
        }
        std::function<void()> bump_rev() const
        {
            return [this] { in.effects.call(settings::effect::bump_library_rev); };
        }
        std::function<void(std::string)> index_file() const
        {
            return [this](std::string path) { library::index_saved_file(in.states, std::move(path)); };
        }
        std::expected<fs::path, std::string> save_dir() const { return library::library_save_dir(in.states); }
        bool in_library(const fs::path& path, const std::optional<std::string>& token) const
        {
            return library::admit_page_path(in.states, library::path_text(path), token).has_value();
        }
    };

    std::tm local_now(const platform::Clock& clock)
    {
        std::time_t seconds = std::chrono::system_clock::to_time_t(clock.wall_now());
        std::tm local {};
        localtime_r(&seconds, &local);
        return local;
    }

    EditedSaveServices save_services(const Context& c)
    {
        return {
            .in_library = [&c](const fs::path& path, const std::optional<std::string>& token) { return c.in_library(path, token); },
            .active_save_dir = [&c] { return c.save_dir(); },
            .file_name_pattern =
                [&c] {
                    auto record = settings::settings_now(c.in.states);
                    return record ? record->file_name_pattern : std::string();
                },
            .local_time = [&c] { return local_now(c.in.clock); },
            .refresh_thumbnail = c.refresh_thumbnail(),
            .bump_library_rev = c.bump_rev(),
            .index_file = c.index_file(),
            .save_as_capture =
                [&c](const RgbaImage& image, const std::optional<std::string>& source) -> std::expected<fs::path, std::string> {
                library::SaveContext context {
                    .settings = [&c] { return settings::settings_or_defaults(c.in.states); },
                    .folders = &c.in.folders,
                    .clock = &c.in.clock,
                    .bump_library_rev = c.bump_rev(),
                    .index_file = c.index_file(),
                };
                // A dock card edited and saved keeps the name its card had.
                auto name = source ? windowing::dock_edit_label(c.in.states, *source) : std::nullopt;
                auto saved = library::save_capture_image(context, image, name);
                if (!saved)
                    return std::unexpected(saved.error());
                return saved->path;
            },
            .replaced =
                [&c](const std::string& path, const std::optional<std::string>& before) {
                    c.state->edits->follow_own_write(path, before);
                },
            .copies = &c.state->copies,
            .openings = &c.state->openings,
        };
    }

}

void fill_editing_commands(commands::ModuleFill& fill, EditingInputs in)
{
    auto state = std::make_shared<EditingState>();
    state->edits = std::make_unique<EditsStore>(
        [&folders = in.folders]() -> std::expected<fs::path, std::string> {
            auto local = folders.local_data();
            if (!local)
                return std::unexpected("Failed to resolve app local data dir: " + local.error());
            return *local / "edits";
        },
        [](std::string_view line) { base::geom_log(line); });
    fill.state(state);
    auto c = std::make_shared<Context>(Context { in, state });

    ORVANE_BODY(fill, save_edited_image) = [c](commands::SaveEditedImageArgs&& args) -> Result<std::string> {
        EditedSaveRequest request {
            .base64_png = std::move(args.base64_png),
            .overwrite_path = std::move(args.overwrite_path),
            .as_copy = args.as_copy.value_or(false),
            .dedupe_if_exists = args.dedupe_if_exists.value_or(false),
            .as_new_capture = args.as_new_capture.value_or(false),
            .source_path = std::move(args.source_path),
            .animated_copy = args.animated_copy.value_or(false),
            .open_token = std::move(args.open_token),
        };
        return save_edited_image(save_services(*c), request);
    };
    ORVANE_BODY(fill, open_editor_image) = [c](commands::OpenEditorImageArgs&& args) -> Result<commands::EditorImage> {
        const fs::path requested { args.path };
        bool granted = args.open_token && c->state->openings.admits(requested, *args.open_token);
        // Else a library or board file, or one the user dropped (its hand-over's token).
        if (!granted) {
            if (auto admitted = library::admit_page_path(c->in.states, args.path, args.open_token); !admitted)
                return std::unexpected(admitted.error());
        }
        const fs::path source = library::resolve_with_stash(c->in.states, args.path);
        auto* language = library::library_language(c->in.states);
        // Held while the picture is decoded, encoded and handed over; a
        // picture whose page would take more than the whole budget is
        // refused in words of its own.
        auto hold = reserve_for_picture(source, k_edited_picture_bytes_per_pixel, language);
        if (!hold)
            return std::unexpected(hold.error());
        auto picture = editor_picture(source);
        if (!picture) {
            std::string_view prefix = language ? language->pick("画像の読み込みに失敗: ", "Failed to load the image: ")
                                               : "Failed to load the image: ";
            return std::unexpected(std::string(prefix) + picture.error());
        }
        // Only now does the giver of the file let go of it (the dock its card).
        if (granted)
            c->state->openings.held(requested, *args.open_token);
        return commands::EditorImage { std::move(picture->url), picture->width, picture->height };
    };
    ORVANE_BODY(fill, convert_image_format) = [c](commands::ConvertImageFormatArgs&& args) -> Result<std::string> {
        // The copy is written beside the source: only library files are converted.
        if (auto admitted = library::admit_library_file(c->in.states, args.path); !admitted)
            return std::unexpected(admitted.error());
        ConvertServices services {
            .language = library::library_language(c->in.states),
            .refresh_thumbnail = c->refresh_thumbnail(),
            .bump_library_rev = c->bump_rev(),
            .index_file = c->index_file(),
        };
        return convert_image_format(services, args.path, args.format);
    };
    ORVANE_BODY(fill, get_original) = [c](commands::GetOriginalArgs&& args) {
        return c->state->edits->get_original(args.image_path);
    };
    ORVANE_BODY(fill, ensure_original_backup) = [c](commands::EnsureOriginalBackupArgs&& args) {
        return c->state->edits->ensure_original_backup(args.image_path, args.original_png);
    };
    ORVANE_BODY(fill, validate_original_backup) = [c](commands::ValidateOriginalBackupArgs&& args) {
        return c->state->edits->validate_original_backup(args.image_path);
    };
    ORVANE_BODY(fill, load_edit_project)
        = [c](commands::LoadEditProjectArgs&& args) -> Result<std::optional<commands::EditProject>> {
        auto loaded = c->state->edits->load_edit_project(args.image_path);
        if (!loaded)
            return std::unexpected(loaded.error());
        if (!*loaded)
            return std::optional<commands::EditProject>();
        return std::optional<commands::EditProject>(
            commands::EditProject { std::move((*loaded)->base_url), std::move((*loaded)->project) });
    };
    ORVANE_BODY(fill, save_edit_project) = [c](commands::SaveEditProjectArgs&& args) {
        return c->state->edits->save_edit_project(args.image_path, args.base_png, args.project);
    };
    ORVANE_BODY(fill, delete_edit_project) = [c](commands::DeleteEditProjectArgs&& args) {
        return c->state->edits->delete_edit_project(args.image_path);
    };
}

}

namespace orvane::image {

std::string grant_editor_open(
    const commands::StateRegistry& states, const std::string& path, std::function<void()> on_held)
{
    auto* state = states.get<save::EditingState>();
    return state ? state->openings.grant(path, std::move(on_held)) : std::string();
}

}
