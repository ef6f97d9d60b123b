#include "windowing/dock.h"

#include "library/face.h"

#include "base/atomic_file.h"
#include "base/logs.h"
#include "platform/process.h"
#include "windowing/dock_placement.h"
#include "windowing/window_helpers.h"
#include "library/save_folder.h"
#include "pixels/still_encoders.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <ctime>

namespace orvane::windowing {

namespace fs = std::filesystem;

namespace {

    fs::path pending_folder(const platform::Folders* folders)
    {
        if (!folders)
            return {};
        auto local = folders->local_data();
        return local ? *local / dock_pending_folder_name : fs::path();
    }

    std::function<std::expected<fs::path, std::string>()> temporary_of(const platform::Folders* folders)
    {
        return [folders]() -> std::expected<fs::path, std::string> {
            if (!folders)
                return std::unexpected(std::string("no temporary folder"));
            return folders->temporary();
        };
    }

    std::string_view bytes_of(const pixels::EncodedImage& encoded)
    {
        return { reinterpret_cast<const char*>(encoded.data()), encoded.size() };
    }

    // The dock window through the shell; the main window is not looked at.
    class ShellDockWatch final : public DockWatchHost {
    public:
        ShellDockWatch(shell::Shell& shell, platform::WindowManager& manager)
            : m_shell(shell)
            , m_manager(manager)
        {
        }
        DockLook dock() override
        {
            return m_shell
                .call_on_main([shell = &m_shell] {
                    DockLook look;
                    auto at = shell->window_position(dock_label);
                    auto size = shell->window_size(dock_label);
                    auto visible = shell->is_window_visible(dock_label);
                    if (at && size)
                        look.rect = { at->x, at->y, size->width, size->height };
                    look.visible = visible.value_or(false);
                    return look;
                })
                .value_or(DockLook {});
        }
        DockLook main() override { return {}; }
        bool run_on_main(std::function<void()> step) override
        {
            m_shell.run_on_main(std::move(step));
            return true;
        }
        void place(platform::ScreenBox target) override
        {
            (void)set_topmost_noactivate(m_shell, m_manager, dock_label,
                { target.x, target.y, std::uint32_t(target.width), std::uint32_t(target.height) });
        }

    private:
        shell::Shell& m_shell;
        platform::WindowManager& m_manager;
    };

