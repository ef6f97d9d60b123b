#include "windowing/dock_commands.h"

#include "base/logs.h"
#include "base/text_helpers.h"
#include "commands/owner_7.generated.h"
#include "decode/face.h"
#include "library/face.h"
#include "pixels/still_encoders.h"

#include <fmt/format.h>

namespace orvane::windowing {

template<class T> using Result = commands::Result<T>;

std::expected<void, std::string> check_pin_file_size(const std::filesystem::path& path, std::uintmax_t max_bytes)
{
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    if (error)
        return std::unexpected(fmt::format("{}: {}", path.string(), error.message()));
    if (size > max_bytes)
        return std::unexpected(fmt::format("{} is too large to pin ({} MB; at most {} MB)", path.string(),
            (size + 1024 * 1024 - 1) / (1024 * 1024), max_bytes / (1024 * 1024)));
    return {};
}

void fill_pin_bodies(commands::ModuleFill& fill, PinCommandInputs in)
{
    auto pins = in.pins;
    ORVANE_BODY(fill, pin_image_file) = [pins](commands::PinImageFileArgs&& args) -> Result<void> {
        // A pin shows (and hands back) only what the library or the user gave.
        if (!args.app.states)
            return std::unexpected(std::string("library not ready"));
        if (auto admitted = library::admit_page_path(*args.app.states, args.path, args.token); !admitted)
            return std::unexpected(std::move(admitted.error()));
        std::filesystem::path path(args.path);
        if (auto fits = check_pin_file_size(path, pin_file_max_bytes); !fits)
            return std::unexpected(fits.error());
        auto hold = decode::reserve_for_picture(
            path, decode::k_whole_decode_bytes_per_pixel, library::library_language(*args.app.states));
        if (!hold)
            return std::unexpected(hold.error());
        auto decoded = decode::as_rgba8(decode::decode_image_any(path));
        if (!decoded)
            return std::unexpected(decoded.error());
        auto picture = make_pin_picture(*decoded);
        if (!picture)
            return std::unexpected(picture.error());
        pins->open(std::move(*picture), pin_source_for(path), args.close_on_outside_click.value_or(false));
        return {};
    };
    ORVANE_BODY(fill, get_pin_image) = [pins](commands::GetPinImageArgs&& args) -> Result<std::string> {
        return pin_image_text(pins->registry(), args.id, pin_source_max_bytes, base::stderr_line);
    };
    ORVANE_BODY(fill, copy_pin_image) = [pins, clipboard = in.clipboard, shell = in.shell](
                                            commands::CopyPinImageArgs&& args) -> Result<void> {
        auto image = pins->registry().image(args.id);
        if (!image)
            return std::unexpected(std::string(pin_not_found));
        if (!clipboard || !shell)
            return std::unexpected(std::string("no clipboard"));
        auto done = shell->call_on_main([clipboard, image] { return clipboard->set_png(image->png, std::nullopt); });
        if (!done)
            return std::unexpected(std::string("main thread did not answer in 1.5s"));
        return *done;
    };
    ORVANE_BODY(fill, pin_touched) = [pins](commands::PinTouchedArgs&& args) -> Result<void> {
        pins->registry().touch(args.id);
        return {};
    };
    ORVANE_BODY(fill, close_pin) = [pins](commands::ClosePinArgs&& args) -> Result<void> {
        pins->close(args.id);
        return {};
    };
}

void fill_dock_bodies(commands::ModuleFill& fill, std::shared_ptr<Dock> dock)
{
    ORVANE_BODY(fill, dock_copy) = [dock](commands::DockCopyArgs&& args) { return dock->copy(args.id); };
    ORVANE_BODY(fill, dock_save) = [dock](commands::DockSaveArgs&& args) {
        return dock->save(args.id, args.keep.value_or(false));
    };
    ORVANE_BODY(fill, dock_edit) = [dock](commands::DockEditArgs&& args) {
        return dock->edit(args.id, args.keep.value_or(false));
    };
    ORVANE_BODY(fill, dock_pin) = [dock](commands::DockPinArgs&& args) { return dock->pin(args.id); };
    ORVANE_BODY(fill, dock_keep) = [dock](commands::DockKeepArgs&& args) { return dock->keep(args.id, args.kept); };
    ORVANE_BODY(fill, dock_discard) = [dock](commands::DockDiscardArgs&& args) -> Result<void> {
        dock->discard(args.id);
        return {};
    };
    ORVANE_BODY(fill, get_dock_full) = [dock](commands::GetDockFullArgs&& args) { return dock->full_image(args.id); };
    ORVANE_BODY(fill, dock_drag_file) = [dock](commands::DockDragFileArgs&& args) -> Result<commands::DockDragResult> {
        auto file = dock->drag_file(args.id);
        if (!file)
            return std::unexpected(file.error());
        return commands::DockDragResult { .file = file->file, .icon = file->icon };
    };
    ORVANE_BODY(fill, dock_drag_drop_spot) = [dock](commands::DockDragDropSpotArgs&& args) -> Result<std::string> {
        return dock->drop_spot(args.x, args.y);
    };
    ORVANE_BODY(fill, dock_geom_report) = [](commands::DockGeomReportArgs&& args) -> Result<void> {
        base::geom_log(fmt::format("dock-js {} screen=({},{}) inner={}x{} dpr={}", base::truncate_chars(args.tag, 8),
            args.sx, args.sy, args.iw, args.ih, args.dpr));
        return {};
    };
    ORVANE_BODY(fill, dock_set_shape) = [dock](commands::DockSetShapeArgs&& args) -> Result<void> {
        std::vector<DockGeometry> cards;
        for (const auto& r : args.rects)
            cards.push_back({ r.width, r.height, r.x, r.y });
        dock->window().set_card_area(std::move(cards));
        return {};
    };
    ORVANE_BODY(fill, show_dock) = [dock](commands::ShowDockArgs&& args) -> Result<void> {
        dock->show({ args.width, args.height, args.x, args.y });
        return {};
    };
    ORVANE_BODY(fill, hide_dock) = [dock](commands::HideDockArgs&&) -> Result<void> {
        dock->hide();
        return {};
    };
}

}