    std::expected<void, std::string> write_png(const fs::path& path, const pixels::RgbaImage& image)
    {
        auto png = pixels::encode_png(image);
        if (!png)
            return std::unexpected(png.error());
        return base::write_file_replacing(path, bytes_of(*png));
    }

}

Dock::Dock(DockInputs inputs)
    : m_in(std::move(inputs))
    , m_items(pending_folder(m_in.folders), *m_in.codec, m_in.jobs)
    , m_files(temporary_of(m_in.folders), std::string(dock_files_folder_prefix), platform::current_process_id())
    , m_window(DockWindowInputs {
          .shell = m_in.shell,
          .manager = m_in.manager,
          .shape = m_in.shape,
          .corner = [settings = m_in.settings] { return settings ? settings().dock_corner : std::string(); },
          .log = m_in.log,
          .spawn = m_in.jobs ? std::function<void(std::function<void()>)>(
                                   [jobs = m_in.jobs](std::function<void()> work) { jobs->start_unnamed(std::move(work)); })
                             : nullptr,
          .sleep = m_in.jobs ? m_in.jobs->sleeper() : nullptr,
      })
{
    if (!m_in.log)
        m_in.log = [](std::string_view line) { base::geom_log(line); };
    m_placement = std::make_unique<DockPlacement>();
    m_handover->dock = this;
    m_window.set_shown_event([this](platform::ScreenRect rect, std::uint64_t generation) {
        if (m_in.emit)
            m_in.emit("dock-shown", "null");
        watch_placement(rect, generation);
    });
}

Dock::~Dock()
{
    std::lock_guard lock(m_handover->mutex);
    m_handover->dock = nullptr;
}

void Dock::let_go_after_edit(std::uint64_t id)
{
    if (m_items.take(id) && m_in.emit)
        m_in.emit("dock-remove", nlohmann::json(id).dump());
}

void Dock::let_go_after_pin(std::uint64_t id)
{
    // A pin window's end comes on the main thread, which does no file work.
    if (m_in.jobs)
        m_in.jobs->start_unnamed([this, id] { m_items.let_go(id); });
    else
        m_items.let_go(id);
}

void Dock::hide()
{
    m_window.hide();
    m_placement->update([](DockRecord& record) {
        record.state = DockState::idle;
        record.visible = false;
        record.page_asked_shown = false;
    });
}

void Dock::watch_placement(platform::ScreenRect rect, std::uint64_t generation)
{
    m_placement->update([&](DockRecord& record) {
        record.show_generation = generation;
        record.state = DockState::shown;
        record.visible = true;
        record.target = { rect.x, rect.y, std::int32_t(rect.width), std::int32_t(rect.height) };
        record.page_asked_shown = true;
    });
    auto* shell = m_in.shell;
    auto* manager = m_in.manager;
    if (!m_in.jobs || !shell || !manager)
        return;
    DockWatchSeams seams {
        .sleep = m_in.jobs->sleeper(),
        .host = std::make_shared<ShellDockWatch>(*shell, *manager),
        .log = m_in.log,
    };
    m_in.jobs->start_unnamed([this, seams = std::move(seams), generation] {
        dock_placement_watcher(*m_placement, { .tag = "dock", .show_generation = generation }, seams);
    });
}

std::string Dock::not_found() const
{
    return m_in.english && m_in.english() ? "Image not found" : "画像が見つかりません";
}

void Dock::announce(std::uint64_t id, const std::string& thumb, const std::optional<std::string>& label, bool kept)
{
    if (!m_in.emit)
        return;
    nlohmann::ordered_json payload = { { "id", id }, { "thumb", thumb }, { "label", nullptr }, { "kept", kept } };
    if (label)
        payload["label"] = *label;
    m_in.emit("dock-add", payload.dump());
}

bool Dock::add_capture(const pixels::RgbaImage& image, std::optional<std::string> label)
{
    if (!m_in.settings || !m_in.settings().capture_dock)
        return false;
    auto thumb = thumbnail_data_url(*m_in.codec, image, dock_thumbnail_bound);
    if (!thumb) {
        base::stderr_line(fmt::format("[dock] no card for the capture, saved instead: {}", thumb.error()));
        return false;
    }
    if (auto built = m_window.build_from_any_thread(); !built) {
        base::stderr_line(fmt::format("[dock] ensure window failed: {}; the capture is saved instead", built.error()));
        return false;
    }
    auto id = m_items.add(image, std::move(label));
    announce(id, *thumb, m_items.label(id), false);
    return true;
}

void Dock::announce_all()
{
    // A page that loads (for the first time, or again) learns every card
    // the dock holds; it drops the ones it already shows.
    auto run = [this] {
        for (auto id : m_items.ids()) {
            auto capture = m_items.copy(id);
            if (!capture)
                continue;
            if (auto thumb = thumbnail_data_url(*m_in.codec, capture->image, dock_thumbnail_bound))
                announce(id, *thumb, capture->label, capture->kept);
        }
    };
    if (m_in.jobs)
        m_in.jobs->start_unnamed(run);
    else
        run();
}

void Dock::on_window_event(std::string_view label, shell::WindowEventKind kind)
{
    if (label != dock_label)
        return;
    if (kind == shell::WindowEventKind::page_painted)
        announce_all();
    m_window.on_window_event(label, kind);
}

void Dock::apply_capture_dock(bool on)
{
    if (on) {
        auto build = [this] {
            if (auto built = m_window.build_from_any_thread(); !built)
                base::stderr_line(fmt::format("[dock] ensure window failed: {}", built.error()));
        };
        if (m_in.jobs)
            m_in.jobs->start_unnamed(build);
        return;
    }
    m_items.clear();
    hide();
    if (m_in.emit)
        m_in.emit("dock-clear", "null");
}

void Dock::recover_pending()
{
    // The edit and drag files of instances that ended without clearing up.
    if (auto temporary = temporary_of(m_in.folders)())
        base::ProcessFolder::sweep(*temporary, dock_files_folder_prefix, platform::process_alive);
    m_recovered = m_items.recover();
    if (!m_recovered.empty())
        m_in.log(fmt::format("[dock] took back {} capture(s) an earlier run left in the dock", m_recovered.size()));
}

void Dock::settle_recovered()
{
    if (m_recovered.empty() || !m_in.settings)
        return;
    const bool english = m_in.english && m_in.english();
    if (m_in.settings().capture_dock) {
        if (auto built = m_window.build_from_any_thread(); !built)
            base::stderr_line(fmt::format("[dock] ensure window failed: {}", built.error()));
        // A page already loaded learns them now, one still loading once painted.
        announce_all();
        if (m_in.notify)
            m_in.notify(english ? "Captures from the last session are back" : "前回の撮影をクイックトレイに戻しました",
                english ? fmt::format("{} capture(s) left in the Quick Tray are there again.", m_recovered.size())
                        : fmt::format("クイックトレイに残っていた {} 枚の画像を戻しました。", m_recovered.size()));
        return;
    }
    std::size_t saved_count = 0;
    for (auto id : m_recovered) {
        if (!m_saver)
            break;
        auto saved = m_items.use_then_remove(
            id, [this](const DockCapture& capture) { return m_saver(capture.image, capture.label); }, not_found());
        if (saved) {
            ++saved_count;
            m_in.log(fmt::format("[dock] saved a capture left in the dock to {}", *saved));
        } else {
            base::stderr_line(fmt::format("[dock] a capture left in the dock stays for now: {}", saved.error()));
        }
    }
    if (saved_count > 0 && m_in.notify)
        m_in.notify(english ? "Captures from the last session were saved" : "前回の撮影を保存しました",
            english ? fmt::format("{} capture(s) left in the Quick Tray were saved to the library.", saved_count)
                    : fmt::format("クイックトレイに残っていた {} 枚の画像をライブラリに保存しました。", saved_count));
}

std::expected<void, std::string> Dock::put_on_clipboard(const pixels::RgbaImage& image)
{
    if (!m_in.clipboard || !m_in.shell)
        return std::unexpected(std::string("no clipboard"));
    auto png = pixels::encode_png(image);
    if (!png)
        return std::unexpected(png.error());
    auto* clipboard = m_in.clipboard;
    auto done = m_in.shell->call_on_main(
        [clipboard, bytes = std::string(bytes_of(*png))] { return clipboard->set_png(bytes, std::nullopt); });
    if (!done)
        return std::unexpected(std::string("main thread did not answer in 1.5s"));
    return *done;
}

std::expected<void, std::string> Dock::copy(std::uint64_t id)
{
    auto capture = m_items.copy(id);
    if (!capture)
        return std::unexpected(not_found());
    return put_on_clipboard(capture->image);
}

std::expected<std::string, std::string> Dock::save(std::uint64_t id, bool keep)
{
    if (!m_saver)
        return std::unexpected(std::string("saving is not available yet"));
    auto write = [this](const DockCapture& capture) { return m_saver(capture.image, capture.label); };
    if (keep) {
        auto capture = m_items.copy(id);
        if (!capture)
            return std::unexpected(not_found());
        return write(*capture);
    }
    // Written first, taken out of the dock only once it is in the library.
    return m_items.use_then_remove(id, write, not_found());
}

std::expected<void, std::string> Dock::edit(std::uint64_t id, bool keep)
{
    auto temporary = m_files.path();
    if (!temporary)
        return std::unexpected(temporary.error());
    auto capture = m_items.copy(id);
    if (!capture)
        return std::unexpected(not_found());
    auto path = *temporary / fmt::format("orvane_dockedit_{}.png", id);
    if (auto written = write_png(path, capture->image); !written)
        return std::unexpected(written.error());
    {
        std::lock_guard lock(m_edit_mutex);
        if (capture->label)
            m_edit_labels[path.string()] = *capture->label;
        else
            m_edit_labels.erase(path.string());
    }
    // The card stays until the editor holds the picture: an editor that never
    // opens it (the page busy, a refused read) leaves nothing lost.
    std::function<void()> on_held;
    if (!keep) {
        on_held = [handover = m_handover, id] {
            std::lock_guard lock(handover->mutex);
            if (handover->dock)
                handover->dock->let_go_after_edit(id);
        };
    }
    std::string token = m_in.grant_edit ? m_in.grant_edit(path.string(), std::move(on_held)) : std::string();
    if (m_in.show_main)
        m_in.show_main();
    if (m_in.emit)
        m_in.emit("dock-edit", nlohmann::json { { "path", path.string() }, { "openToken", token } }.dump());
    return {};
}

std::optional<std::string> Dock::edit_label(const std::string& path) const
{
    std::lock_guard lock(m_edit_mutex);
    auto found = m_edit_labels.find(path);
    return found == m_edit_labels.end() ? std::nullopt : std::optional(found->second);
}

std::expected<void, std::string> Dock::pin(std::uint64_t id)
{
    if (!m_in.pins)
        return std::unexpected(std::string("pins are not available"));
    // Encoded before the item is taken, so a failure loses nothing.
    auto capture = m_items.copy(id);
    if (!capture)
        return std::unexpected(not_found());
    auto picture = make_pin_picture(capture->image);
    if (!picture)
        return std::unexpected(picture.error());
    // Out of the dock, but its copy stays until the user closes the pin: a
    // kill meanwhile puts the capture back in the dock at the next start.
    if (!m_items.set_aside(id))
        return std::unexpected(not_found());
    auto on_closed = [handover = m_handover, id] {
        std::lock_guard lock(handover->mutex);
        if (handover->dock)
            handover->dock->let_go_after_pin(id);
    };
    m_in.pins->open(std::move(*picture), std::nullopt, false, std::move(on_closed));
    return {};
}

std::expected<void, std::string> Dock::keep(std::uint64_t id, bool kept)
{
    auto marked = m_items.set_kept(id, kept);
    if (!marked)
        return std::unexpected(marked.error());
    if (!*marked)
        return std::unexpected(not_found());
    return {};
}

std::expected<std::string, std::string> Dock::full_image(std::uint64_t id)
{
    auto capture = m_items.copy(id);
    if (!capture)
        return std::unexpected(not_found());
    return png_data_url(capture->image);
}

std::expected<DragFile, std::string> Dock::drag_file(std::uint64_t id)
{
    auto capture = m_items.copy(id);
    if (!capture)
        return std::unexpected(not_found());
    auto settings = m_in.settings ? m_in.settings() : settings::AppSettings {};
    auto extension = library::capture_extension(settings.image_format);
    auto unlabelled = [&](const std::vector<std::string>& taken) -> std::optional<std::string> {
        if (!m_in.folders)
            return std::nullopt;
        library::SaveFolderFields fields { settings.save_dir, settings.save_dir_2, settings.save_dir_3,
            settings.save_slot };
        auto folder = library::active_save_dir(fields, *m_in.folders);
        if (!folder)
            return std::nullopt;
        std::time_t now = std::time(nullptr);
        std::tm local {};
        localtime_r(&now, &local);
        auto name = library::first_absent_name(
            *folder, library::pattern_names(*folder, extension, settings.file_name_pattern, local, taken));
        return name ? std::optional(name->file_name) : std::nullopt;
    };
    auto name = m_drag_names.name_for(id, capture->label, extension, unlabelled);
    auto temporary = m_files.path();
    if (!temporary)
        return std::unexpected(temporary.error());
    auto folder = *temporary / "orvane_drag" / std::to_string(id);
    std::error_code error;
    fs::remove_all(folder, error);
    fs::create_directories(folder, error);
    if (error)
        return std::unexpected(fmt::format("{}: {}", folder.string(), error.message()));
    if (!is_single_entry_name(folder, name))
        return std::unexpected(fmt::format("unusable file name {}", name));
    auto file = folder / name;
    if (auto written = library::write_capture_file(capture->image, file, extension); !written)
        return std::unexpected(written.error());
    auto icon = *temporary / fmt::format("orvane_dragicon_{}.png", id);
    if (auto written = write_png(icon, fit_in_square(*m_in.codec, capture->image, drag_icon_bound)); !written)
        return std::unexpected(written.error());
    return DragFile { file.string(), icon.string() };
}

std::string Dock::drop_spot(std::int32_t x, std::int32_t y)
{
    std::vector<platform::TopWindow> windows;
    if (m_in.windows)
        if (auto listed = m_in.windows->top_windows())
            windows = std::move(*listed);
    std::map<std::uint64_t, std::string> labels;
    if (auto* shell = m_in.shell) {
        labels = shell
                     ->call_on_main([shell] {
                         std::map<std::uint64_t, std::string> found;
                         for (const auto& label : shell->window_labels())
                             if (auto native = shell->native_window(label))
                                 found[*native] = label;
                         return found;
                     })
                     .value_or(std::map<std::uint64_t, std::string> {});
    }
    auto spot = drop_spot_at(x, y, windows, labels);
    m_in.log(fmt::format("[dock-drag] dropped at ({},{}) spot={} ({})", x, y, spot.spot, spot.detail));
    return spot.spot;
}

}
